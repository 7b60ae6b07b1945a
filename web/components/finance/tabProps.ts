import type { LedgerData } from './useLedgerData';

/** What the finance frame hands every tab. */
export interface FinanceTabProps {
  orgId: string | null;
  ledger: LedgerData;
}
