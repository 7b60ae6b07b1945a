// What the parts of the cash office share: texts of a transaction and its type's colour.
import { TX_TYPES } from '@/lib/finance/cashier';

export const text = (v: unknown): string => (typeof v === 'string' ? v : '');
export const colorOf = (type: unknown) => TX_TYPES.find((t) => t.value === type)?.color ?? 'default';
