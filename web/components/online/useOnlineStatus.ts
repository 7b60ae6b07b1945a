'use client';

import { useEffect, useState } from 'react';

export const NETWORK_ONLINE_EVENT = 'network-online';
export const NETWORK_OFFLINE_EVENT = 'network-offline';
const POLL_MS = 5000;

const browserOnline = () => (typeof navigator === 'undefined' ? true : navigator.onLine);

/** The browser's connectivity; transitions are announced to the whole document. */
export function useOnlineStatus(): { isOnline: boolean; wasOffline: boolean } {
  const [state, setState] = useState(() => ({ isOnline: browserOnline(), wasOffline: false }));

  // Renewed with every state, so each handler sees the state it replaces.
  useEffect(() => {
    const goOnline = () => {
      if (state.wasOffline) window.dispatchEvent(new Event(NETWORK_ONLINE_EVENT));
      setState({ isOnline: true, wasOffline: false });
    };
    const goOffline = () => {
      window.dispatchEvent(new Event(NETWORK_OFFLINE_EVENT));
      setState({ isOnline: false, wasOffline: true });
    };
    window.addEventListener('online', goOnline);
    window.addEventListener('offline', goOffline);
    // The flag can change without an event; the poll notices within its period.
    const timer = window.setInterval(() => {
      const now = browserOnline();
      if (now !== state.isOnline) (now ? goOnline : goOffline)();
    }, POLL_MS);
    return () => {
      window.removeEventListener('online', goOnline);
      window.removeEventListener('offline', goOffline);
      window.clearInterval(timer);
    };
  }, [state]);

  return state;
}
