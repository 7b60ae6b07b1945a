'use client';

import { useCallback, useState, type ReactElement } from 'react';
import Alert from '@mui/material/Alert';
import Snackbar from '@mui/material/Snackbar';

export type MessageSeverity = 'success' | 'error' | 'info';
export type ShowMessage = (text: string, severity: MessageSeverity) => void;

// A page's one message: a toast at the bottom right for six seconds, unless the page places
// and times it otherwise.
export function usePageMessage(
  { duration = 6000, horizontal = 'right' }: { duration?: number; horizontal?: 'right' | 'center' } = {},
): [ReactElement, ShowMessage] {
  const [message, setMessage] = useState<{ text: string; severity: MessageSeverity; key: number } | null>(null);
  const show = useCallback<ShowMessage>((text, severity) => setMessage({ text, severity, key: Date.now() }), []);
  const element = (
    <Snackbar
      key={message?.key}
      open={message !== null}
      autoHideDuration={duration}
      onClose={(_, reason) => {
        if (reason !== 'clickaway') setMessage(null);
      }}
      anchorOrigin={{ vertical: 'bottom', horizontal }}
    >
      <Alert
        severity={message?.severity ?? 'info'}
        variant="filled"
        onClose={() => setMessage(null)}
        sx={{ width: '100%' }}
        data-page-message
      >
        {message?.text}
      </Alert>
    </Snackbar>
  );
  return [element, show];
}
