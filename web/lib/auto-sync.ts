// The owner's automatic synchronisation: once when the frame starts, and again
// when the connection comes back. Every failure ends the attempt quietly, so
// the frame also starts while the sync commands are missing or refuse.
import type { ActionResult } from '@/lib/api/core';
import { databaseGetSettings, databaseGetSyncStatus, databaseSyncNow, type SyncRun } from '@/lib/api/database';

/** Sent on the window when a synchronisation brought records: the page on show reads its figures again. */
export const RECORDS_PULLED_EVENT = 'zelk-records-pulled';

// The page loaded beside the run (a run no longer holds the other commands back), so it
// may have read the store before the server's records came.
function announce(answer: ActionResult<SyncRun> | null | undefined) {
  if (answer && answer.success && answer.data && answer.data.pulled > 0) {
    window.dispatchEvent(new Event(RECORDS_PULLED_EVENT));
  }
}

async function settings() {
  const answer = await databaseGetSettings();
  return answer && answer.success && answer.data ? answer.data : null;
}

export async function syncAtStart(isOnline: boolean): Promise<void> {
  try {
    const s = await settings();
    if (s && s.mode === 'hybrid' && s.syncOnStartup === true && s.autoSync === true && isOnline) {
      announce(await databaseSyncNow());
    }
  } catch {
    // the next start or reconnection tries again
  }
}

export async function syncAfterReconnect(): Promise<void> {
  try {
    const s = await settings();
    if (!s || s.mode !== 'hybrid' || s.autoSync !== true) return;
    // The status follows the run whatever its outcome, so the panel sees the latest.
    announce(await databaseSyncNow().catch(() => null));
    await databaseGetSyncStatus(true);
  } catch {
    // the next reconnection tries again
  }
}
