'use client';

import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { useAuth } from '@/components/auth/AuthProvider';
import { accessSeedFromUser, buildAccess, mergeAccessSeed, type Access, type AccessSeed } from '@/lib/navigation';

const ProvidedSeed = createContext<AccessSeed | null>(null);

export function ModuleAccessProvider({ seed, children }: { seed: AccessSeed | null; children: ReactNode }) {
  return <ProvidedSeed.Provider value={seed}>{children}</ProvidedSeed.Provider>;
}

export interface ModuleAccess extends Access {
  isLoaded: boolean;
  isReady: boolean;
  isSignedIn: boolean;
}

/** The signed-in user's rights: the session user's seed over the one the frame provides. */
export function useModuleAccess(): ModuleAccess {
  const auth = useAuth();
  const provided = useContext(ProvidedSeed);
  const fromUser = useMemo(() => accessSeedFromUser(auth.user), [auth.user]);
  const merged = useMemo(() => mergeAccessSeed(fromUser, provided), [fromUser, provided]);
  return useMemo(() => {
    const isReady = !!merged.userId;
    return { ...buildAccess(merged), isLoaded: auth.isLoaded, isReady, isSignedIn: auth.isSignedIn || isReady };
  }, [merged, auth.isLoaded, auth.isSignedIn]);
}
