'use client';

import { useEffect, useState } from 'react';
import type { ActionResult } from '@/lib/api/core';

// While `active`, how far a long native command is: `ask` at once and then twice a second (the
// shell answers it beside the running command); the last answer's data, null when not active.
export function useProgress<T>(active: boolean, ask: () => Promise<ActionResult<T>>): T | null {
  const [progress, setProgress] = useState<T | null>(null);
  useEffect(() => {
    if (!active) {
      setProgress(null);
      return;
    }
    let live = true;
    const poll = async () => {
      try {
        const answer = await ask();
        if (live && answer.success) setProgress(answer.data ?? null);
      } catch {
        // the next tick asks again
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), 500);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [active, ask]);
  return progress;
}
