'use client';

import { useState } from 'react';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Paper from '@mui/material/Paper';
import Snackbar from '@mui/material/Snackbar';
import Typography from '@mui/material/Typography';
import { useModuleAccess } from '@/components/access/ModuleAccess';
import DatabasePanel from '@/components/database/DatabasePanel';
import type { PanelMessage } from '@/lib/database-panel';

// The owner's administration page with the sections built so far (the database and
// synchronisation section); every section reports through the page message.
export default function AdministrationPage() {
  const { isOwner, isReady } = useModuleAccess();
  const [message, setMessage] = useState<PanelMessage | null>(null);

  if (!isReady) return null;
  if (!isOwner) {
    return (
      <Paper sx={{ p: 4, maxWidth: 560 }}>
        <Typography variant="h6" sx={{ fontWeight: 700 }}>
          Access restricted
        </Typography>
        <Typography sx={{ color: 'text.secondary', mt: 1 }}>
          Only the organisation owner can open the Administration panel.
        </Typography>
      </Paper>
    );
  }

  return (
    <Box sx={{ width: '100%', maxWidth: 1200 }}>
      <Typography variant="overline" sx={{ color: 'primary.dark', fontWeight: 700, letterSpacing: '0.1em' }}>
        Organisation control
      </Typography>
      <Typography variant="h4" component="h2" sx={{ fontWeight: 700, mb: 3 }}>
        Administration
      </Typography>
      <DatabasePanel onMessage={setMessage} />
      <Snackbar
        open={message !== null}
        autoHideDuration={6000}
        onClose={() => setMessage(null)}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'right' }}
      >
        {message ? (
          <Alert severity={message.severity} onClose={() => setMessage(null)} variant="filled">
            {message.text}
          </Alert>
        ) : undefined}
      </Snackbar>
    </Box>
  );
}
