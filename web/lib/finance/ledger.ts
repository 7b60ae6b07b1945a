// The general ledger views' logic: the statement lines shown, the journal's open block, the
// reconciliation's counts and the ledger settings as the form edits them.

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Rec) : {});
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.map(rec) : []);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
export const figure = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export const INCOME_LINES_SHOWN = 16;

export function incomeStatementView(statements: unknown) {
  const income = rec(rec(statements).incomeStatement);
  const balance = rec(rec(statements).balanceSheet);
  return {
    lines: list(income.lines).slice(0, INCOME_LINES_SHOWN),
    netIncome: figure(income.netIncome),
    assets: figure(balance.assets),
    liabilities: figure(balance.liabilities),
    equity: figure(balance.equity),
  };
}

/** A journal block's identity: its `_id`, else its source reference. */
export const entryKey = (entry: Rec): string => text(entry._id) || text(entry.sourceRef);

/** Opening a block closes any other; clicking the open one closes it. */
export const toggleEntry = (open: string | null, key: string): string | null => (open === key ? null : key);

/** A debit or credit cell: "—" for zero or none. */
export function amountCell(v: unknown, format: (n: number) => string): string {
  const n = figure(v);
  return n === 0 ? '\u2014' : format(n);
}

export const lineAccount = (line: Rec): string => `${text(line.accountCode)} \u2014 ${text(line.accountName)}`;

/** The date a block shows: when it was posted, else its date. */
export function entryDate(entry: Rec): string {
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
  const d = rec(data);
  return {
    basis: text(d.basis) || 'hybrid',
    autoPostFromOps: d.autoPostFromOps !== false,
    cashOpeningBalance: String(figure(d.cashOpeningBalance)),
    bankOpeningBalance: String(figure(d.bankOpeningBalance)),
  };
}

export const ledgerSettingsPatch = (f: LedgerSettingsForm) => ({
  basis: f.basis,
  autoPostFromOps: f.autoPostFromOps,
  cashOpeningBalance: countedAmount(f.cashOpeningBalance),
  bankOpeningBalance: countedAmount(f.bankOpeningBalance),
});
