'use client';

import { useState } from 'react';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Snackbar from '@mui/material/Snackbar';
import Typography from '@mui/material/Typography';
import ProfileEditor, { type ProfileMessage } from './ProfileEditor';

export default function ProfilePage() {
  const [message, setMessage] = useState<ProfileMessage | null>(null);
  return (
    <Box sx={{ width: '100%', maxWidth: 900 }}>
      <Typography variant="h4" component="h2" sx={{ fontWeight: 700 }}>
        Profile
      </Typography>
      <Typography sx={{ color: 'text.secondary', mt: 0.5, mb: 3 }}>
        Manage your personal account details for this device.
      </Typography>
      <ProfileEditor onMessage={setMessage} />
      <Snackbar
        open={message !== null}
        autoHideDuration={5000}
        onClose={() => setMessage(null)}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'center' }}
      >
        {message ? (
          <Alert severity={message.severity} variant="filled" onClose={() => setMessage(null)}>
            {message.text}
          </Alert>
        ) : undefined}
      </Snackbar>
    </Box>
  );
}
