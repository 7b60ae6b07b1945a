'use client';

import Alert from '@mui/material/Alert';
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { errorText } from '@/lib/bridge';

type Answer<T> = { success: boolean; data?: T; error?: string };

interface PageFailureState {
  failure: string | null;
  report: (text: string) => void;
  clear: () => void;
  /**
   * Runs one command call: a failed answer's error, or a rejection's text, is
   * shown in the page's alert. Gives the answer, or null when the call was rejected.
   */
  attempt: <T>(call: () => Promise<Answer<T>>, fallback?: string) => Promise<Answer<T> | null>;
}

const PageFailureContext = createContext<PageFailureState | null>(null);

export function PageFailureProvider({ children }: { children: ReactNode }) {
  const [failure, setFailure] = useState<string | null>(null);
  const report = useCallback((text: string) => setFailure(text), []);
  const clear = useCallback(() => setFailure(null), []);
  const attempt = useCallback(async <T,>(call: () => Promise<Answer<T>>, fallback = 'The request failed') => {
    try {
      const answer = await call();
      if (!answer?.success) setFailure(answer?.error || fallback);
      return answer;
    } catch (reason) {
      setFailure(errorText(reason));
      return null;
    }
  }, []);
  const value = useMemo(() => ({ failure, report, clear, attempt }), [failure, report, clear, attempt]);
  return <PageFailureContext.Provider value={value}>{children}</PageFailureContext.Provider>;
}

export function usePageFailure(): PageFailureState {
  const state = useContext(PageFailureContext);
  if (!state) throw new Error('usePageFailure must be used within PageFailureProvider');
  return state;
}

/** The page's alert: the latest failure until it is closed. */
export function PageFailureAlert() {
  const { failure, clear } = usePageFailure();
  if (!failure) return null;
  return (
    <Alert severity="error" onClose={clear} data-testid="page-alert" sx={{ mb: 2 }}>
      {failure}
    </Alert>
  );
}
