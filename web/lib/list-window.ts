// A long list on a page: the page shows the newest part of it (the native side cuts it, with
// the page's filters and search) and says when the part is not the whole.
import type { Doc, ListWindow } from '@/lib/api';
import { formatCount } from '@/lib/page-utils';

/** How many of a long list's newest records a page shows. */
export const PART_ROWS = 500;

/** The rows and the count of an answer that is a part of a list, or the whole list. */
export function windowOf(data: unknown): ListWindow {
  if (Array.isArray(data)) return { rows: data as Doc[], total: data.length };
  const part = data as Partial<ListWindow> | null | undefined;
  const rows = Array.isArray(part?.rows) ? part.rows : [];
  const total = typeof part?.total === 'number' && Number.isFinite(part.total) ? part.total : rows.length;
  return { rows, total };
}

/** "Showing the newest 500 of 20,000 — narrow by …"; null when every record is shown. */
export function cutText(shown: number, total: number, narrow: string): string | null {
  if (total <= shown) return null;
  return `Showing the newest ${formatCount(shown)} of ${formatCount(total)} \u2014 ${narrow}`;
}
