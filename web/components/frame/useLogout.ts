'use client';

import { useCallback, useState } from 'react';
import { useRouter } from 'next/navigation';
import { signOut } from '@/lib/auth';

/** Signs out and goes to sign-in; a refused sign-out leaves the user where they are. */
export function useLogout(): { busy: boolean; logout: (before?: () => void) => Promise<void> } {
  const router = useRouter();
  const [busy, setBusy] = useState(false);
  const logout = useCallback(
    async (before?: () => void) => {
      setBusy(true);
      before?.();
      try {
        await signOut();
        router.push('/sign-in');
        router.refresh();
      } catch {
        // the session stays; nothing to report
      } finally {
        setBusy(false);
      }
    },
    [router],
  );
  return { busy, logout };
}
