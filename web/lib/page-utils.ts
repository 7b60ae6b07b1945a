// Small helpers several pages share: a text or CSV download, US-dollar amounts and the
// display name of a member or user record.
import type { Doc } from '@/lib/records/common';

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

export interface MoneyOptions {
  /** The amount without its sign, where the page draws the sign itself (a "−" for money out). */
  magnitude?: boolean;
  /** Whole units, without cents. */
  whole?: boolean;
  /** The short form of a chart's axis: $40K, $1.2M. */
  compact?: boolean;
  /** The sign to write for a code the formatter spells out (the currency catalogue's). */
  symbol?: string;
}

/** A number, or a text read as a decimal number; anything else, or not finite, is 0. */
function amountOf(amount: unknown): number {
  const n = typeof amount === 'string' ? Number.parseFloat(amount) : Number(amount);
  return Number.isFinite(n) && !Object.is(n, -0) ? n : 0;
}

/**
 * The one money format of the pages: "en-US", the currency's sign, grouped digits, two decimals
 * unless `whole` or `compact`; a negative amount keeps its minus ("-$135.50") unless the page
 * asks for the magnitude.
 */
export function formatCurrency(amount: unknown, currency = 'USD', options: MoneyOptions = {}): string {
  let n = amountOf(amount);
  if (options.magnitude) n = Math.abs(n);
  if (!options.compact) {
    // Rounded to what is shown, halves away from zero, so that nothing reads "-$0.00".
    const unit = options.whole ? 1 : 100;
    n = (Math.sign(n) * Math.round(Math.abs(n) * unit)) / unit;
  }
  if (Object.is(n, -0)) n = 0;
  const digits: Intl.NumberFormatOptions = options.compact
    ? { notation: 'compact', minimumFractionDigits: 0, maximumFractionDigits: 1 }
    : { minimumFractionDigits: options.whole ? 0 : 2, maximumFractionDigits: options.whole ? 0 : 2 };
  try {
    const text = numberFormat({ style: 'currency', currency, ...digits }).format(n);
    if (options.symbol === undefined || !text.includes(currency.toUpperCase())) return text;
  } catch {
    if (options.symbol === undefined) return `${currency} ${n.toFixed(2)}`;
  }
  // A code without a sign of its own: the catalogue's, before the grouped digits.
  const number = numberFormat(digits).format(Math.abs(n));
  return `${n < 0 ? '-' : ''}${options.symbol}${number}`;
}

// Making an "en-US" formatter costs 0.15-0.3 ms in the web view, more than drawing the table row
// it is for: one is made for each set of options and kept.
const NUMBER_FORMATS = new Map<string, Intl.NumberFormat>();
const DATE_FORMATS = new Map<string, Intl.DateTimeFormat>();

function numberFormat(options: Intl.NumberFormatOptions): Intl.NumberFormat {
  const key = JSON.stringify(options);
  let format = NUMBER_FORMATS.get(key);
  if (!format) NUMBER_FORMATS.set(key, (format = new Intl.NumberFormat('en-US', options)));
  return format;
}

/** `at` in "en-US" with these fields, as `at.toLocaleString('en-US', fields)` writes it; `at` is a valid date. */
export function formatDateFields(at: Date, fields: Intl.DateTimeFormatOptions): string {
  const key = JSON.stringify(fields);
  let format = DATE_FORMATS.get(key);
  if (!format) DATE_FORMATS.set(key, (format = new Intl.DateTimeFormat('en-US', fields)));
  return format.format(at);
}

export const formatUsdAmount = (amount: unknown, options: MoneyOptions = {}) => formatCurrency(amount, 'USD', options);

const COUNT = new Intl.NumberFormat('en-US', { maximumFractionDigits: 3 });

/** A chart's money axis: the short form fits its ticks ("$400K", "-$1.3M") where "$400,000.00" is cut off. */
export const MONEY_AXIS = { valueFormatter: (v: number | null) => formatUsdAmount(v ?? 0, { compact: true }), width: 64 } as const;

/** A count as the pages write it: grouped digits ("20,000"); anything not finite is 0. */
export const formatCount = (n: unknown): string => COUNT.format(amountOf(n));

/**
 * A chart's count axis: whole steps written as counts, from 0 and at least to 1, so that a
 * series of zeros (a new school) has a baseline and labels rather than one tick of no height,
 * which the default format writes with a tail of decimals that the axis cuts off.
 */
export const COUNT_AXIS = {
  tickMinStep: 1,
  valueFormatter: (v: number | null) => formatCount(v ?? 0),
  domainLimit: (min: { valueOf(): number }, max: { valueOf(): number }) => ({ min: Math.min(0, +min), max: Math.max(1, +max) }),
};

/** A count with its noun: "1 payment", "20,000 payments". */
export const countOf = (n: number, singular: string, plural = `${singular}s`): string =>
  `${formatCount(n)} ${n === 1 ? singular : plural}`;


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

function metadataOf(record: Doc): Doc {
  for (const key of ['metadata', 'public_metadata', 'publicMetadata']) {
    const m = record[key];
    if (m !== undefined && m !== null) return typeof m === 'object' ? (m as Doc) : {};
  }
  return {};
}

function firstEmail(record: Doc): unknown {
  const list = record.emailAddresses;
  if (!Array.isArray(list) || list.length === 0) return undefined;
  const first = list[0];
  return first && typeof first === 'object' ? (first as Doc).emailAddress : undefined;
}

export function memberDisplayName(record: unknown): string {
  const r = (record && typeof record === 'object' ? record : {}) as Doc;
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
