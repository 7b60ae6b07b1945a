import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ServerBackup } from './api/backup';
import type { Doc } from './api/core';
import {
  backupFileBlob,
  backupProgressShare,
  backupProgressText,
  buildBackupFile,
  clientDocumentIdentity,
  describeRestoreResult,
  DOWNLOAD_EVENT,
  downloadAndWait,
  downloadOutcome,
  mergeBackupValue,
  readBackupFile,
  restoreBackupFile,
  saveBackupFile,
  ServerText,
  serverValue,
  splitBackupBytes,
  toBase64,
  type BackupDeps,
  type BackupFile,
  type DownloadOutcome,
} from './backup-file';
import { OfflineQueue, OfflineStorage } from './offline-storage';
import { MemoryStorage } from './testing/memory-storage';

const SERVER: ServerBackup = {
  dbName: 'quorinzelk',
  files: { 'students.json': [{ _id: 's1', orgId: 'o1' }], 'classes.json': [] },
  secrets: {},
};
const RESTORED = { files: {}, totals: { added: 1, skipped: 0 }, secrets: { applied: false, skipped: false } };
// The server part's text as the native side writes it: the member "server" of the file.
const serverText = (server: unknown) => new TextEncoder().encode(JSON.stringify(server, null, 2).replaceAll('\n', '\n  '));
const SERVER_TEXT = new ServerText(serverText(SERVER), 2);

let memory: MemoryStorage;
let deps: BackupDeps;

function makeDeps(storage: MemoryStorage): BackupDeps {
  return {
    storage: () => storage,
    files: new OfflineStorage(() => storage),
    exportServer: vi.fn(async () => SERVER_TEXT),
    restoreServer: vi.fn(async (): Promise<Doc> => RESTORED),
    restoreServerText: vi.fn(async (): Promise<Doc> => RESTORED),
    now: () => new Date('2026-12-15T21:30:05.123Z'),
    savePicker: () => undefined,
    download: vi.fn(async (filename: string): Promise<DownloadOutcome> => ({ state: 'saved', savedAs: filename })),
  };
}

beforeEach(() => {
  memory = new MemoryStorage();
  deps = makeDeps(memory);
});

const file = (name: string, text: string | Blob) => ({
  name,
  arrayBuffer: async () => (typeof text === 'string' ? new TextEncoder().encode(text).buffer : text.arrayBuffer()),
});

describe('record identity', () => {
  it.each([
    [{ _id: ' a ', id: 'b' }, 'a'],
    [{ _id: '  ', id: 7 }, '7'],
    [{ poNumber: 'PO-1' }, 'PO-1'],
    [{ orgId: 'o1', sku: 'SKU-9', clerkId: 'c' }, 'o1:SKU-9'],
    [{ sku: 'SKU-9', clerkId: 'c' }, 'c'],
    [{ orgId: 'o1', email: 'Ann@X.test' }, 'o1:ann@x.test'],
    [{ email: ' Ann@X.test ' }, 'email:ann@x.test'],
    [{ username: 'Ann' }, 'user:ann'],
    [{ name: 'no key' }, null],
    ['plain text', null],
  ])('%j is %j', (record, identity) => {
    expect(clientDocumentIdentity(record)).toBe(identity);
  });
});

describe('merging a backup value into what is there', () => {
  it.each([
    ['nothing there takes a list whole', null, [1, 2], [1, 2], 2, 0],
    ['nothing there takes a plain value', null, 'x', 'x', 1, 0],
    ['an object gains only the keys it lacks', { a: 1, b: 2 }, { b: 9, c: 3 }, { a: 1, b: 2, c: 3 }, 1, 1],
    ['different kinds keep the existing value', { a: 1 }, [1], { a: 1 }, 0, 1],
    ['plain values keep the existing value', 'old', 'new', 'old', 0, 1],
  ])('%s', (_, existing, incoming, value, added, skipped) => {
    expect(mergeBackupValue(existing, incoming)).toEqual({ value, added, skipped });
  });

  it('adds list records by identity, or by their JSON text when they have none', () => {
    const existing = [{ _id: 'a', v: 1 }, { note: 'x' }];
    const incoming = [{ _id: 'a', v: 2 }, { _id: 'b' }, { note: 'x' }, { note: 'y' }, { note: 'y' }];
    expect(mergeBackupValue(existing, incoming)).toEqual({
      value: [{ _id: 'a', v: 1 }, { note: 'x' }, { _id: 'b' }, { note: 'y' }],
      added: 2,
      skipped: 3,
    });
  });

  it('merges the same e-mail once within an organisation and keeps it per organisation', () => {
    const same = mergeBackupValue([{ orgId: 'o1', email: 'a@x.test' }], [{ orgId: 'o1', email: 'A@x.test' }]);
    expect(same).toMatchObject({ added: 0, skipped: 1 });
    const other = mergeBackupValue([{ orgId: 'o1', email: 'a@x.test' }], [{ orgId: 'o2', email: 'a@x.test' }]);
    expect(other).toMatchObject({ added: 1, skipped: 0 });
  });
});

describe('building the backup', () => {
  it('holds the server part and every "offline_" key, with the file store listed by name', async () => {
    const files = new OfflineStorage(() => memory);
    await files.saveToFile('notes/a.json', [{ id: 1 }]);
    memory.setItem('offline_raw', 'not json');
    memory.setItem('offline_file_gone', 'null');
    memory.setItem('qz-org-theme', '{"x":1}');
    memory.setItem('qz_recent_user_ids', '["u1"]');

    const backup = await buildBackupFile(deps);
    expect(Object.keys(backup)).toEqual(['format', 'version', 'exportedAt', 'app', 'client', 'server']);
    expect(backup).toMatchObject({ format: 'quorinzelk-backup', version: 1, exportedAt: '2026-12-15T21:30:05.123Z', app: 'quorinzelkerp' });
    expect(backup.server).toBe(SERVER_TEXT);
    expect(backup.client.localStorage).toEqual({
      'offline_file_notes/a.json': [{ id: 1 }],
      offline_file_index: ['file_notes/a.json'],
      offline_raw: 'not json',
      offline_file_gone: null,
    });
    expect(backup.client.files).toEqual({ 'notes/a.json': [{ id: 1 }], index: ['file_notes/a.json'] });
  });

  it('fails with the export failure and reads nothing more', async () => {
    deps.exportServer = vi.fn(async () => {
      throw new Error('Only the organization owner can perform this action');
    });
    await expect(buildBackupFile(deps)).rejects.toThrow('Only the organization owner can perform this action');
  });
});

describe('saving the file', () => {
  const backup = { format: 'quorinzelk-backup' } as BackupFile;
  const saved = (n = 0) => (deps.download as ReturnType<typeof vi.fn>).mock.calls[n][1] as Blob;

  it.each([
    [undefined, 'quorinzelk-2026-12-15.zelk'],
    ['mine', 'mine.zelk'],
    ['mine.zelk', 'mine.zelk'],
  ])('downloads %j as %j when there is no save dialog', async (name, savedAs) => {
    expect(await saveBackupFile(backup, name, deps)).toEqual({ savedAs, usedSavePicker: false });
    expect(deps.download).toHaveBeenCalledWith(savedAs, expect.any(Blob));
    expect(await saved().text()).toBe(JSON.stringify(backup, null, 2));
    expect(saved().type).toBe('application/json');
  });

  it('writes the server text as JSON.stringify lays out its value, and reads such a file back without reading it', async () => {
    const built = await buildBackupFile(deps);
    await saveBackupFile(built, undefined, deps);
    const text = await saved().text();
    expect(text).toBe(JSON.stringify({ ...built, server: SERVER }, null, 2));

    const read = await readBackupFile(file('b.zelk', saved()));
    expect(read.server).toBeInstanceOf(ServerText);
    expect(new TextDecoder().decode((read.server as ServerText).bytes)).toBe(new TextDecoder().decode(SERVER_TEXT.bytes));
    expect(serverValue(read.server)).toEqual(SERVER);
    expect({ ...read, server: null }).toEqual({ ...built, server: null });
    await restoreBackupFile(read, deps);
    expect(deps.restoreServerText).toHaveBeenCalledWith(toBase64(SERVER_TEXT.bytes));
    expect(deps.restoreServer).not.toHaveBeenCalled();
  });

  it('writes through the save dialog when there is one', async () => {
    const write = vi.fn(async () => {});
    const picker = vi.fn(async () => ({ name: 'chosen.zelk', createWritable: async () => ({ write, close: async () => {} }) }));
    deps.savePicker = () => picker;
    expect(await saveBackupFile(backup, undefined, deps)).toEqual({ savedAs: 'chosen.zelk', usedSavePicker: true });
    expect(picker).toHaveBeenCalledWith(expect.objectContaining({ suggestedName: 'quorinzelk-2026-12-15.zelk' }));
    expect(write).toHaveBeenCalledOnce();
    expect(deps.download).not.toHaveBeenCalled();
  });

  it('stops when the dialog is cancelled and downloads when it fails otherwise', async () => {
    const abort = Object.assign(new Error('aborted'), { name: 'AbortError' });
    deps.savePicker = () => async () => {
      throw abort;
    };
    await expect(saveBackupFile(backup, undefined, deps)).rejects.toThrow('Backup cancelled');
    expect(deps.download).not.toHaveBeenCalled();

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    deps.savePicker = () => async () => {
      throw new Error('not allowed');
    };
    expect(await saveBackupFile(backup, undefined, deps)).toEqual({ savedAs: 'quorinzelk-2026-12-15.zelk', usedSavePicker: false });
    expect(warn).toHaveBeenCalledWith('Save file picker failed, using download fallback:', expect.any(Error));
    warn.mockRestore();
  });
});

describe('a download reported by the desktop shell', () => {
  const backup = { format: 'quorinzelk-backup' } as BackupFile;

  it.each([
    [{ state: 'saved', savedAs: 'chosen.zelk', suggested: 'b.zelk' }, { state: 'saved', savedAs: 'chosen.zelk' }],
    [{ state: 'saved', suggested: 'b.zelk' }, { state: 'saved', savedAs: 'b.zelk' }],
    [{ state: 'cancelled', suggested: 'b.zelk' }, { state: 'cancelled' }],
    [{ state: 'failed', error: 'No such file or directory', suggested: 'b.zelk' }, { state: 'failed', error: 'No such file or directory' }],
    [{ state: 'failed', suggested: '' }, { state: 'failed', error: 'The file could not be written' }],
    [{ state: 'saved', suggested: 'other.csv' }, null],
    [{ state: 'started', suggested: 'b.zelk' }, null],
    [null, null],
  ])('reads %j as %j', (detail, outcome) => {
    expect(downloadOutcome(detail, 'b.zelk')).toEqual(outcome);
  });

  it('settles only on the report of its own download, and says how it ended', async () => {
    const target = new EventTarget();
    const start = vi.fn();
    const report = (detail: object) => target.dispatchEvent(new CustomEvent(DOWNLOAD_EVENT, { detail }));
    let settled: DownloadOutcome | undefined;
    const blob = new Blob(['{}']);
    const waiting = downloadAndWait('b.zelk', blob, { target, reported: true, start }).then((o) => (settled = o));
    expect(start).toHaveBeenCalledWith('b.zelk', blob);
    report({ state: 'saved', suggested: 'report.csv', savedAs: 'report.csv' });
    await Promise.resolve();
    expect(settled).toBeUndefined();
    report({ state: 'cancelled', suggested: 'b.zelk' });
    expect(await waiting).toEqual({ state: 'cancelled' });
    // Without the shell the browser's download counts as done at once.
    expect(await downloadAndWait('b.zelk', blob, { target, reported: false, start })).toEqual({
      state: 'saved',
      savedAs: 'b.zelk',
    });
  });

  it('turns a cancelled or failed download into the failure of the backup', async () => {
    deps.download = vi.fn(async (): Promise<DownloadOutcome> => ({ state: 'cancelled' }));
    await expect(saveBackupFile(backup, undefined, deps)).rejects.toThrow('Backup cancelled');
    deps.download = vi.fn(async (): Promise<DownloadOutcome> => ({ state: 'failed', error: 'Disk full' }));
    await expect(saveBackupFile(backup, undefined, deps)).rejects.toThrow('Disk full');
    deps.download = vi.fn(async (): Promise<DownloadOutcome> => ({ state: 'saved', savedAs: 'elsewhere.zelk' }));
    expect(await saveBackupFile(backup, undefined, deps)).toEqual({ savedAs: 'elsewhere.zelk', usedSavePicker: false });
  });
});

describe('reading a chosen file', () => {
  const good = JSON.stringify({ format: 'quorinzelk-backup', version: 1, client: {}, server: {} });

  it.each([
    ['backup.json', good, 'Please choose a .zelk backup file'],
    ['backup.zelk', '{oops', 'Backup file is not valid JSON'],
    ['backup.zelk', '{"format":"other","version":1,"client":{},"server":{}}', 'Unrecognized .zelk backup format'],
    ['backup.zelk', '{"format":"quorinzelk-backup","version":"1","client":{},"server":{}}', 'Unrecognized .zelk backup format'],
    ['backup.zelk', '{"format":"quorinzelk-backup","version":1,"client":{},"server":false}', 'Unrecognized .zelk backup format'],
    ['backup.zelk', '[]', 'Unrecognized .zelk backup format'],
  ])('%s holding %s fails with "%s"', async (name, text, error) => {
    await expect(readBackupFile(file(name, text))).rejects.toThrow(error);
  });

  it('accepts the extension in any case', async () => {
    expect(await readBackupFile(file('OLD.ZELK', good))).toMatchObject({ version: 1 });
  });

  const pretty = (value: object) => JSON.stringify(value, null, 2);
  const head = { format: 'quorinzelk-backup', version: 1, client: { localStorage: { offline_x: 'a\n  "server": b' }, files: {} } };
  it.each([
    ['a file as the application writes it', pretty({ ...head, server: SERVER }), true],
    ['with blanks after it', `${pretty({ ...head, server: SERVER })}\n\n`, true],
    ['laid out otherwise', JSON.stringify({ ...head, server: SERVER }), false],
    ['with a member after "server"', pretty({ ...head, server: SERVER, extra: 1 }), false],
    ['with "server" twice', `{\n  "server": 1,${pretty({ ...head, server: SERVER }).slice(1)}`, false],
    ['cut short', pretty({ ...head, server: SERVER }).slice(0, -3), false],
    ['whose server part is null', pretty({ ...head, server: null }), false],
  ])('splits %s: %s', (_, text, splits) => {
    const split = splitBackupBytes(new TextEncoder().encode(text));
    expect(split !== null).toBe(splits);
    if (split) {
      expect(split.head).toEqual(head);
      expect(JSON.parse(new TextDecoder().decode(split.server))).toEqual(SERVER);
    }
  });

  it('reads a file laid out otherwise whole, and restores its server part as the value', async () => {
    const read = await readBackupFile(file('b.zelk', JSON.stringify({ ...head, server: SERVER })));
    expect(read.server).toEqual(SERVER);
    expect(serverValue(read.server)).toBe(read.server);
    await restoreBackupFile(read, deps);
    expect(deps.restoreServer).toHaveBeenCalledWith(SERVER);
    expect(deps.restoreServerText).not.toHaveBeenCalled();
  });
});

describe('restoring', () => {
  async function backupOf(setUp: (source: OfflineStorage, storage: MemoryStorage) => Promise<void>) {
    const source = new MemoryStorage();
    await setUp(new OfflineStorage(() => source), source);
    return buildBackupFile(makeDeps(source));
  }

  it('refuses a foreign value and a newer version before merging anything', async () => {
    const backup = await backupOf(async (files) => files.saveToFile('a', [1]));
    await expect(restoreBackupFile({ ...backup, format: 'x' }, deps)).rejects.toThrow('Invalid .zelk backup file');
    await expect(restoreBackupFile({ ...backup, version: 2 }, deps)).rejects.toThrow(
      'Backup version 2 is newer than this app supports',
    );
    expect(memory.length).toBe(0);
    expect(deps.restoreServerText).not.toHaveBeenCalled();
  });

  it('brings the client data back on an empty store, and a second restore adds nothing', async () => {
    const backup = await backupOf(async (files, storage) => {
      await files.saveToFile('orders', [{ orderId: 'A1' }, { orderId: 'A2' }]);
      await new OfflineQueue(files).enqueue('students', 'create', { name: 'Ann' });
      storage.setItem('offline_note', 'plain words');
    });

    const first = await restoreBackupFile(backup, deps);
    expect(first.client.localStorage).toEqual({ added: 5, skipped: 0 });
    expect(first.server).toEqual(RESTORED);
    expect(deps.restoreServerText).toHaveBeenCalledWith(toBase64(SERVER_TEXT.bytes));
    expect(memory.getItem('offline_note')).toBe('plain words');
    const files = new OfflineStorage(() => memory);
    expect(await files.loadFromFile('orders')).toEqual([{ orderId: 'A1' }, { orderId: 'A2' }]);
    expect(await files.get('file_index')).toEqual(['file_orders']);
    expect(await new OfflineQueue(files).size()).toBe(1);

    const second = await restoreBackupFile(backup, deps);
    expect(second.client.localStorage.added).toBe(0);
    expect(Object.values(second.client.files).every((c) => c.added === 0)).toBe(true);
    expect(memory.getItem('offline_file_orders')).toBe('[{"orderId":"A1"},{"orderId":"A2"}]');
  });

  it('keeps what is there and adds only what is new', async () => {
    const files = new OfflineStorage(() => memory);
    await files.saveToFile('orders', [{ orderId: 'A1', local: true }]);
    const backup = await backupOf(async (source) => source.saveToFile('orders', [{ orderId: 'A1' }, { orderId: 'B7' }]));
    const result = await restoreBackupFile(backup, deps);
    expect(await files.loadFromFile('orders')).toEqual([{ orderId: 'A1', local: true }, { orderId: 'B7' }]);
    expect(result.client.files.orders).toEqual({ added: 0, skipped: 2 });
  });

  it('writes only the "offline_" keys of a tampered backup', async () => {
    const backup = await backupOf(async () => {});
    backup.client.localStorage = { 'qz-org-theme': { evil: true }, offline_x: 1 };
    const result = await restoreBackupFile(backup, deps);
    expect(memory.getItem('qz-org-theme')).toBeNull();
    expect(memory.getItem('offline_x')).toBe('1');
    expect(result.client.localStorage).toEqual({ added: 1, skipped: 1 });
  });

  it('restores a file holding a JSON string so the store still reads it', async () => {
    const backup = await backupOf(async (files) => files.saveToFile('draft', 'hello'));
    await restoreBackupFile(backup, deps);
    expect(await new OfflineStorage(() => memory).loadFromFile('draft')).toBe('hello');
  });

  it('fails on the server part with the client part already merged', async () => {
    const backup = await backupOf(async (files) => files.saveToFile('a', [1]));
    deps.restoreServerText = vi.fn(async () => {
      throw new Error('Cannot access another organization');
    });
    await expect(restoreBackupFile(backup, deps)).rejects.toThrow('Cannot access another organization');
    expect(memory.getItem('offline_file_a')).toBe('[1]');
  });
});

describe('the restore summary', () => {
  it.each([
    [
      { localStorage: { added: 2, skipped: 1 }, files: {} },
      { totals: { added: 5, skipped: 0 }, secrets: { applied: true, skipped: false } },
      'Browser data: 2 added, 1 skipped · Database: 5 records added, 0 skipped · Encrypted login secrets restored',
    ],
    [
      { localStorage: { added: 0, skipped: 3 }, files: { a: { added: 0, skipped: 2 }, index: { added: 0, skipped: 1 } } },
      { totals: { added: 0, skipped: 9 }, secrets: { applied: false, skipped: true } },
      'Browser data: 0 added, 3 skipped · Offline files: 0 records added, 3 skipped · Database: 0 records added, 9 skipped · Encrypted login secrets kept (already on disk)',
    ],
  ])('%#', (client, server, text) => {
    expect(describeRestoreResult({ client, server })).toBe(text);
  });
});

describe('the progress line', () => {
  it.each([
    ['backup', null, 'Reading the database\u2026', null],
    ['backup', { running: true, action: 'backup', done: 1200, total: 250000, fileCount: 40 }, 'Reading the database: 1,200 of 250,000 records', 0.48],
    ['backup', { running: true, action: 'restore', done: 5, total: 10 }, 'Reading the database\u2026', 50],
    ['save', null, 'Saving the backup file\u2026', null],
    ['read', null, 'Reading the backup file\u2026', null],
    ['client', null, 'Restoring browser data\u2026', null],
    ['restore', { running: false }, 'Sending the backup to the database\u2026', null],
    ['restore', { running: true, action: 'restore', file: '', fileIndex: 0, fileCount: 0, done: 0, total: 0 }, 'Sending the backup to the database\u2026', null],
    [
      'restore',
      { running: true, action: 'restore', file: 'school_attendance.json', fileIndex: 3, fileCount: 41, done: 30000, total: 1200000 },
      'Restoring the database: 30,000 of 1,200,000 records, file 3 of 41 (school_attendance.json)',
      2.5,
    ],
  ] as const)('%s with %j says %j', (step, progress, text, share) => {
    expect(backupProgressText(step, progress)).toBe(text);
    expect(backupProgressShare(progress)).toBe(share);
  });
});
