// The organisation's database settings, synchronisation and sync log (owner only).
import { domainClient, opt, type ActionResult, type Doc } from './core';

const call = domainClient('database');

export interface DatabaseSettings {
  orgId?: string;
  mode: 'local' | 'mongodb' | 'hybrid' | string;
  databaseName?: string;
  collectionPrefix?: string;
  sslEnabled?: boolean;
  connectionTimeoutMs?: number;
  autoConnect?: boolean;
  autoSync?: boolean;
  syncIntervalSeconds?: number;
  retryAttempts?: number;
  syncOnStartup?: boolean;
  syncOnShutdown?: boolean;
  syncAfterSave?: boolean;
  backgroundSync?: boolean;
  deviceId?: string;
  hasMongoUri?: boolean;
  mongoUriMasked?: string;
  createdAt?: string;
  updatedAt?: string;
}

export interface SyncRun {
  pushed: number;
  pulled: number;
  failed: number;
  conflicts: number;
  durationMs: number;
  lastSyncAt?: string;
}

export const databaseGetSettings = () => call<ActionResult<DatabaseSettings>>('database_get_settings_cmd', {});

export const databaseSaveSettings = (input: Doc) =>
  call<ActionResult<DatabaseSettings>>('database_save_settings_cmd', { input });

export const databaseTestConnection = (uriOverride?: string | null) =>
  call<ActionResult<{ success: boolean; message: string }>>('database_test_connection_cmd', {
    uriOverride: opt(uriOverride),
  });

export const databaseGetSyncStatus = (internetOnline: boolean) =>
  call<ActionResult<Doc>>('database_get_sync_status_cmd', { internetOnline });

export const databaseSyncNow = () => call<ActionResult<SyncRun>>('database_sync_now_cmd', {});
export const databasePush = () => call<ActionResult<SyncRun>>('database_push_cmd', {});
export const databasePull = () => call<ActionResult<SyncRun>>('database_pull_cmd', {});
/** How far the synchronisation in progress is (answered beside it, not after it). */
export interface SyncProgress {
  running: boolean;
  mode?: string;
  collection?: string;
  collectionIndex?: number;
  collectionCount?: number;
  step?: 'queue' | 'compare' | 'send' | string;
  done?: number;
  total?: number;
}
export const databaseGetSyncProgress = () => call<ActionResult<SyncProgress>>('database_get_sync_progress_cmd', {});
export const databaseCancelSync = () => call<ActionResult<{ cancelled: boolean }>>('database_cancel_sync_cmd', {});

export const databaseListLogs = (limit: number = 50) => call<ActionResult<Doc[]>>('database_list_logs_cmd', { limit });

export const databaseListQueue = () => call<ActionResult<Doc[]>>('database_list_queue_cmd', {});
export const databaseExportLogs = () => call<ActionResult<string>>('database_export_logs_cmd', {});
export const databaseExportLocal = () => call<ActionResult<Record<string, Doc[]>>>('database_export_local_cmd', {});

export const databaseImportLocal = (payload: Record<string, unknown>) =>
  call<ActionResult<{ imported: number }>>('database_import_local_cmd', { payload });
