// The whole store as one backup object (owner only), and another desktop of the school
// started from it before anyone is signed in there.
import { domainClient, type ActionResult, type Doc } from './core';

const call = domainClient('backup');

export interface ServerBackup {
  dbName: string;
  files: Record<string, Doc[]>;
  secrets: Record<string, unknown>;
  /** The school's sign-in accounts, sealed. */
  accounts?: string;
}

/** What a desktop started from a backup now holds. */
export interface StartedDesktop {
  companyId: string;
  companyName: string;
  accounts: number;
}

/** The backup value as the backup file holds it: its text, in Base64, and how many files it has. */
export interface ServerBackupText {
  fileCount: number;
  text: string;
}

/** How far the backup or restore in progress is (answered beside it, not after it). */
export interface BackupProgress {
  running: boolean;
  action?: 'backup' | 'restore';
  /** The restore's file in hand. */
  file?: string;
  fileIndex?: number;
  fileCount?: number;
  done?: number;
  total?: number;
}

async function dataOrThrow<T>(answer: Promise<ActionResult<T>>, fallback: string): Promise<T> {
  const a = await answer;
  if (!a || !a.success || a.data === undefined || a.data === null) throw new Error(a?.error || fallback);
  return a.data;
}

export const exportServerBackupBridge = () =>
  dataOrThrow(call<ActionResult<ServerBackup>>('backup_export_server_cmd', {}), 'Failed to export database backup');

export const exportServerBackupTextBridge = () =>
  dataOrThrow(call<ActionResult<ServerBackupText>>('backup_export_server_text_cmd', {}), 'Failed to export database backup');

export const restoreServerBackupBridge = (payload: ServerBackup | Doc) =>
  dataOrThrow(call<ActionResult<Doc>>('backup_restore_server_cmd', { payload }), 'Failed to restore database backup');

export const startDesktopFromBackup = (payload: ServerBackup | Doc) =>
  dataOrThrow(call<ActionResult<StartedDesktop>>('backup_start_desktop_cmd', { payload }), 'Failed to start this desktop from the backup');

/** Restores the backup value given as the Base64 of its text. */
export const restoreServerBackupTextBridge = (text: string) =>
  dataOrThrow(call<ActionResult<Doc>>('backup_restore_server_text_cmd', { text }), 'Failed to restore database backup');

export const backupGetProgress = () => call<ActionResult<BackupProgress>>('backup_get_progress_cmd', {});
