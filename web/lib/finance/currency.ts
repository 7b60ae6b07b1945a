// Money for display in the organisation's currencies: the currency context's values, its
// formatter and its conversion through the US dollar, and how the three answers of its load
// become those values.
import { formatCurrency, type MoneyOptions } from '@/lib/page-utils';
import { settingsFromAnswer } from './settings';

export interface CurrencyEntry {
  code: string;
  symbol: string;
  decimals: number;
}

/** Units of each currency per one US dollar. */
export type RateTable = Record<string, number>;

export const BUILTIN_CURRENCIES: readonly CurrencyEntry[] = [
  { code: 'USD', symbol: '$', decimals: 2 },
  { code: 'EUR', symbol: '\u20ac', decimals: 2 },
  { code: 'GBP', symbol: '\u00a3', decimals: 2 },
  { code: 'ZAR', symbol: 'R', decimals: 2 },
];

export interface CurrencyState {
  defaultCurrency: string;
  reportingCurrency: string;
  rates: RateTable;
  currencies: readonly CurrencyEntry[];
}

export const INITIAL_CURRENCY_STATE: CurrencyState = {
  defaultCurrency: 'USD',
  reportingCurrency: 'USD',
  rates: { USD: 1 },
  currencies: BUILTIN_CURRENCIES,
};

/** A number, or a text read as a decimal number; anything not finite is 0. */
export function moneyValue(value: unknown): number {
  const n = typeof value === 'string' ? Number.parseFloat(value) : typeof value === 'number' ? value : Number.NaN;
  return Number.isFinite(n) ? n : 0;
}

/** An amount in `options.currency` (default: the reporting currency), by the pages' one money format. */
export function formatMoney(
  value: unknown,
  options: { currency?: string } & Omit<MoneyOptions, 'symbol'> = {},
  state: Pick<CurrencyState, 'reportingCurrency' | 'currencies'> = INITIAL_CURRENCY_STATE,
): string {
  const { currency, ...rest } = options;
  const code = currency ?? state.reportingCurrency;
  const symbol = state.currencies.find((c) => c.code === code)?.symbol ?? code;
  return formatCurrency(moneyValue(value), code, { ...rest, symbol });
}

/**
 * The amount in `to`, through the US dollar: by the record's own `rateToUsd` (US dollars per
 * unit, stamped when the money was taken) when it has one, else by the rate table.
 */
export function convertForDisplay(
  amount: number,
  from: string | undefined,
  to: string | undefined,
  state: Pick<CurrencyState, 'defaultCurrency' | 'reportingCurrency' | 'rates'> = INITIAL_CURRENCY_STATE,
  rateToUsd?: number,
): number {
  const source = from ?? state.defaultCurrency;
  const target = to ?? state.reportingCurrency;
  if (source === target) return amount;
  const a = source.toUpperCase();
  const b = target.toUpperCase();
  if (a === b) return amount;
  const own = a !== 'USD' && typeof rateToUsd === 'number' && Number.isFinite(rateToUsd);
  const rateA = own ? 1 : (state.rates[a] ?? 0);
  const rateB = state.rates[b] ?? 0;
  if (!(rateA > 0) || !(rateB > 0)) return amount;
  const usd = a === 'USD' ? amount : own ? amount * (rateToUsd as number) : amount / rateA;
  return b === 'USD' ? usd : usd * rateB;
}

/** A stored record's `exchangeRateToUsd` when it is a finite number. */
export const rateToUsdOf = (doc: { exchangeRateToUsd?: unknown }): number | undefined =>
  typeof doc.exchangeRateToUsd === 'number' && Number.isFinite(doc.exchangeRateToUsd) ? doc.exchangeRateToUsd : undefined;

type Answer = { success?: boolean; data?: unknown; error?: string } | null | undefined;

/** The context's values after its load: each answer used only when it succeeded. */
export function currencyStateFrom(settingsAnswer: Answer, ratesAnswer: Answer, currenciesAnswer: Answer, before: CurrencyState): CurrencyState {
  const settings = settingsFromAnswer(settingsAnswer);
  const defaultCurrency = typeof settings.defaultCurrency === 'string' && settings.defaultCurrency ? settings.defaultCurrency : 'USD';
  const reportingCurrency =
    typeof settings.reportingCurrency === 'string' && settings.reportingCurrency ? settings.reportingCurrency : defaultCurrency;
  let rates = before.rates;
  const rateData = ratesAnswer?.success ? (ratesAnswer.data as { rates?: unknown } | undefined) : undefined;
  if (rateData?.rates && typeof rateData.rates === 'object') rates = rateData.rates as RateTable;
  let currencies = before.currencies;
  if (currenciesAnswer?.success && Array.isArray(currenciesAnswer.data)) {
    currencies = (currenciesAnswer.data as Record<string, unknown>[]).map((c) => ({
      code: typeof c.code === 'string' ? c.code : 'USD',
      symbol: typeof c.symbol === 'string' ? c.symbol : '$',
      decimals: typeof c.decimals === 'number' ? c.decimals : 2,
    }));
  }
  return { defaultCurrency, reportingCurrency, rates, currencies };
}
