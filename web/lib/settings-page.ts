// What the device settings page says about the desktop backend and its files.
import type { CollectionFile } from './api/app-info';

export const OFFLINE_TEXT = 'You are offline. Connect to the internet to use this feature.';

export const CLEAR_CONFIRM = 'Are you sure you want to clear all offline data? This cannot be undone.';

export const backendNotice = (health: { backend: string; version: string }) =>
  `Backend ${health.backend} v${health.version} — OK`;

/** "{n} collection file(s) on disk ({m} documents)", or null when no file exists yet. */
export function collectionFilesLine(collections: readonly CollectionFile[]): string | null {
  const onDisk = collections.filter((c) => c.exists === true);
  if (onDisk.length === 0) return null;
  const documents = onDisk.reduce((sum, c) => sum + (Number.isFinite(c.doc_count) ? c.doc_count : 0), 0);
  return `${onDisk.length} collection file(s) on disk (${documents} documents)`;
}

export const syncOutcomeText = (r: { success: number; failed: number }) =>
  `Sync completed: ${r.success} succeeded, ${r.failed} failed`;
