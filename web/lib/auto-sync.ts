// The owner's automatic synchronisation: once when the frame starts, and again
// when the connection comes back. Every failure ends the attempt quietly, so
// the frame also starts while the sync commands are missing or refuse.
import { databaseGetSettings, databaseGetSyncStatus, databaseSyncNow } from '@/lib/api/database';

async function settings() {
  const answer = await databaseGetSettings();
  return answer && answer.success && answer.data ? answer.data : null;
}

export async function syncAtStart(isOnline: boolean): Promise<void> {
  try {
    const s = await settings();
    if (s && s.mode === 'hybrid' && s.syncOnStartup === true && s.autoSync === true && isOnline) {
      await databaseSyncNow();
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
    await databaseSyncNow().catch(() => null);
    await databaseGetSyncStatus(true);
  } catch {
    // the next reconnection tries again
  }
}
