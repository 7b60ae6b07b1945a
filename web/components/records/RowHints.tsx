'use client';

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FocusEvent, type MouseEvent, type ReactNode } from 'react';
import Tooltip from '@mui/material/Tooltip';

/** What a row's control carries for its tooltip: its words, also its accessible name. */
export const hintOf = (words: string) => ({ 'aria-label': words, 'data-hint': words });

// As MUI's Tooltip: it opens after the pointer rests this long, at once when another closed
// within HYSTERESIS_MS.
const ENTER_DELAY_MS = 100;
const HYSTERESIS_MS = 800;

const hinted = (target: EventTarget | null): HTMLElement | null =>
  target instanceof Element ? (target.closest('[data-hint]') as HTMLElement | null) : null;

/**
 * The tooltips of a table's row controls (those with `hintOf`): one Tooltip for the whole table,
 * shown beside the control the pointer rests on or that has keyboard focus. A Tooltip of each
 * row's own cost more than the row's cells as the rows mount, and set their state again at once.
 */
export default function RowHints({ children }: { children: ReactNode }) {
  const [hint, setHint] = useState<{ anchor: HTMLElement; words: string; open: boolean } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const closedAt = useRef(0);
  const open = hint?.open ?? false;

  const show = useCallback((anchor: HTMLElement) => {
    clearTimeout(timer.current);
    const words = anchor.dataset.hint ?? '';
    const delay = Date.now() - closedAt.current < HYSTERESIS_MS ? 0 : ENTER_DELAY_MS;
    timer.current = setTimeout(() => setHint({ anchor, words, open: true }), delay);
  }, []);
  const hide = useCallback(() => {
    clearTimeout(timer.current);
    setHint((h) => {
      if (!h?.open) return h;
      closedAt.current = Date.now();
      return { ...h, open: false };
    });
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);

  // Escape closes it, as it does MUI's.
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') hide();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open, hide]);
  // A row that leaves the table takes its tooltip with it.
  useLayoutEffect(() => {
    if (hint && !hint.anchor.isConnected) {
      clearTimeout(timer.current);
      setHint(null);
    }
  });

  const onMouseOver = (e: MouseEvent) => {
    const anchor = hinted(e.target);
    if (anchor && !(open && hint?.anchor === anchor)) show(anchor);
  };
  const onMouseOut = (e: MouseEvent) => {
    const anchor = hinted(e.target);
    if (anchor && !(e.relatedTarget instanceof Node && anchor.contains(e.relatedTarget))) hide();
  };
  // Focus shows it only where the browser shows focus (from the keyboard), as MUI's does.
  const onFocus = (e: FocusEvent) => {
    const anchor = hinted(e.target);
    if (anchor && anchor === e.target && anchor.matches(':focus-visible')) show(anchor);
  };
  const onBlur = (e: FocusEvent) => {
    if (hinted(e.target)) hide();
  };

  return (
    <div style={{ display: 'contents' }} onMouseOver={onMouseOver} onMouseOut={onMouseOut} onFocus={onFocus} onBlur={onBlur}>
      {children}
      {hint && (
        <Tooltip
          title={hint.words}
          open={open}
          disableHoverListener
          disableFocusListener
          disableTouchListener
          slotProps={{ popper: { anchorEl: hint.anchor } }}
        >
          <span hidden />
        </Tooltip>
      )}
    </div>
  );
}
