// Invoices, payments, expenses, budgets, cashier transactions, finance
// settings and reports, and the shared currency tables.
import {
  deleteOutcome,
  domainClient,
  isoDate,
  isoRange,
  opt,
  partArgs,
  type ActionResult,
  type DateRange,
  type Doc,
  type ListPart,
  type ListWindow,
} from './core';

const call = domainClient('finance');
const currencies = domainClient('currencies');

type List = ActionResult<Doc[]>;
type One = ActionResult<Doc>;

export const currenciesGetAllCurrencies = () => currencies<List>('currencies_get_all_currencies_cmd', {});

export const currenciesGetUsdExchangeRates = () =>
  currencies<ActionResult<{ rates: Record<string, number>; lastUpdated?: string }>>(
    'currencies_get_usd_exchange_rates_cmd',
    {},
  );

export const financeCreateInvoice = (data: Doc) => call<One>('finance_create_invoice_cmd', { data });
export const financeCreatePayment = (data: Doc) => call<One>('finance_create_payment_cmd', { data });
export const financeCreateExpense = (data: Doc) => call<One>('finance_create_expense_cmd', { data });
export const financeCreateCashierTransaction = (data: Doc) =>
  call<One>('finance_create_cashier_transaction_cmd', { data });
export const financeCreateBudget = (data: Doc) => call<One>('finance_create_budget_cmd', { data });

export const financeGetInvoicesByOrg = (orgId: string | null, range?: DateRange | null) =>
  call<List>('finance_get_invoices_by_org_cmd', { orgId, range: isoRange(range) });

/**
 * The Expenses tab's and the reports' filters, each exact: `from` and `to` bound the expense's
 * date, `recordedFrom` and `recordedTo` when it was recorded (else its date), as ISO instants;
 * the search looks in the description and the category.
 */
export interface ExpenseWindowFilters {
  search?: string;
  category?: string;
  status?: string;
  from?: string;
  to?: string;
  recordedFrom?: string;
  recordedTo?: string;
}

/** Over every expense that passes the filters. */
export interface ExpenseWindowFigures {
  count: number;
  total: number;
  approved: number;
  approvedCount: number;
  pending: number;
  pendingCount: number;
  rejected: number;
  byCategory: [string, number][];
}

export type ExpenseWindow = ListWindow & { figures: ExpenseWindowFigures };

/** What a list of expenses in parts asks for: its filters, its order (the newest date first unless given) and how many. */
export interface ExpensePart {
  filters: ExpenseWindowFilters;
  sort?: 'date' | 'category' | 'amount';
  direction?: 'asc' | 'desc';
  limit: number;
}

/**
 * With a status and a limit: the newest expenses of the status (compared without regard to
 * case), and how many there are. With filters: the first `limit` of the expenses that pass them,
 * in the order asked for, and the figures over all of them.
 */
export function financeGetExpensesByOrg(orgId: string | null, range?: DateRange | null): Promise<List>;
export function financeGetExpensesByOrg(
  orgId: string | null,
  range: DateRange | null | undefined,
  part: { status: string; limit: number },
): Promise<ActionResult<ListWindow>>;
export function financeGetExpensesByOrg(orgId: string | null, range: DateRange | null | undefined, part: ExpensePart): Promise<ActionResult<ExpenseWindow>>;
export function financeGetExpensesByOrg(orgId: string | null, range?: DateRange | null, part?: { status: string; limit: number } | ExpensePart) {
  return call('finance_get_expenses_by_org_cmd', { orgId, range: isoRange(range), ...(part ?? {}) });
}

export const financeUpdateInvoice = (invoiceId: string, data: Doc) =>
  call<One>('finance_update_invoice_cmd', { invoiceId, data });
export const financeUpdateExpense = (expenseId: string, data: Doc) =>
  call<One>('finance_update_expense_cmd', { expenseId, data });
export const financeUpdateBudget = (budgetId: string, data: Doc) =>
  call<One>('finance_update_budget_cmd', { budgetId, data });

export const financeDeleteBudget = async (budgetId: string) =>
  deleteOutcome(await call<ActionResult<boolean>>('finance_delete_budget_cmd', { budgetId }), 'Failed to delete budget');

/** The Payments tab's figures and charts, over every payment of the organisation. */
export interface PaymentWindowFigures {
  /** The currency every figure is in: the reporting currency. */
  currency?: string;
  totalPaid: number;
  count: number;
  pending: number;
  pendingCount: number;
  thisMonth: number;
  failed: number;
  byMethod: [string, number][];
  trend: { month: string; total: number }[];
}

export type PaymentWindow = ListWindow & { figures: PaymentWindowFigures };

/** With a part: the newest payments of the status and method that hold the search, and the figures over every payment. */
export function financeGetPaymentsByOrg(orgId?: string | null): Promise<List>;
export function financeGetPaymentsByOrg(
  orgId: string | null | undefined,
  part: ListPart & { filters?: { status?: string; method?: string } },
): Promise<ActionResult<PaymentWindow>>;
export function financeGetPaymentsByOrg(orgId?: string | null, part?: ListPart & { filters?: { status?: string; method?: string } }) {
  const args = part ? { filters: opt(part.filters), ...partArgs(part) } : {};
  return call('finance_get_payments_by_org_cmd', { orgId: opt(orgId), ...args });
}
/** The Receivables tab's figures and charts, over every row of its list. */
export interface ReceivableWindowFigures {
  total: number;
  totalCount: number;
  overdue: number;
  overdueCount: number;
  thisMonth: number;
  paid: number;
  paidCount: number;
  byStatus: [string, number][];
  trend: { month: string; total: number }[];
}

/** The first rows that pass the status and the search, how many did and of what, and the figures over every row. */
export type ReceivableWindow = ListWindow & { found: { collections: number; schoolFees: number }; figures: ReceivableWindowFigures };

/** The organisation's invoices, its students' term fees and the money collected, as the Receivables tab lists them. */
export const financeGetReceivables = (orgId: string | null, part: ListPart & { filters?: { status?: string } }) =>
  call<ActionResult<ReceivableWindow>>('finance_get_receivables_cmd', { orgId, filters: opt(part.filters), ...partArgs(part) });

/** School fee totals by fee type, in the reporting currency. */
export interface SchoolFeeTotalsFigures {
  total: number;
  tuition: number;
  transport: number;
  uniform: number;
  other: number;
  count: number;
}

export interface SchoolCollectionFigures {
  currency: string;
  allTime: SchoolFeeTotalsFigures;
  /** With a period: the totals of those in it. */
  period?: SchoolFeeTotalsFigures;
  trend: { month: string; tuition: number; transport: number; uniform: number; total: number }[];
}

export type SchoolCollectionWindow = ListWindow & { figures: SchoolCollectionFigures };

/** A period of the school fee views: "month" or "year" between the instants, or "term" (the default term of now). */
export interface SchoolPeriod {
  kind: 'month' | 'year' | 'term';
  from?: string;
  to?: string;
}

/** The newest school payments at the till of the fee type, the search and the period, and the totals and trend over every one. */
export const financeGetSchoolCollections = (orgId: string | null, part: ListPart & { filters?: { kind?: string }; period?: SchoolPeriod }) =>
  call<ActionResult<SchoolCollectionWindow>>('finance_get_school_collections_cmd', {
    orgId,
    filters: opt(part.filters),
    period: opt(part.period),
    ...partArgs(part),
  });

/** The cash office's own filters: each exact; the dates as ISO instants or calendar days (UTC). */
export interface CashierPageFilters {
  type?: string;
  accountCategoryId?: string;
  paymentTypeId?: string;
  startDate?: string;
  endDate?: string;
}

/** The till's figures over every transaction that passes, in `currency` (the reporting currency). */
export interface CashierWindowFigures {
  currency: string;
  moneyIn: number;
  moneyOut: number;
  net: number;
  count: number;
  average: number;
  byCategory: [string, number][];
  byPaymentType: [string, number][];
}

export type CashierWindow = ListWindow & { figures: CashierWindowFigures };

/** With a part: the newest transactions that pass the filters and the search, and the figures over all of them. */
export function financeGetCashierTransactions(orgId?: string | null): Promise<List>;
export function financeGetCashierTransactions(
  orgId: string | null | undefined,
  part: ListPart & { filters?: CashierPageFilters },
): Promise<ActionResult<CashierWindow>>;
export function financeGetCashierTransactions(orgId?: string | null, part?: ListPart & { filters?: CashierPageFilters }) {
  const args = part ? { filters: opt(part.filters), ...partArgs(part) } : {};
  return call('finance_get_cashier_transactions_cmd', { orgId: opt(orgId), ...args });
}
export const financeGetBudgetsByOrg = (orgId?: string | null) =>
  call<List>('finance_get_budgets_by_org_cmd', { orgId: opt(orgId) });
export const financeGetBudgetVariance = (orgId?: string | null) =>
  call<List>('finance_get_budget_variance_cmd', { orgId: opt(orgId) });
export const financeGetFinanceSettings = (orgId?: string | null) =>
  call<One>('finance_get_finance_settings_cmd', { orgId: opt(orgId) });

export const financeUpdateFinanceSettings = (orgId: string | null, settings: Doc) =>
  call<ActionResult<boolean>>('finance_update_finance_settings_cmd', { orgId, settings });

export interface CashierFilters {
  orgId?: string | null;
  cashierId?: string | null;
  startDate?: string | null;
  endDate?: string | null;
  limit?: number | null;
}

export const financeGetCashierTransactionsFiltered = (filters?: CashierFilters | null) =>
  call<List>('finance_get_cashier_transactions_filtered_cmd', { filters: opt(filters) });

export const financeUpdateBudgetStatus = (input: { budgetId: string; status: string; approvedBy?: string | null }) =>
  call<One>('finance_update_budget_status_cmd', {
    input: { budgetId: input.budgetId, status: input.status, approvedBy: opt(input.approvedBy) },
  });

export const financeGetBudgetAnalytics = (input: { orgId?: string | null; period?: string | null } = {}) =>
  call<One>('finance_get_budget_analytics_cmd', { input: { orgId: opt(input.orgId), period: opt(input.period) } });

export function financeGetFinancialSummary(input: { orgId?: string | null; startDate?: Date | null; endDate?: Date | null } = {}) {
  const shaped: { orgId: string | null; startDate?: string; endDate?: string } = { orgId: opt(input.orgId) };
  const start = isoDate(input.startDate);
  const end = isoDate(input.endDate);
  if (start !== undefined) shaped.startDate = start;
  if (end !== undefined) shaped.endDate = end;
  return call<One>('finance_get_financial_summary_cmd', { input: shaped });
}

export const financeGetFinanceMonthlyTrends = (input: { orgId?: string | null; months?: number | null } = {}) =>
  call<List>('finance_get_finance_monthly_trends_cmd', {
    input: { orgId: opt(input.orgId), months: input.months ?? 6 },
  });
