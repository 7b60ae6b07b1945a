'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import { useCurrency } from '@/components/finance/CurrencyProvider';
import { financeGetCashierTransactionsFiltered, schoolGetStudentsWithBalances, type Doc } from '@/lib/api';
import { rateToUsdOf } from '@/lib/finance/currency';
import { NO_SCHOOL_FIGURES, schoolFigures, type SchoolFigures } from '@/lib/finance/frame';
import { isSchoolTransaction, normaliseTransaction, parseTransactionDate, signedAmount } from '@/lib/school/payment-rules';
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

export const byDateDesc = (a: Doc, b: Doc) =>
  (parseTransactionDate(b.createdAt)?.getTime() ?? -Infinity) - (parseTransactionDate(a.createdAt)?.getTime() ?? -Infinity);

// The organisation's school payments, normalised, newest first.
export async function schoolTransactions(orgId: string | null) {
  const answer = await financeGetCashierTransactionsFiltered(orgId ? { orgId } : null);
  return answer.success && Array.isArray(answer.data)
    ? { ...answer, data: (answer.data as Doc[]).map(normaliseTransaction).filter(isSchoolTransaction).sort(byDateDesc) }
    : answer;
}

const listOf = (answer: { success?: boolean; data?: unknown } | null): Doc[] =>
  answer?.success && Array.isArray(answer.data) ? (answer.data as Doc[]) : [];

// The school view's header figures, loaded while `active` (the view is shown) and again when the
// organisation changes meanwhile; a failed read counts as no records.
export function useSchoolFigures(orgId: string | null, active: boolean): SchoolFigures {
  const { amountOf } = useReportingMoney();
  const [lists, setLists] = useState<{ transactions: Doc[]; students: Doc[] } | null>(null);
  useEffect(() => {
    if (!active || !orgId) return;
    let live = true;
    void Promise.all([
      financeGetCashierTransactionsFiltered({ orgId }).catch(() => null),
      schoolGetStudentsWithBalances({ orgId }).catch(() => null),
    ]).then(([transactions, students]) => {
      if (live) setLists({ transactions: listOf(transactions), students: listOf(students) });
    });
    return () => {
      live = false;
    };
  }, [orgId, active]);
  return useMemo(() => (lists ? schoolFigures(lists.transactions, lists.students, new Date(), amountOf) : NO_SCHOOL_FIGURES), [lists, amountOf]);
}
