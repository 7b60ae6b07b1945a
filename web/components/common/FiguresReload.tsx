'use client';

import { createContext, useCallback, useContext, type ReactNode } from 'react';

// A page that shows figures above tabs whose lists change them loads the figures itself and
// each tab loads its own list: after a successful save the tab reloads both, through this.
const FiguresReloadContext = createContext<() => void>(() => {});

export function FiguresReloadProvider({ reload, children }: { reload: () => unknown; children: ReactNode }) {
  const value = useCallback(() => {
    void reload();
  }, [reload]);
  return <FiguresReloadContext.Provider value={value}>{children}</FiguresReloadContext.Provider>;
}

/** Loads the page's figures again (nothing outside such a page). */
export const useFiguresReload = (): (() => void) => useContext(FiguresReloadContext);

/** What a tab calls after its own successful save: its list and the page's figures. */
export function useReloadAfterSave(load: () => Promise<unknown>): () => Promise<void> {
  const reloadFigures = useFiguresReload();
  return useCallback(async () => {
    reloadFigures();
    await load();
  }, [load, reloadFigures]);
}
