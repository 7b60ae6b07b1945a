'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import { useCurrency } from '@/components/finance/CurrencyProvider';
import { financeGetSchoolCollections, schoolGetStudentsWithBalances, type DebtorFigures, type Doc, type SchoolFeeTotalsFigures } from '@/lib/api';
import { rateToUsdOf } from '@/lib/finance/currency';
import { NO_SCHOOL_FIGURES, schoolFigures, type SchoolFigures } from '@/lib/finance/frame';
import { signedAmount } from '@/lib/school/payment-rules';
import { text } from '@/lib/records/common';

// A school payment's amount, signed and, when taken in another currency, brought into the
// reporting currency; and a sum shown in it.
export function useReportingMoney() {
  const currency = useCurrency();
  const amountOf = useCallback(
    (tx: Doc) =>
      currency.convertForDisplay(signedAmount(tx), text(tx.currency) || undefined, currency.reportingCurrency, rateToUsdOf(tx)),
    [currency],
  );
  const money = useCallback((n: number) => currency.formatMoney(n, { currency: currency.reportingCurrency }), [currency]);
  return { amountOf, money };
}

// The school view's header figures, loaded while `active` (the view is shown) and again when the
// organisation changes meanwhile: this term's totals of the school payments and the students'
// figures (no rows of either); a failed read counts as no records.
export function useSchoolFigures(orgId: string | null, active: boolean): SchoolFigures {
  const [loaded, setLoaded] = useState<{ term: SchoolFeeTotalsFigures | null; owed: DebtorFigures | null } | null>(null);
  useEffect(() => {
    if (!active || !orgId) return;
    let live = true;
    void Promise.all([
      financeGetSchoolCollections(orgId, { limit: 0, period: { kind: 'term' } }).catch(() => null),
      schoolGetStudentsWithBalances({ orgId }, { limit: 0 }).catch(() => null),
    ]).then(([collections, students]) => {
      if (live)
        setLoaded({
          term: (collections?.success && collections.data?.figures.period) || null,
          owed: (students?.success && students.data?.figures) || null,
        });
    });
    return () => {
      live = false;
    };
  }, [orgId, active]);
  return useMemo(() => (loaded ? schoolFigures(loaded.term, loaded.owed) : NO_SCHOOL_FIGURES), [loaded]);
}
