'use client';

import type { ReactNode } from 'react';
import { usePathname } from 'next/navigation';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import CircularProgress from '@mui/material/CircularProgress';
import Paper from '@mui/material/Paper';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import LockOutlined from '@mui/icons-material/LockOutlined';
import { useModuleAccess } from '@/components/access/ModuleAccess';
import { moduleKeyForPath, moduleLabel } from '@/lib/navigation';
import { useFrameNavigate } from './useFrameNavigate';

export default function ModuleAccessGuard({ children }: { children: ReactNode }) {
  const pathname = usePathname() ?? '/';
  const { isLoaded, isReady, canAccess } = useModuleAccess();
  const navigate = useFrameNavigate();

  if (!isLoaded && !isReady) {
    return (
      <Box role="status" sx={{ display: 'flex', alignItems: 'center', gap: 1.5, py: 8, color: 'text.secondary' }}>
        <CircularProgress size={20} />
        <Typography>Checking access…</Typography>
      </Box>
    );
  }

  if (canAccess(pathname)) return <>{children}</>;

  const key = moduleKeyForPath(pathname);
  return (
    <Paper
      role="alert"
      sx={{ width: '100%', maxWidth: 560, mt: 6, p: 4, textAlign: 'center', display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 2 }}
    >
      <Box
        sx={(theme) => ({
          width: 64,
          height: 64,
          borderRadius: '16px',
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          color: 'warning.main',
          bgcolor: alpha(theme.palette.warning.main, 0.1),
        })}
      >
        <LockOutlined fontSize="large" />
      </Box>
      <Typography variant="h5" component="h2" sx={{ fontWeight: 700 }}>
        Not allowed
      </Typography>
      <Typography sx={{ color: 'text.secondary' }}>
        You don&apos;t have permission to open <b>{key ? moduleLabel(key) : 'this page'}</b>. Ask your organisation owner to
        assign module access in the Administration panel.
      </Typography>
      {canAccess('/dashboard') && (
        <Button variant="contained" onClick={() => navigate('/dashboard')}>
          Go to dashboard
        </Button>
      )}
    </Paper>
  );
}
