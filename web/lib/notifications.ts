// The notifications page: the organisation's published announcements.

export interface Announcement {
  _id?: string;
  title?: string;
  body?: string;
  audience?: string;
  status?: string;
  sentAt?: string;
  updatedAt?: string;
  createdAt?: string;
}

export function shownDate(a: Announcement): string {
  for (const v of [a.sentAt, a.updatedAt, a.createdAt]) if (typeof v === 'string' && v !== '') return v;
  return '';
}

/** The published and sent announcements, newest first. */
export function publishedAnnouncements(records: readonly Announcement[]): Announcement[] {
  return records
    .filter((r) => r.status === 'published' || r.status === 'sent')
    .sort((a, b) => shownDate(b).localeCompare(shownDate(a)));
}

/** Year-month-day hour:minute of the shown date; nothing without a date. */
export function dateDisplay(a: Announcement): string {
  return shownDate(a).slice(0, 16).replace('T', ' ');
}

export function audienceLabel(audience: string | null | undefined): string {
  return (audience ?? '')
    .split(/[\s_]+/)
    .filter((w) => w !== '')
    .map((w) => w[0].toUpperCase() + w.slice(1))
    .join(' ');
}
