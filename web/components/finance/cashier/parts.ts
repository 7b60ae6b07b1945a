// What the parts of the cash office share: a transaction type's colour.
import { TX_TYPES } from '@/lib/finance/cashier';

export const colorOf = (type: unknown) => TX_TYPES.find((t) => t.value === type)?.color ?? 'default';
