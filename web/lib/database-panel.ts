// The database panel's rules: the settings form and what it sends, the modes,
// the panel's own synchronisation timer, the status grid and the answers'
// messages. The component only wires these to the controls.
import type { ActionResult, Doc } from '@/lib/api/core';
import type { DatabaseSettings, SyncProgress, SyncRun } from '@/lib/api/database';

export interface SettingsForm {
  mode: string;
  databaseName: string;
  collectionPrefix: string;
  sslEnabled: boolean;
  connectionTimeoutMs: number;
  autoConnect: boolean;
  autoSync: boolean;
  syncIntervalSeconds: number;
  retryAttempts: number;
  syncOnStartup: boolean;
  syncOnShutdown: boolean;
  syncAfterSave: boolean;
  backgroundSync: boolean;
  // Absent until the user types into them; once typed they stay.
  mongoUri?: string;
  mongoUsername?: string;
  mongoPassword?: string;
}

export const START_FORM: Readonly<SettingsForm> = {
  mode: 'local',
  databaseName: 'quorinzelk',
  collectionPrefix: '',
  sslEnabled: true,
  connectionTimeoutMs: 10000,
  autoConnect: true,
  autoSync: true,
  syncIntervalSeconds: 300,
  retryAttempts: 5,
  syncOnStartup: true,
  syncOnShutdown: false,
  syncAfterSave: true,
  backgroundSync: true,
};

export type NumberField = 'connectionTimeoutMs' | 'syncIntervalSeconds' | 'retryAttempts';
export type SwitchField =
  | 'sslEnabled'
  | 'autoConnect'
  | 'autoSync'
  | 'syncOnStartup'
  | 'syncAfterSave'
  | 'backgroundSync';
export type TextField = 'databaseName' | 'collectionPrefix';
export type SecretField = 'mongoUri' | 'mongoUsername' | 'mongoPassword';

export const NUMBER_FIELDS: readonly { key: NumberField; label: string }[] = [
  { key: 'connectionTimeoutMs', label: 'Connection timeout (ms)' },
  { key: 'syncIntervalSeconds', label: 'Sync interval (seconds)' },
  { key: 'retryAttempts', label: 'Retry attempts' },
];

export const SWITCH_FIELDS: readonly { key: SwitchField; label: string }[] = [
  { key: 'sslEnabled', label: 'SSL enabled' },
  { key: 'autoConnect', label: 'Auto connect' },
  { key: 'autoSync', label: 'Auto sync' },
  { key: 'syncOnStartup', label: 'Sync on startup' },
  { key: 'syncAfterSave', label: 'Sync after save' },
  { key: 'backgroundSync', label: 'Background sync' },
];

export interface ModeOption {
  value: string;
  label: string;
  description: string;
}

export const MODES: readonly ModeOption[] = [
  {
    value: 'local',
    label: 'Local Database',
    description: 'Encrypted JSON on this device. No internet required. Fastest option.',
  },
  {
    value: 'mongodb',
    label: 'MongoDB',
    description: 'Store records directly in MongoDB. Local storage used only for caching.',
  },
  {
    value: 'hybrid',
    label: 'Hybrid Sync',
    description: 'Offline-first with automatic background sync to MongoDB when online.',
  },
];

export function modeDescription(mode: string): string {
  return MODES.find((m) => m.value === mode)?.description ?? '';
}

const COPIED: readonly (keyof SettingsForm)[] = [
  'mode',
  'databaseName',
  'sslEnabled',
  'connectionTimeoutMs',
  'autoConnect',
  'autoSync',
  'syncIntervalSeconds',
  'retryAttempts',
  'syncOnStartup',
  'syncOnShutdown',
  'syncAfterSave',
  'backgroundSync',
];

/** The stored settings copied into the form; the typed connection fields stay as they are. */
export function formFromSettings(form: SettingsForm, stored: DatabaseSettings): SettingsForm {
  const next: SettingsForm = { ...form, collectionPrefix: stored.collectionPrefix ?? '' };
  const from = stored as unknown as Record<string, unknown>;
  const into = next as unknown as Record<string, unknown>;
  for (const key of COPIED) {
    if (from[key] !== undefined) into[key] = from[key];
  }
  return next;
}

/** A number field's value: cleared, 0 or no number gives the field's start value. */
export function numberFieldValue(raw: string, field: NumberField): number {
  const n = Number(raw);
  return raw.trim() === '' || !Number.isFinite(n) || n === 0 ? START_FORM[field] : n;
}

/** What "Save settings" sends: the whole form, the untyped connection fields left out. */
export function saveInput(form: SettingsForm): Doc {
  const input: Doc = { ...form };
  for (const key of ['mongoUri', 'mongoUsername', 'mongoPassword'] as const) {
    if (form[key] === undefined) delete input[key];
  }
  return input;
}

/** Whether the form differs from the settings as last saved or loaded (`saved`). */
export function hasUnsavedChanges(form: SettingsForm, saved: SettingsForm): boolean {
  const keys = new Set([...Object.keys(form), ...Object.keys(saved)]) as Set<keyof SettingsForm>;
  for (const key of keys) if (form[key] !== saved[key]) return true;
  return false;
}

// A synchronisation runs with the stored settings, so a choice not yet saved would not be the one used.
export const SAVE_FIRST = 'Save settings first: synchronisation uses the saved settings';

/** The period of the panel's own synchronisation timer, or null when it does not run. */
export function syncTimerSeconds(form: Pick<SettingsForm, 'mode' | 'autoSync' | 'backgroundSync' | 'syncIntervalSeconds'>): number | null {
  if (form.mode !== 'hybrid' || !form.autoSync || !form.backgroundSync) return null;
  return Math.max(60, Number(form.syncIntervalSeconds) || 0);
}

export function connectionPlaceholder(hasMongoUri: boolean | undefined): string {
  return hasMongoUri ? '•••••••• (unchanged if empty)' : 'mongodb+srv://...';
}

export interface SyncStatus {
  mode?: string;
  mongoConnected?: boolean;
  pendingCount?: number;
  syncedCount?: number;
  failedCount?: number;
  queueSize?: number;
  totalLocalRecords?: number;
  lastSyncAt?: string | null;
  deviceId?: unknown;
}

const shown = (v: unknown) => (v === undefined || v === null ? '' : String(v));

/** The status values of the "Synchronization" card, each as text. */
export function statusGrid(status: SyncStatus | null): [string, string][] {
  const s = status ?? {};
  return [
    ['Mode', shown(s.mode)],
    ['Pending', shown(s.pendingCount)],
    ['Synced', shown(s.syncedCount)],
    ['Failed', shown(s.failedCount)],
    ['Queue', shown(s.queueSize)],
    ['Total records', shown(s.totalLocalRecords)],
    ['Last sync', s.lastSyncAt ? String(s.lastSyncAt) : 'Never'],
    ['Device', shown(s.deviceId)],
  ];
}

export type Severity = 'success' | 'error';
export interface PanelMessage {
  text: string;
  severity: Severity;
}

/** The message of an answered synchronisation, and whether the panel reloads. */
export function syncOutcome(answer: ActionResult<SyncRun> | null | undefined): { message: PanelMessage; reload: boolean } {
  if (answer && answer.success && answer.data) {
    const { pushed, pulled, failed } = answer.data;
    return { message: { text: `Sync complete — pushed ${pushed}, pulled ${pulled}, failed ${failed}`, severity: 'success' }, reload: true };
  }
  return { message: { text: answer?.error || 'Sync failed', severity: 'error' }, reload: false };
}

/** The line under the progress bar while a synchronisation runs; null before it has begun. */
export function progressText(p: SyncProgress | null | undefined): string | null {
  if (!p || !p.running) return null;
  const n = (v: number | undefined) => (v ?? 0).toLocaleString('en-US');
  if (p.step === 'queue') return `Sending queued changes: ${n(p.done)} of ${n(p.total)}`;
  if (!p.collection) return null;
  const where = `${p.collection} (${n(p.collectionIndex)} of ${n(p.collectionCount)})`;
  if (p.step === 'send') return `${where}: sending ${n(p.done)} of ${n(p.total)} documents`;
  return `${where}: ${n(p.done)} server documents compared with ${n(p.total)} local`;
}

export interface TestNotice {
  success: boolean;
  text: string;
}

/** The notice beside "Test connection" for an answered test. */
export function testNotice(answer: ActionResult<{ success: boolean; message: string }> | null | undefined): TestNotice {
  if (answer && answer.success && answer.data) {
    const ok = answer.data.success === true;
    return { success: ok, text: `${ok ? '✅' : '❌'} ${answer.data.message}` };
  }
  return { success: false, text: `❌ ${answer?.error || 'Test failed'}` };
}

/** Year-month-day of a time, in UTC. */
export function utcDay(now: Date): string {
  return now.toISOString().slice(0, 10);
}

export const exportFileName = (now: Date) => `quorinzelk-db-${utcDay(now)}.json`;
export const syncLogsFileName = (now: Date) => `sync-logs-${utcDay(now)}.csv`;
