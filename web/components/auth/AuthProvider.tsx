'use client';

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { SessionUser } from '@/lib/api/auth';
import {
  AUTH_CHANGED_EVENT,
  clearOfflineClientSession,
  currentAccount,
  currentSessionUser,
  notifyOfflineAuthChanged,
  saveOfflineClientSession,
} from '@/lib/auth';

export interface AuthValue {
  isLoaded: boolean;
  isSignedIn: boolean;
  user: (SessionUser & { reload: () => Promise<void> }) | null;
  reload: () => Promise<void>;
}

function reload(): Promise<void> {
  notifyOfflineAuthChanged();
  return new Promise((resolve) => setTimeout(resolve, 0));
}

const AuthContext = createContext<AuthValue>({ isLoaded: false, isSignedIn: false, user: null, reload });

interface AuthState {
  isLoaded: boolean;
  isSignedIn: boolean;
  user: SessionUser | null;
}

// Asks the native side who is signed in, at the start of every document and
// again whenever a sign-in, sign-out, registration or profile change is announced.
export default function AuthProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<AuthState>({ isLoaded: false, isSignedIn: false, user: null });

  useEffect(() => {
    let alive = true;
    let latest = 0;
    const load = async () => {
      const mine = ++latest;
      const current = () => alive && mine === latest;
      let user: SessionUser | null = null;
      try {
        user = await currentSessionUser();
      } catch {
        user = null;
      }
      if (user) {
        try {
          const record = await currentAccount();
          if (record) saveOfflineClientSession(record);
        } catch {
          // the mirror is optional; the session user decides
        }
        if (current()) setState({ isLoaded: true, isSignedIn: true, user });
      } else {
        clearOfflineClientSession();
        if (current()) setState({ isLoaded: true, isSignedIn: false, user: null });
      }
    };
    void load();
    window.addEventListener(AUTH_CHANGED_EVENT, load);
    return () => {
      alive = false;
      window.removeEventListener(AUTH_CHANGED_EVENT, load);
    };
  }, []);

  const stableReload = useCallback(reload, []);
  const value = useMemo<AuthValue>(
    () => ({
      isLoaded: state.isLoaded,
      isSignedIn: state.isSignedIn,
      user: state.user ? { ...state.user, reload: stableReload } : null,
      reload: stableReload,
    }),
    [state, stableReload],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthValue {
  return useContext(AuthContext);
}
