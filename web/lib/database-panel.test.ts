import { describe, expect, it } from 'vitest';
import {
  START_FORM,
  connectionPlaceholder,
  exportFileName,
  formFromSettings,
  hasUnsavedChanges,
  modeDescription,
  numberFieldValue,
  saveInput,
  statusGrid,
  syncLogsFileName,
  progressText,
  syncOutcome,
  syncTimerSeconds,
  testNotice,
  type SettingsForm,
} from './database-panel';

describe('the settings form', () => {
  it('takes the stored settings and keeps what the user typed into the connection fields', () => {
    const typed: SettingsForm = { ...START_FORM, mongoUri: 'mongodb://typed', mongoPassword: '' };
    const form = formFromSettings(typed, {
      mode: 'hybrid',
      databaseName: 'school',
      sslEnabled: false,
      connectionTimeoutMs: 2000,
      syncIntervalSeconds: 30,
      retryAttempts: 2,
      syncOnShutdown: true,
      backgroundSync: false,
      hasMongoUri: true,
      mongoUriMasked: 'mongodb://***:***@x',
    });
    expect(form).toEqual({
      ...START_FORM,
      mode: 'hybrid',
      databaseName: 'school',
      collectionPrefix: '',
      sslEnabled: false,
      connectionTimeoutMs: 2000,
      syncIntervalSeconds: 30,
      retryAttempts: 2,
      syncOnShutdown: true,
      backgroundSync: false,
      mongoUri: 'mongodb://typed',
      mongoPassword: '',
    });
    expect(formFromSettings({ ...START_FORM, collectionPrefix: 'x' }, { mode: 'local' }).collectionPrefix).toBe('');
  });

  it.each([
    ['', 'connectionTimeoutMs', 10000],
    ['0', 'syncIntervalSeconds', 300],
    ['abc', 'retryAttempts', 5],
    ['1500', 'connectionTimeoutMs', 1500],
    ['30', 'syncIntervalSeconds', 30],
  ] as const)('number field %j of %s reads %d', (raw, field, want) => {
    expect(numberFieldValue(raw, field)).toBe(want);
  });

  it('sends the whole form, leaving out the connection fields nobody typed into', () => {
    expect(saveInput(START_FORM)).toEqual({ ...START_FORM });
    expect(Object.keys(saveInput(START_FORM))).not.toContain('mongoUri');
    // a field typed and emptied is sent empty: that removes the stored value
    expect(saveInput({ ...START_FORM, mongoUri: '', mongoUsername: 'admin' })).toEqual({
      ...START_FORM,
      mongoUri: '',
      mongoUsername: 'admin',
    });
  });

  it('describes each mode and says when a stored connection string is kept', () => {
    expect(modeDescription('local')).toBe('Encrypted JSON on this device. No internet required. Fastest option.');
    expect(modeDescription('mongodb')).toBe('Store records directly in MongoDB. Local storage used only for caching.');
    expect(modeDescription('hybrid')).toBe('Offline-first with automatic background sync to MongoDB when online.');
    expect(connectionPlaceholder(true)).toBe('•••••••• (unchanged if empty)');
    expect(connectionPlaceholder(false)).toBe('mongodb+srv://...');
  });
});

describe('unsaved changes', () => {
  const stored = { mode: 'local', databaseName: 'school', hasMongoUri: true, mongoUriMasked: 'mongodb://***' };
  const saved = formFromSettings({ ...START_FORM }, stored);
  it.each([
    ['the loaded settings', saved, false],
    ['another mode chosen', { ...saved, mode: 'hybrid' }, true],
    ['a switch turned', { ...saved, sslEnabled: false }, true],
    ['a connection string typed', { ...saved, mongoUri: 'mongodb://h' }, true],
    // typed and emptied: saving would remove the stored string
    ['a connection field emptied', { ...saved, mongoPassword: '' }, true],
  ] as const)('%s: %s', (_, form, unsaved) => {
    expect(hasUnsavedChanges(form, saved)).toBe(unsaved);
  });

  it('counts a typed connection string as saved once it is sent, also after the reload', () => {
    const sent: SettingsForm = { ...saved, mode: 'hybrid', mongoUri: 'mongodb://h' };
    const reloaded = { ...stored, mode: 'hybrid' };
    expect(hasUnsavedChanges(formFromSettings(sent, reloaded), formFromSettings(sent, reloaded))).toBe(false);
    // a refresh puts the stored values back but keeps what was typed and not saved
    expect(hasUnsavedChanges(formFromSettings({ ...saved, mode: 'hybrid', mongoUri: 'x' }, stored), formFromSettings(saved, stored))).toBe(true);
  });
});

describe("the panel's own synchronisation timer", () => {
  const base = { mode: 'hybrid', autoSync: true, backgroundSync: true, syncIntervalSeconds: 300 };
  it.each([
    [base, 300],
    [{ ...base, syncIntervalSeconds: 30 }, 60],
    [{ ...base, syncIntervalSeconds: 90 }, 90],
    [{ ...base, mode: 'mongodb' }, null],
    [{ ...base, autoSync: false }, null],
    [{ ...base, backgroundSync: false }, null],
  ])('%j fires every %s seconds', (form, seconds) => {
    expect(syncTimerSeconds(form)).toBe(seconds);
  });
});

describe('answers', () => {
  it('reports a synchronisation with its counts, else its error', () => {
    expect(syncOutcome({ success: true, data: { pushed: 3, pulled: 1, failed: 0, conflicts: 2, durationMs: 5 } })).toEqual({
      message: { text: 'Sync complete — pushed 3, pulled 1, failed 0', severity: 'success' },
      reload: true,
    });
    expect(syncOutcome({ success: false, error: 'Sync already in progress' })).toEqual({
      message: { text: 'Sync already in progress', severity: 'error' },
      reload: false,
    });
    expect(syncOutcome({ success: false })).toEqual({ message: { text: 'Sync failed', severity: 'error' }, reload: false });
  });

  it('shows the connection test as a green or red notice', () => {
    expect(testNotice({ success: true, data: { success: true, message: 'Connected successfully' } })).toEqual({
      success: true,
      text: '✅ Connected successfully',
    });
    expect(testNotice({ success: true, data: { success: false, message: 'No suitable servers found' } })).toEqual({
      success: false,
      text: '❌ No suitable servers found',
    });
    expect(testNotice({ success: false, error: 'No MongoDB connection string configured' }).text).toBe(
      '❌ No MongoDB connection string configured',
    );
    expect(testNotice({ success: false }).text).toBe('❌ Test failed');
  });

  it('lays out the status, "Never" before the first synchronisation', () => {
    expect(statusGrid({ mode: 'hybrid', pendingCount: 2, syncedCount: 5, failedCount: 0, queueSize: 2, totalLocalRecords: 9, lastSyncAt: null, deviceId: 'dev_1' })).toEqual([
      ['Mode', 'hybrid'],
      ['Pending', '2'],
      ['Synced', '5'],
      ['Failed', '0'],
      ['Queue', '2'],
      ['Total records', '9'],
      ['Last sync', 'Never'],
      ['Device', 'dev_1'],
    ]);
    expect(statusGrid({ lastSyncAt: '2026-01-02T03:04:05.000Z' })[6]).toEqual(['Last sync', '2026-01-02T03:04:05.000Z']);
  });

  it('names the downloads after the UTC day', () => {
    const late = new Date('2026-03-31T23:30:00.000Z');
    expect(exportFileName(late)).toBe('quorinzelk-db-2026-03-31.json');
    expect(syncLogsFileName(late)).toBe('sync-logs-2026-03-31.csv');
  });
});

describe('progressText', () => {
  it.each([
    [null, null],
    [{ running: false }, null],
    [{ running: true, mode: 'full', step: 'queue', done: 2, total: 5 }, 'Sending queued changes: 2 of 5'],
    [{ running: true, mode: 'full', step: 'compare' }, null],
    [
      { running: true, step: 'compare', collection: 'school_students', collectionIndex: 3, collectionCount: 47, done: 12000, total: 5000 },
      'school_students (3 of 47): 12,000 server documents compared with 5,000 local',
    ],
    [
      { running: true, step: 'send', collection: 'fee_invoices', collectionIndex: 9, collectionCount: 47, done: 1000, total: 100000 },
      'fee_invoices (9 of 47): sending 1,000 of 100,000 documents',
    ],
  ])('%j gives %j', (p, want) => {
    expect(progressText(p)).toBe(want);
  });
});
