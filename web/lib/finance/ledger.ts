// The general ledger views' logic: the statement lines shown, the journal's open block, the
// reconciliation's counts and the ledger settings as the form edits them.
import { formatCurrency, formatUsdAmount } from '@/lib/page-utils';
import { doc, docs, num, text, type Doc } from '@/lib/records/common';


export const INCOME_LINES_SHOWN = 16;

export function incomeStatementView(statements: unknown) {
  const income = doc(doc(statements).incomeStatement);
  const balance = doc(doc(statements).balanceSheet);
  return {
    lines: docs(income.lines).slice(0, INCOME_LINES_SHOWN),
    netIncome: num(income.netIncome),
    assets: num(balance.assets),
    liabilities: num(balance.liabilities),
    equity: num(balance.equity),
  };
}

/** A journal block's identity: its `_id`, else its source reference. */
export const entryKey = (entry: Doc): string => text(entry._id) || text(entry.sourceRef);

/** Opening a block closes any other; clicking the open one closes it. */
export const toggleEntry = (open: string | null, key: string): string | null => (open === key ? null : key);

/** A debit or credit cell: "—" for zero or none. */
export function amountCell(v: unknown, format: (n: number) => string): string {
  const n = num(v);
  return n === 0 ? '\u2014' : format(n);
}

/**
 * The money format of an entry's lines: the books' (US dollar) format, or the entry's own
 * currency when it was kept in another than the reporting one (the ledger's totals convert it).
 */
export function entryMoney(entry: Doc, reportingCurrency: string): (n: number) => string {
  const code = text(entry.currency);
  if (code === '' || code.toUpperCase() === reportingCurrency.toUpperCase()) return (n) => formatUsdAmount(n);
  return (n) => formatCurrency(n, code);
}

export const lineAccount = (line: Doc): string => `${text(line.accountCode)} \u2014 ${text(line.accountName)}`;

/** The date a block shows: when it was posted, else its date. */
export function entryDate(entry: Doc): string {
  const when = text(entry.postedAt) || text(entry.date);
  const d = new Date(when);
  return when === '' || Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString();
}

/** A typed count as a number; an unreadable text counts 0. */
export function countedAmount(typed: string): number {
  const n = Number.parseFloat(typed);
  return Number.isFinite(n) ? n : 0;
}

/** Adjustments post only when both counted amounts are typed as finite numbers. */
export function canPostAdjustments(cash: string, bank: string): boolean {
  const typed = (t: string) => t.trim() !== '' && Number.isFinite(Number(t));
  return typed(cash) && typed(bank);
}

export interface LedgerSettingsForm {
  basis: string;
  autoPostFromOps: boolean;
  cashOpeningBalance: string;
  bankOpeningBalance: string;
}

export const DEFAULT_LEDGER_SETTINGS: LedgerSettingsForm = {
  basis: 'hybrid',
  autoPostFromOps: true,
  cashOpeningBalance: '0',
  bankOpeningBalance: '0',
};

export function ledgerSettingsForm(data: unknown): LedgerSettingsForm {
  const d = doc(data);
  return {
    basis: text(d.basis) || 'hybrid',
    autoPostFromOps: d.autoPostFromOps !== false,
    cashOpeningBalance: String(num(d.cashOpeningBalance)),
    bankOpeningBalance: String(num(d.bankOpeningBalance)),
  };
}

export const ledgerSettingsPatch = (f: LedgerSettingsForm) => ({
  basis: f.basis,
  autoPostFromOps: f.autoPostFromOps,
  cashOpeningBalance: countedAmount(f.cashOpeningBalance),
  bankOpeningBalance: countedAmount(f.bankOpeningBalance),
});
