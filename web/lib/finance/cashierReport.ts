// The Reports tab's cashier report: the organisation's newest transactions (kept by the reports'
// own range rule, keepInRange), their sums by cashier, payment type and category (each amount in
// the reporting currency before it is added), and the rows of its table.
import { isMoneyOut } from './cashier';
import { rateToUsdOf } from './currency';
import { num, text, type Doc } from '@/lib/records/common';
import { formatDateFields } from '@/lib/page-utils';

/** How many transactions the report reads, newest first. */
export const CASHIER_REPORT_LIMIT = 2000;
/** How many of the kept transactions the table shows. */
export const CASHIER_TABLE_ROWS = 100;

const createdMs = (tx: Doc): number => {
  const t = Date.parse(text(tx.createdAt));
  return Number.isFinite(t) ? t : -Infinity;
};

/** The newest `limit` transactions, newest first (an undated one counts as the oldest). */
export function newestTransactions(txs: readonly Doc[], limit = CASHIER_REPORT_LIMIT): Doc[] {
  return [...txs].sort((a, b) => createdMs(b) - createdMs(a)).slice(0, limit);
}

export interface CashierTotal {
  count: number;
  total: number;
}

export interface CashierReport {
  moneyIn: number;
  refunds: number;
  net: number;
  count: number;
  byCashier: Map<string, CashierTotal>;
  /** Signed sums, largest first. */
  byPaymentType: [string, number][];
  byCategory: [string, number][];
}

const largestFirst = (sums: Map<string, number>): [string, number][] => [...sums.entries()].sort((a, b) => b[1] - a[1]);

/** The report's sums; `inReporting` takes a transaction's amount into the currency they are shown in. */
export function cashierReport(
  txs: readonly Doc[],
  inReporting: (amount: number, currency?: string, rateToUsd?: number) => number,
): CashierReport {
  let moneyIn = 0;
  let refunds = 0;
  const byCashier = new Map<string, CashierTotal>();
  const byPaymentType = new Map<string, number>();
  const byCategory = new Map<string, number>();
  for (const tx of txs) {
    const a = inReporting(num(tx.amount), text(tx.currency) || undefined, rateToUsdOf(tx));
    const key = text(tx.cashierId) || 'unknown';
    const cashier = byCashier.get(key) ?? { count: 0, total: 0 };
    cashier.count += 1;
    if (tx.type === 'sale' || tx.type === 'deposit') {
      moneyIn += a;
      cashier.total += a;
    } else if (isMoneyOut(tx.type)) {
      refunds += a;
      cashier.total -= a;
    }
    byCashier.set(key, cashier);
    const signed = isMoneyOut(tx.type) ? -a : a;
    const type = text(tx.paymentType) || 'Other';
    const category = text(tx.accountCategory) || 'Other';
    byPaymentType.set(type, (byPaymentType.get(type) ?? 0) + signed);
    byCategory.set(category, (byCategory.get(category) ?? 0) + signed);
  }
  return {
    moneyIn,
    refunds,
    net: moneyIn - refunds,
    count: txs.length,
    byCashier,
    byPaymentType: largestFirst(byPaymentType),
    byCategory: largestFirst(byCategory),
  };
}

export interface CashierRow {
  key: string;
  date: string;
  type: string;
  paymentType: string;
  category: string;
  cashier: string;
  reference: string;
  /** The absolute amount in the transaction's own currency. */
  amount: number;
  currency: string;
}

const dateTime = (tx: Doc): string => {
  const t = Date.parse(text(tx.createdAt));
  return Number.isFinite(t)
    ? formatDateFields(new Date(t), { month: 'short', day: 'numeric', year: 'numeric', hour: '2-digit', minute: '2-digit' })
    : '';
};
const capitalised = (s: string): string => (s ? s[0].toUpperCase() + s.slice(1) : '');

/** The table's rows: the first hundred kept transactions. */
export function cashierRows(txs: readonly Doc[]): CashierRow[] {
  return txs.slice(0, CASHIER_TABLE_ROWS).map((tx, i) => {
    const cashierId = text(tx.cashierId);
    return {
      key: text(tx._id) || String(i),
      date: dateTime(tx),
      type: capitalised(text(tx.type)),
      paymentType: text(tx.paymentType),
      category: text(tx.accountCategory),
      cashier: cashierId ? cashierId.slice(-8) : '\u2014',
      reference: text(tx.reference) || text(tx.description) || '\u2014',
      amount: Math.abs(num(tx.amount)),
      currency: text(tx.currency),
    };
  });
}

/** The caption under the table, or null when every kept transaction is shown. */
export function cashierTableCaption(kept: number): string | null {
  if (kept === 0) return 'No cashier transactions in this period';
  if (kept > CASHIER_TABLE_ROWS) return `Showing first ${CASHIER_TABLE_ROWS} of ${kept} transactions`;
  return null;
}
