'use client';

import { useEffect, useRef } from 'react';
import { useOnlineStatus } from '@/components/online/useOnlineStatus';
import { syncAfterReconnect, syncAtStart } from '@/lib/auto-sync';

// Mounted by the frame for the organisation owner only; shows nothing.
export default function OwnerAutoSync() {
  const { isOnline } = useOnlineStatus();
  const started = useRef(false);
  const lost = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void syncAtStart(navigator.onLine);
  }, []);

  useEffect(() => {
    if (!isOnline) {
      lost.current = true;
      return;
    }
    if (!lost.current) return;
    void syncAfterReconnect().finally(() => {
      lost.current = false;
    });
  }, [isOnline]);

  return null;
}
