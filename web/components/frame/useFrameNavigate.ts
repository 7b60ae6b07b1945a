'use client';

import { useCallback } from 'react';
import { useRouter } from 'next/navigation';
import { isExternalPath } from '@/lib/navigation';

/**
 * Moves inside the application through the router (route payloads, no
 * reload). A web address leaves through window.open, which the shell hands to
 * the desktop's default browser.
 */
export function useFrameNavigate(): (path: string) => void {
  const router = useRouter();
  return useCallback(
    (path: string) => {
      if (isExternalPath(path)) window.open(path, '_blank', 'noopener');
      else router.push(path);
    },
    [router],
  );
}
