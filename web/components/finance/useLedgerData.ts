'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import {
  accountingBackfill,
  accountingGetChartOfAccounts,
  accountingGetJournalEntries,
  accountingGetSettings,
  accountingGetStatements,
  accountingGetTrialBalance,
  accountingReconcile,
  financeGetFinancialSummary,
  type ActionResult,
  type Doc,
} from '@/lib/api';
import { currentMonthBounds, ledgerFigures } from '@/lib/finance/frame';

export interface LedgerData {
  loading: boolean;
  syncing: boolean;
  summary: Doc | null;
  basis: string;
  statements: Doc | null;
  trialBalance: Doc[];
  journals: Doc[];
  coa: Doc[];
  opsNet: number;
  glNet: number;
  refresh: () => Promise<void>;
  syncToLedger: () => Promise<void>;
  reconcile: (countedCash: number, countedBank: number, notes: string) => Promise<ActionResult<Doc>>;
}

type Settled<T> = PromiseSettledResult<ActionResult<T>>;
// A call that was rejected (a command not yet in the application among them) counts as unsuccessful.
const answer = <T,>(r: Settled<T>): ActionResult<T> | null => (r.status === 'fulfilled' && r.value?.success ? r.value : null);
const listOf = (r: Settled<Doc[]>): Doc[] | null => {
  const a = answer(r);
  if (!a) return null;
  return Array.isArray(a.data) ? a.data : [];
};

// The ledger data the finance frame loads for every view: this month's financial summary, the
// ledger's basis, statements, trial balance, newest journal entries and chart.
export function useLedgerData(orgId: string | null | undefined): LedgerData {
  const month = useMemo(() => currentMonthBounds(), []);
  const [loading, setLoading] = useState(true);
  const [syncing, setSyncing] = useState(false);
  const [summary, setSummary] = useState<Doc | null>(null);
  const [basis, setBasis] = useState('hybrid');
  const [statements, setStatements] = useState<Doc | null>(null);
  const [trialBalance, setTrialBalance] = useState<Doc[]>([]);
  const [journals, setJournals] = useState<Doc[]>([]);
  const [coa, setCoa] = useState<Doc[]>([]);

  const refresh = useCallback(async () => {
    if (!orgId) {
      setLoading(false);
      return;
    }
    setLoading(true);
    try {
      const [s, settings, st, tb, j, c] = await Promise.allSettled([
        financeGetFinancialSummary({ orgId, ...month }),
        accountingGetSettings(orgId),
        accountingGetStatements(orgId, month),
        accountingGetTrialBalance(orgId),
        accountingGetJournalEntries(orgId, 100),
        accountingGetChartOfAccounts(orgId),
      ]);
      const sum = answer(s);
      if (sum?.data) setSummary(sum.data);
      const set = answer(settings);
      if (set) setBasis(typeof set.data?.basis === 'string' ? set.data.basis : 'hybrid');
      const stm = answer(st);
      if (stm?.data) setStatements(stm.data);
      const lists: [Settled<Doc[]>, (v: Doc[]) => void][] = [
        [tb, setTrialBalance],
        [j, setJournals],
        [c, setCoa],
      ];
      for (const [r, set] of lists) {
        const l = listOf(r);
        if (l) set(l);
      }
    } finally {
      setLoading(false);
    }
  }, [orgId, month]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const syncToLedger = useCallback(async () => {
    setSyncing(true);
    try {
      if (orgId) await accountingBackfill(orgId).catch(() => undefined);
      await refresh();
    } finally {
      setSyncing(false);
    }
  }, [orgId, refresh]);

  const reconcile = useCallback(
    async (countedCash: number, countedBank: number, notes: string) => {
      const result = await accountingReconcile(orgId ?? '', countedCash, countedBank, notes);
      await refresh();
      return result;
    },
    [orgId, refresh],
  );

  const { opsNet, glNet } = ledgerFigures(summary, statements);
  return { loading, syncing, summary, basis, statements, trialBalance, journals, coa, opsNet, glNet, refresh, syncToLedger, reconcile };
}
