// The ".zelk" backup file: the owner's store from the native side plus the
// pages' own "offline_" storage, saved as one JSON file and merged back on
// restore without ever overwriting what is already there.
import {
  exportServerBackupTextBridge,
  restoreServerBackupBridge,
  restoreServerBackupTextBridge,
  type BackupProgress,
  type ServerBackup,
} from './api/backup';
import type { Doc } from './api/core';
import { offlineStorage, type KeyValueStorage, type OfflineStorage } from './offline-storage';
import { hasShellBridge } from './bridge';
import { downloadBlob, formatCount } from './page-utils';
import { utcDay } from './database-panel';

export const BACKUP_FORMAT = 'quorinzelk-backup';
export const BACKUP_VERSION = 1;
const APP_NAME = 'quorinzelkerp';
const PREFIX = 'offline_';
const FILE_KEY_PREFIX = 'offline_file_';
const EXTENSION = '.zelk';

/**
 * The server part as the file holds it, left unread: the native side writes it and reads it
 * (a big school's is hundreds of MB, which the page would take seconds to read and write again).
 */
export class ServerText {
  constructor(
    /** The UTF-8 of the member "server" as the file has it: two-space indented, one level in. */
    readonly bytes: Uint8Array,
    /** The number of database files, when the native side said it. */
    readonly fileCount: number | null = null,
  ) {}
}

export interface BackupFile {
  format: string;
  version: number;
  exportedAt: string;
  app: string;
  client: { localStorage: Record<string, unknown>; files: Record<string, unknown> };
  /** Its text, or the value read from a file written otherwise than this application writes it. */
  server: ServerText | ServerBackup;
}

export interface MergeCounts {
  added: number;
  skipped: number;
}

export interface RestoreResult {
  client: { localStorage: MergeCounts; files: Record<string, MergeCounts> };
  server: Doc;
}

/** What the backup functions reach outside themselves; the browser's by default. */
export interface BackupDeps {
  storage: () => KeyValueStorage;
  files: OfflineStorage;
  exportServer: () => Promise<ServerText>;
  restoreServer: (server: ServerBackup) => Promise<Doc>;
  /** Restores the server part given as the Base64 of its text. */
  restoreServerText: (base64: string) => Promise<Doc>;
  now: () => Date;
  /** The web view's native save dialog, when it has one. */
  savePicker: () => SaveFilePicker | undefined;
  /** Starts a download and settles once it has ended. */
  download: (filename: string, file: Blob) => Promise<DownloadOutcome>;
}

/** How a download ended: the desktop shell reports it on the window as "zelk:download". */
export type DownloadOutcome = { state: 'saved'; savedAs: string } | { state: 'cancelled' } | { state: 'failed'; error: string };

export const DOWNLOAD_EVENT = 'zelk:download';

/** The outcome the shell reports for the download suggested as `filename`; none for another download's report. */
export function downloadOutcome(detail: unknown, filename: string): DownloadOutcome | null {
  if (!isPlainObject(detail) || (detail.suggested !== filename && detail.suggested !== '')) return null;
  if (detail.state === 'saved') return { state: 'saved', savedAs: typeof detail.savedAs === 'string' && detail.savedAs ? detail.savedAs : filename };
  if (detail.state === 'cancelled') return { state: 'cancelled' };
  if (detail.state === 'failed') return { state: 'failed', error: typeof detail.error === 'string' && detail.error ? detail.error : 'The file could not be written' };
  return null;
}

/**
 * Downloads the text and waits for the shell's report of how the download ended, so
 * the page never says a file was saved that is not written yet, or at all. Without
 * the desktop shell there is no report: the browser's download counts as saved.
 */
export function downloadAndWait(
  filename: string,
  file: Blob,
  { target = window as EventTarget, reported = hasShellBridge(), start = downloadBlob } = {},
): Promise<DownloadOutcome> {
  if (!reported) {
    start(filename, file);
    return Promise.resolve({ state: 'saved', savedAs: filename });
  }
  return new Promise((resolve) => {
    const listen = (event: Event) => {
      const outcome = downloadOutcome((event as CustomEvent).detail, filename);
      if (!outcome) return;
      target.removeEventListener(DOWNLOAD_EVENT, listen);
      resolve(outcome);
    };
    target.addEventListener(DOWNLOAD_EVENT, listen);
    start(filename, file);
  });
}

type SaveFilePicker = (options: unknown) => Promise<{
  name?: string;
  createWritable(): Promise<{ write(data: Blob): Promise<void>; close(): Promise<void> }>;
}>;

const browserDeps: BackupDeps = {
  storage: () => window.localStorage,
  files: offlineStorage,
  exportServer: async () => {
    const { fileCount, text } = await exportServerBackupTextBridge();
    return new ServerText(fromBase64(text), fileCount);
  },
  restoreServer: (server) => restoreServerBackupBridge(server) as Promise<Doc>,
  restoreServerText: (base64) => restoreServerBackupTextBridge(base64) as Promise<Doc>,
  now: () => new Date(),
  savePicker: () => (window as unknown as { showSaveFilePicker?: SaveFilePicker }).showSaveFilePicker,
  download: (filename, file) => downloadAndWait(filename, file),
};

// The web view has Base64 of byte arrays built in; the unit tests' runtime may not.
type Base64Bytes = { fromBase64?: (text: string) => Uint8Array };
type Base64Encoder = { toBase64?: () => string };

export function fromBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as Base64Bytes).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function toBase64(bytes: Uint8Array): string {
  const native = (bytes as unknown as Base64Encoder).toBase64;
  if (native) return native.call(bytes);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v);

/** A stored text as JSON, or the text itself when it is not JSON; null when absent. */
function storedValue(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

const present = (v: unknown) => v !== undefined && v !== null && String(v).trim() !== '';
const trimmed = (v: unknown) => String(v).trim();

/** The key that makes two client records the same record; null when it has none. */
export function clientDocumentIdentity(record: unknown): string | null {
  if (!isPlainObject(record)) return null;
  for (const key of ['_id', 'id', 'invoiceId', 'orderId', 'orderNumber', 'poNumber']) {
    if (present(record[key])) return trimmed(record[key]);
  }
  const { orgId, sku, clerkId, email, username } = record;
  if (present(orgId) && present(sku)) return `${trimmed(orgId)}:${trimmed(sku)}`;
  if (present(clerkId)) return trimmed(clerkId);
  if (present(orgId) && present(email)) return `${trimmed(orgId)}:${trimmed(email).toLowerCase()}`;
  if (present(email)) return `email:${trimmed(email).toLowerCase()}`;
  if (present(username)) return `user:${trimmed(username).toLowerCase()}`;
  return null;
}

/** Adds what `incoming` has that `existing` lacks; the existing value always wins. */
export function mergeBackupValue(existing: unknown, incoming: unknown): { value: unknown } & MergeCounts {
  if (existing === null || existing === undefined) {
    return { value: incoming, added: Array.isArray(incoming) ? incoming.length : 1, skipped: 0 };
  }
  if (Array.isArray(existing) && Array.isArray(incoming)) {
    const merged = [...existing];
    const identities = new Set<string>();
    const texts = new Set<string>();
    for (const record of existing) {
      const id = clientDocumentIdentity(record);
      if (id !== null) identities.add(id);
      else texts.add(JSON.stringify(record));
    }
    let added = 0;
    let skipped = 0;
    for (const record of incoming) {
      const id = clientDocumentIdentity(record);
      const seen = id !== null ? identities : texts;
      const mark = id ?? JSON.stringify(record);
      if (seen.has(mark)) {
        skipped += 1;
        continue;
      }
      seen.add(mark);
      merged.push(record);
      added += 1;
    }
    return { value: merged, added, skipped };
  }
  if (isPlainObject(existing) && isPlainObject(incoming)) {
    const merged = { ...existing };
    let added = 0;
    let skipped = 0;
    for (const [key, value] of Object.entries(incoming)) {
      if (Object.prototype.hasOwnProperty.call(merged, key)) {
        skipped += 1;
      } else {
        merged[key] = value;
        added += 1;
      }
    }
    return { value: merged, added, skipped };
  }
  return { value: existing, added: 0, skipped: 1 };
}

function offlineEntries(storage: KeyValueStorage): Record<string, unknown> {
  const entries: Record<string, unknown> = {};
  for (let i = 0; i < storage.length; i += 1) {
    const key = storage.key(i);
    if (key !== null && key.startsWith(PREFIX)) entries[key] = storedValue(storage.getItem(key));
  }
  return entries;
}

export async function buildBackupFile(deps: BackupDeps = browserDeps): Promise<BackupFile> {
  const server = await deps.exportServer();
  const localStorage = offlineEntries(deps.storage());
  const files: Record<string, unknown> = {};
  // Read from the entries just collected: a file whose text is not JSON then
  // travels as its text instead of failing the whole backup.
  for (const name of await deps.files.listFiles()) {
    const value = localStorage[FILE_KEY_PREFIX + name];
    if (value !== null && value !== undefined) files[name] = value;
  }
  return {
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    exportedAt: deps.now().toISOString(),
    app: APP_NAME,
    client: { localStorage, files },
    server,
  };
}

export const backupFileName = (now: Date) => `quorinzelk-${utcDay(now)}${EXTENSION}`;

/**
 * The file: the backup as JSON with two-space indentation, the server part as the native side
 * wrote its text (the same text JSON.stringify would write of its value) or written here.
 */
export function backupFileBlob(backup: BackupFile): Blob {
  const type = 'application/json';
  const { server, ...head } = backup;
  if (!(server instanceof ServerText)) return new Blob([JSON.stringify(backup, null, 2)], { type });
  // The members before "server", then "server" as the last one, as JSON.stringify places it.
  const text = JSON.stringify(head, null, 2);
  return new Blob([text.slice(0, -'\n}'.length), `,${SERVER_MEMBER}`, server.bytes as BlobPart, '\n}'], { type });
}

export async function saveBackupFile(
  backup: BackupFile,
  filename?: string,
  deps: BackupDeps = browserDeps,
): Promise<{ savedAs: string; usedSavePicker: boolean }> {
  let name = filename || backupFileName(deps.now());
  if (!name.endsWith(EXTENSION)) name += EXTENSION;
  const file = backupFileBlob(backup);
  const picker = deps.savePicker();
  if (picker) {
    try {
      const handle = await picker({
        suggestedName: name,
        types: [{ description: 'Quorin Zelk backup', accept: { 'application/json': [EXTENSION] } }],
      });
      const writable = await handle.createWritable();
      await writable.write(file);
      await writable.close();
      return { savedAs: handle.name || name, usedSavePicker: true };
    } catch (e) {
      if (e instanceof Error && e.name === 'AbortError') throw new Error('Backup cancelled');
      console.warn('Save file picker failed, using download fallback:', e);
    }
  }
  const outcome = await deps.download(name, file);
  if (outcome.state === 'cancelled') throw new Error('Backup cancelled');
  if (outcome.state === 'failed') throw new Error(outcome.error);
  return { savedAs: outcome.savedAs, usedSavePicker: false };
}

/** A value that has the shape of a backup file. */
export function isRecognisedBackup(value: unknown): value is BackupFile {
  if (!isPlainObject(value)) return false;
  const given = (v: unknown) => v !== undefined && v !== null && v !== false;
  return value.format === BACKUP_FORMAT && typeof value.version === 'number' && given(value.client) && given(value.server);
}

/** Where the last member, "server", begins in a file laid out as backupFileBlob lays it out. */
const SERVER_MEMBER = '\n  "server": ';

/**
 * A file as this application writes it (JSON.stringify with two-space indentation, "server" the
 * last member) read without reading its server part: the members before it, parsed, and the
 * server part's bytes; null for a file laid out otherwise, which is then read whole.
 * Only a top-level member starts a line with exactly two blanks and a quote in that layout (a
 * text holds no line break), so the first such line naming "server" is the member itself.
 */
export function splitBackupBytes(bytes: Uint8Array): { head: Record<string, unknown>; server: Uint8Array } | null {
  const key = new TextEncoder().encode(SERVER_MEMBER);
  let at = -1;
  for (let i = bytes.indexOf(10); i !== -1; i = bytes.indexOf(10, i + 1)) {
    let same = i + key.length <= bytes.length;
    for (let k = 1; same && k < key.length; k += 1) same = bytes[i + k] === key[k];
    if (same) {
      at = i;
      break;
    }
  }
  // The member follows another one, and ends the file: "\n}" and blanks after its value.
  let end = bytes.length;
  while (end > 0 && (bytes[end - 1] === 10 || bytes[end - 1] === 13 || bytes[end - 1] === 32 || bytes[end - 1] === 9)) end -= 1;
  if (at < 1 || bytes[at - 1] !== 44 || end < 2 || bytes[end - 1] !== 125 || bytes[end - 2] !== 10) return null;
  // Its value is an object whose closing brace is the line before the file's own.
  const from = at + key.length;
  const closing = [10, 32, 32, 125];
  if (from >= end - 2 - closing.length || bytes[from] !== 123) return null;
  if (closing.some((b, k) => bytes[end - 2 - closing.length + k] !== b)) return null;
  let head: unknown;
  try {
    head = JSON.parse(`${new TextDecoder().decode(bytes.subarray(0, at - 1))}\n}`);
  } catch {
    return null;
  }
  if (!isPlainObject(head) || Object.prototype.hasOwnProperty.call(head, 'server')) return null;
  return { head, server: bytes.subarray(from, end - 2) };
}

export async function readBackupFile(file: { name: string; arrayBuffer(): Promise<ArrayBuffer> }): Promise<BackupFile> {
  if (!file.name.toLowerCase().endsWith(EXTENSION)) throw new Error('Please choose a .zelk backup file');
  const bytes = new Uint8Array(await file.arrayBuffer());
  const split = splitBackupBytes(bytes);
  let parsed: unknown;
  if (split) parsed = { ...split.head, server: new ServerText(split.server) };
  else {
    try {
      parsed = JSON.parse(new TextDecoder().decode(bytes));
    } catch {
      throw new Error('Backup file is not valid JSON');
    }
  }
  if (!isRecognisedBackup(parsed)) throw new Error('Unrecognized .zelk backup format');
  return parsed;
}

/** The server part as its value (read from its text when the file was read without it). */
export function serverValue(server: ServerText | ServerBackup): ServerBackup {
  return server instanceof ServerText ? (JSON.parse(new TextDecoder().decode(server.bytes)) as ServerBackup) : server;
}

/**
 * Merges the backup: the client part, then the server part (`onServer` says when the native
 * side has it).
 */
export async function restoreBackupFile(
  backup: unknown,
  deps: BackupDeps = browserDeps,
  onServer: () => void = () => {},
): Promise<RestoreResult> {
  if (!isRecognisedBackup(backup)) throw new Error('Invalid .zelk backup file');
  if (backup.version > BACKUP_VERSION) throw new Error(`Backup version ${backup.version} is newer than this app supports`);
  const storage = deps.storage();
  const client: RestoreResult['client'] = { localStorage: { added: 0, skipped: 0 }, files: {} };

  const entries = isPlainObject(backup.client.localStorage) ? backup.client.localStorage : {};
  for (const [key, incoming] of Object.entries(entries)) {
    // Only the pages' own store is restored: a backup never writes the
    // session, theme or recent-account keys.
    if (!key.startsWith(PREFIX)) {
      client.localStorage.skipped += 1;
      continue;
    }
    const merged = mergeBackupValue(storedValue(storage.getItem(key)), incoming);
    storage.setItem(key, typeof merged.value === 'string' ? merged.value : JSON.stringify(merged.value));
    client.localStorage.added += merged.added;
    client.localStorage.skipped += merged.skipped;
  }

  const files = isPlainObject(backup.client.files) ? backup.client.files : {};
  for (const [name, incoming] of Object.entries(files)) {
    // The text pass above may have left a file as plain text, which the
    // store's JSON read would refuse.
    const merged = mergeBackupValue(storedValue(storage.getItem(FILE_KEY_PREFIX + name)), incoming);
    if (name === 'index') {
      // The index file is the store's own index: saving it as a file would
      // list the index inside itself.
      await deps.files.set('file_index', merged.value);
    } else {
      await deps.files.saveToFile(name, merged.value);
    }
    client.files[name] = { added: merged.added, skipped: merged.skipped };
  }

  onServer();
  const server =
    backup.server instanceof ServerText ? await deps.restoreServerText(toBase64(backup.server.bytes)) : await deps.restoreServer(backup.server);
  return { client, server };
}

export function describeRestoreResult(result: RestoreResult): string {
  const { localStorage, files } = result.client;
  const parts = [`Browser data: ${localStorage.added} added, ${localStorage.skipped} skipped`];
  let fileAdded = 0;
  let fileSkipped = 0;
  for (const c of Object.values(files)) {
    fileAdded += c.added;
    fileSkipped += c.skipped;
  }
  if (fileAdded !== 0 || fileSkipped !== 0) parts.push(`Offline files: ${fileAdded} records added, ${fileSkipped} skipped`);
  const server = isPlainObject(result.server) ? result.server : {};
  const totals = isPlainObject(server.totals) ? server.totals : {};
  parts.push(`Database: ${Number(totals.added ?? 0)} records added, ${Number(totals.skipped ?? 0)} skipped`);
  const secrets = isPlainObject(server.secrets) ? server.secrets : {};
  if (secrets.skipped === true) parts.push('Encrypted login secrets kept (already on disk)');
  if (secrets.applied === true) parts.push('Encrypted login secrets restored');
  return parts.join(' · ');
}

/** Counts the success message names: database files and browser store keys. */
export function backupCounts(backup: BackupFile): { files: number; keys: number } {
  const { server } = backup;
  return {
    files: server instanceof ServerText ? (server.fileCount ?? 0) : Object.keys(server?.files ?? {}).length,
    keys: Object.keys(backup.client.localStorage).length,
  };
}

/** What the backup card is doing: the page's own steps, and the native side's. */
export type BackupStep = 'backup' | 'save' | 'read' | 'client' | 'restore';

/**
 * The line under the backup card's buttons while it works: the page's step, and how far the
 * native side is (`progress`, asked while it works) in records and files.
 */
export function backupProgressText(step: BackupStep, progress: BackupProgress | null): string {
  const n = (v: number | undefined) => formatCount(v ?? 0);
  const running = progress?.running === true && progress.action === (step === 'backup' ? 'backup' : 'restore');
  if (step === 'backup') {
    if (!running || !progress.total) return 'Reading the database\u2026';
    return `Reading the database: ${n(progress.done)} of ${n(progress.total)} records`;
  }
  if (step === 'save') return 'Saving the backup file\u2026';
  if (step === 'read') return 'Reading the backup file\u2026';
  if (step === 'client') return 'Restoring browser data\u2026';
  if (!running || !progress.fileIndex) return 'Sending the backup to the database\u2026';
  return `Restoring the database: ${n(progress.done)} of ${n(progress.total)} records, file ${n(progress.fileIndex)} of ${n(progress.fileCount)} (${progress.file ?? ''})`;
}

/** The share of the native side's work done, 0 to 100; null when it is not known. */
export function backupProgressShare(progress: BackupProgress | null): number | null {
  if (!progress?.running || !progress.total) return null;
  return Math.min(100, ((progress.done ?? 0) / progress.total) * 100);
}
