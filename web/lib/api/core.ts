// What every domain client shares: the desktop-shell guard, the answer
// envelope, and the shaping of optional arguments and dates. Pages never build
// command calls themselves; they import one function per command.
import { DESKTOP_REQUIRED, invoke, type CommandArgs } from '@/lib/bridge';
import type { Doc } from '@/lib/records/common';

export { hasShellBridge } from '@/lib/bridge';
/** A stored record as the native side answers it. */
export type { Doc };

/** The answer of most commands. */
export interface ActionResult<T = unknown> {
  success: boolean;
  data?: T;
  error?: string;
}

export type ListResult<T = Doc> = ActionResult<T[]>;

/** A long list asked for in parts: the page's search, and how many of its newest records it shows. */
export interface ListPart {
  search?: string;
  limit: number;
}

/** The newest part of a long list, and how many records passed the page's filters and search. */
export interface ListWindow<T = Doc> {
  rows: T[];
  total: number;
}

/** The arguments of a part: the trimmed search (null when empty) and the limit. */
export const partArgs = (part: ListPart) => ({ search: trimmedOrNull(part.search), limit: part.limit });

/** The interface is built for the desktop shell only. */
export function isDesktopShell(): boolean {
  return true;
}

export async function withDesktopShell<T>(call: () => Promise<T>): Promise<T> {
  if (!isDesktopShell()) throw new Error(DESKTOP_REQUIRED);
  return call();
}

const SHELL_NAME = 'Quorin Zelk';

/** The refusal of a domain's raw functions outside the shell. */
export function shellRequiredText(domain: string): string {
  if (domain === 'developer') return 'Developer settings require the desktop shell';
  if (domain === 'auth') return `${SHELL_NAME} auth requires the desktop shell`;
  return `${SHELL_NAME} ${domain} API requires the desktop shell`;
}

export type Caller = <T = unknown>(name: string, args?: CommandArgs) => Promise<T>;

/**
 * The command caller of one domain: every call passes the shell guard and
 * rejects with the command's plain error text.
 */
export function domainClient(domain: string): Caller {
  const raw = <T>(name: string, args: CommandArgs) => {
    if (!isDesktopShell()) throw new Error(shellRequiredText(domain));
    return invoke<T>(name, args);
  };
  return <T>(name: string, args: CommandArgs = {}) => withDesktopShell(() => raw<T>(name, args));
}

/** An optional argument: always sent, null when the page gives none. */
export function opt<T>(value: T | null | undefined): T | null {
  return value === undefined ? null : value;
}

/** A date object as ISO-8601 text; anything else has no text. */
export function isoDate(value: unknown): string | undefined {
  return value instanceof Date && !Number.isNaN(value.getTime()) ? value.toISOString() : undefined;
}

export interface DateRange {
  startDate?: Date | null;
  endDate?: Date | null;
}

/** A date range with the bounds that are dates, or null without a range. */
export function isoRange(range: DateRange | null | undefined): { startDate?: string; endDate?: string } | null {
  if (range === null || range === undefined) return null;
  const out: { startDate?: string; endDate?: string } = {};
  const start = isoDate(range.startDate);
  const end = isoDate(range.endDate);
  if (start !== undefined) out.startDate = start;
  if (end !== undefined) out.endDate = end;
  return out;
}

/** A trimmed text, or null when nothing is left. */
export function trimmedOrNull(value: string | null | undefined): string | null {
  const t = (value ?? '').trim();
  return t === '' ? null : t;
}

/** A delete whose answer carries a true `data`: success alone, or the failure with its text. */
export function deleteOutcome(answer: ActionResult<unknown> | null | undefined, fallback: string): ActionResult<never> {
  if (answer && answer.success && answer.data === true) return { success: true };
  return { success: false, error: answer?.error || fallback };
}
