// The whole store as one backup object (owner only).
import { domainClient, type ActionResult, type Doc } from './core';

const call = domainClient('backup');

export interface ServerBackup {
  dbName: string;
  files: Record<string, Doc[]>;
  secrets: Record<string, unknown>;
}

async function dataOrThrow<T>(answer: Promise<ActionResult<T>>, fallback: string): Promise<T> {
  const a = await answer;
  if (!a || !a.success || a.data === undefined || a.data === null) throw new Error(a?.error || fallback);
  return a.data;
}

export const exportServerBackupBridge = () =>
  dataOrThrow(call<ActionResult<ServerBackup>>('backup_export_server_cmd', {}), 'Failed to export database backup');

export const restoreServerBackupBridge = (payload: ServerBackup | Doc) =>
  dataOrThrow(call<ActionResult<Doc>>('backup_restore_server_cmd', { payload }), 'Failed to restore database backup');
