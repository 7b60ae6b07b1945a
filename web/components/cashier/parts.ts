// What the parts of the cash office share: texts of a transaction and its type's colour.
import { TX_TYPES } from '@/lib/finance/cashier';

export const text = (v: unknown): string => (typeof v === 'string' ? v : '');
export const colorOf = (type: unknown) => TX_TYPES.find((t) => t.value === type)?.color ?? 'default';

/** `createdAt` as the table shows it: short month, day, hour and minute. */
export function whenText(iso: unknown): string {
  const at = Date.parse(text(iso));
  return Number.isFinite(at)
    ? new Date(at).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' })
    : '\u2014';
}
