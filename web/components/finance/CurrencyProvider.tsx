'use client';

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import Box from '@mui/material/Box';
import { currenciesGetAllCurrencies, currenciesGetUsdExchangeRates, financeGetFinanceSettings } from '@/lib/api';
import {
  convertForDisplay,
  currencyStateFrom,
  formatMoney,
  INITIAL_CURRENCY_STATE,
  type CurrencyState,
} from '@/lib/finance/currency';

export interface CurrencyContextValue extends CurrencyState {
  loading: boolean;
  refresh: () => Promise<void>;
  formatMoney: (value: unknown, options?: Parameters<typeof formatMoney>[1]) => string;
  /** `rateToUsd`: the record's own rate, used before the rate table. */
  convertForDisplay: (amount: number, from?: string, to?: string, rateToUsd?: number) => number;
  formatConverted: (amount: number, from?: string, to?: string, rateToUsd?: number) => string;
}

function contextValue(state: CurrencyState, loading: boolean, refresh: () => Promise<void>): CurrencyContextValue {
  const convert = (amount: number, from?: string, to?: string, rateToUsd?: number) =>
    convertForDisplay(amount, from, to, state, rateToUsd);
  return {
    ...state,
    loading,
    refresh,
    formatMoney: (value, options) => formatMoney(value, options, state),
    convertForDisplay: convert,
    formatConverted: (amount, from, to, rateToUsd) =>
      formatMoney(convert(amount, from, to, rateToUsd), { currency: to ?? state.reportingCurrency }, state),
  };
}

// Outside any provider: US dollars, nothing converted.
const OUTSIDE = contextValue(INITIAL_CURRENCY_STATE, false, async () => {});
const CurrencyContext = createContext<CurrencyContextValue>(OUTSIDE);

export const useCurrency = (): CurrencyContextValue => useContext(CurrencyContext);

// The organisation's currencies for every page of the signed-in frame: its settings, the
// installation's rate table and catalogue, loaded when the organisation is known and again
// on refresh.
export function CurrencyProvider({ companyId, children }: { companyId: string | null | undefined; children: ReactNode }) {
  const [state, setState] = useState<CurrencyState>(INITIAL_CURRENCY_STATE);
  const [loading, setLoading] = useState(true);

  const refresh = useCallback(async () => {
    if (!companyId) {
      setLoading(false);
      return;
    }
    setLoading(true);
    try {
      const [settings, rates, currencies] = await Promise.all([
        financeGetFinanceSettings(companyId),
        currenciesGetUsdExchangeRates(),
        currenciesGetAllCurrencies(),
      ]);
      setState((before) => currencyStateFrom(settings, rates, currencies, before));
    } catch (e) {
      console.error('Failed to load org currency settings:', e);
    } finally {
      setLoading(false);
    }
  }, [companyId]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const value = useMemo(() => contextValue(state, loading, refresh), [state, loading, refresh]);
  return (
    <CurrencyContext.Provider value={value}>
      {/* The codes in force, for whoever inspects the page; no box of its own in the layout. */}
      <Box sx={{ display: 'contents' }} data-currency-default={state.defaultCurrency} data-currency-reporting={state.reportingCurrency}>
        {children}
      </Box>
    </CurrencyContext.Provider>
  );
}
