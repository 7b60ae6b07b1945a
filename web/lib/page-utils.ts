// Small helpers several pages share: a text or CSV download, US-dollar amounts and the
// display name of a member or user record.

export type CsvResult = { success: true; filename: string; rowCount: number } | { success: false; error: string };

/** A text cell a spreadsheet would take for a formula gets a leading "'"; other texts stay. */
export function spreadsheetSafe(text: string): string {
  return /^[=+\-@\t\r]/.test(text) ? "'" + text : text;
}

/** A cell's text: texts made spreadsheet-safe, numbers as they are, null and undefined empty. */
function cellText(value: unknown): string {
  if (value === null || value === undefined) return '';
  return typeof value === 'string' ? spreadsheetSafe(value) : String(value);
}

/** One CSV cell: always quoted, inner quotes doubled, null and undefined empty. */
export function csvCell(value: unknown): string {
  return '"' + cellText(value).replace(/"/g, '""') + '"';
}

/** One CSV cell quoted only when it holds a comma, a double quote or a line break. */
export function csvCellWhenNeeded(value: unknown): string {
  const text = cellText(value);
  return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

export function csvText(headers: readonly unknown[], rows: readonly (readonly unknown[])[]): string {
  return [headers, ...rows].map((line) => line.map(csvCell).join(',')).join('\n');
}

/**
 * CSV lines as RFC 4180 has them: a field is quoted only when it holds a comma, a double
 * quote or a line break (inner quotes doubled), lines end in a line feed. A text field that
 * begins with "=", "+", "-", "@", a tab or a carriage return gets a leading "'", so that no
 * spreadsheet reads it as a formula; numbers stay as they are.
 */
export function rfcCsvText(lines: readonly (readonly unknown[])[]): string {
  return lines.map((line) => line.map(csvCellWhenNeeded).join(',')).join('\n');
}

/** Hands `text` to the shell's download handling as the file `filename`; throws when it cannot. */
export function downloadText(filename: string, text: string, type: string): void {
  downloadBlob(filename, new Blob([text], { type }));
}

/** Hands a file's bytes to the shell's download handling as the file `filename`. */
export function downloadBlob(filename: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

export function downloadCsv(filename: string, headers: readonly unknown[], rows: readonly (readonly unknown[])[]): CsvResult {
  if (headers.length === 0) return { success: false, error: 'CSV headers are required' };
  if (rows.length === 0) return { success: false, error: 'No rows to export' };
  try {
    downloadText(filename, csvText(headers, rows), 'text/csv;charset=utf-8');
    return { success: true, filename, rowCount: rows.length };
  } catch (e) {
    const message = e instanceof Error && e.message ? e.message : 'CSV export failed';
    return { success: false, error: message };
  }
}

export function formatCurrency(amount: unknown, currency = 'USD', options: { magnitude?: boolean } = {}): string {
  let n = typeof amount === 'string' ? Number.parseFloat(amount) : Number(amount);
  if (!Number.isFinite(n) || Object.is(n, -0)) n = 0;
  if (options.magnitude !== false) n = Math.abs(n);
  if (Object.is(n, -0)) n = 0;
  try {
    return new Intl.NumberFormat('en-US', {
      style: 'currency',
      currency,
      minimumFractionDigits: 2,
      maximumFractionDigits: 2,
    }).format(n);
  } catch {
    return `${currency} ${n.toFixed(2)}`;
  }
}

export const formatUsdAmount = (amount: unknown) => formatCurrency(amount, 'USD');
export const formatUsdSignedAmount = (amount: unknown) => formatCurrency(amount, 'USD', { magnitude: false });

type Rec = Record<string, unknown>;

function usable(v: unknown): string | undefined {
  if (typeof v !== 'string') return undefined;
  const t = v.trim();
  return t === '' || t === 'undefined' ? undefined : t;
}

function firstUsable(...values: unknown[]): string | undefined {
  for (const v of values) {
    const t = usable(v);
    if (t !== undefined) return t;
  }
  return undefined;
}

function metadataOf(record: Rec): Rec {
  for (const key of ['metadata', 'public_metadata', 'publicMetadata']) {
    const m = record[key];
    if (m !== undefined && m !== null) return typeof m === 'object' ? (m as Rec) : {};
  }
  return {};
}

function firstEmail(record: Rec): unknown {
  const list = record.emailAddresses;
  if (!Array.isArray(list) || list.length === 0) return undefined;
  const first = list[0];
  return first && typeof first === 'object' ? (first as Rec).emailAddress : undefined;
}

export function memberDisplayName(record: unknown): string {
  const r = (record && typeof record === 'object' ? record : {}) as Rec;
  const meta = metadataOf(r);
  const full = firstUsable(r.fullName);
  if (full) return full;
  const first = firstUsable(r.firstName, meta.firstName);
  const last = firstUsable(r.lastName, meta.lastName);
  if (first && last) return `${first} ${last}`;
  if (first || last) return (first ?? last) as string;
  const username = firstUsable(r.username, meta.username);
  if (username) return username;
  const email = firstUsable(r.email, firstEmail(r), meta.email);
  if (email) {
    const at = email.indexOf('@');
    return at >= 0 ? email.slice(0, at) : email;
  }
  return 'Unknown User';
}

export function memberInitial(record: unknown): string {
  const name = memberDisplayName(record);
  const first = Array.from(name)[0];
  return first ? first.toUpperCase() : 'U';
}

/** A date field's default: the machine's local date as year-month-day. */
export function localDate(now: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}
