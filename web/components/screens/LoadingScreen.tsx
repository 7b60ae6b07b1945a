'use client';

import Box from '@mui/material/Box';
import CircularProgress from '@mui/material/CircularProgress';
import Typography from '@mui/material/Typography';
import { fade } from '@/components/theme/color';

export default function LoadingScreen() {
  return (
    <Box
      role="status"
      aria-live="polite"
      sx={{
        minHeight: '100vh',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        bgcolor: 'background.default',
      }}
    >
      <Box
        sx={(theme) => ({
          p: 4,
          borderRadius: 3,
          bgcolor: 'background.paper',
          border: `1px solid ${fade(theme.palette.divider, 0.6)}`,
          boxShadow: '0 10px 30px rgba(0, 0, 0, 0.06)',
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          gap: 1.5,
          minWidth: 240,
        })}
      >
        <CircularProgress
          size={40}
          thickness={3.2}
          color="primary"
          sx={{ '& .MuiCircularProgress-circle': { strokeLinecap: 'round' } }}
        />
        <Box sx={{ textAlign: 'center' }}>
          <Typography sx={{ fontWeight: 600, letterSpacing: '0.02em' }}>Loading</Typography>
          <Typography variant="caption" sx={{ color: 'text.secondary' }}>
            Preparing your workspace
          </Typography>
        </Box>
      </Box>
    </Box>
  );
}
