'use client';

import { useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import IconButton from '@mui/material/IconButton';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import AccessTimeRounded from '@mui/icons-material/AccessTimeRounded';
import RefreshRounded from '@mui/icons-material/RefreshRounded';
import { countOf } from '@/lib/page-utils';

// The clock ticks in a component of its own: a tick draws the time, never the page around it.
function Clock() {
  const [clock, setClock] = useState('');
  useEffect(() => {
    const tick = () => setClock(new Date().toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit', second: '2-digit' }));
    tick();
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, []);
  return <>{clock}</>;
}

interface Props {
  cashierName: string;
  inView: number;
  refreshing: boolean;
  onRefresh: () => void;
  onCreate: () => void;
}

// The register's greeting, the clock and the count of payments in view, refresh and "Create transaction".
export default function CashierHeader({ cashierName, inView, refreshing, onRefresh, onCreate }: Props) {
  return (
    <Paper sx={{ p: 2.5 }}>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ justifyContent: 'space-between' }}>
        <Box>
          <Typography variant="overline" color="text.secondary">
            Cashier register
          </Typography>
          <Typography variant="h5" sx={{ fontWeight: 700 }}>
            Hello, {cashierName}
          </Typography>
          <Stack direction="row" spacing={0.75} sx={{ alignItems: 'center', color: 'text.secondary' }}>
            <AccessTimeRounded fontSize="small" />
            <Typography variant="body2">
              <Clock /> · {countOf(inView, 'payment')} in view
            </Typography>
          </Stack>
        </Box>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <Tooltip title="Refresh">
            <span>
              <IconButton aria-label="Refresh" disabled={refreshing} onClick={onRefresh}>
                <RefreshRounded sx={refreshing ? { animation: 'spin 1s linear infinite' } : undefined} />
              </IconButton>
            </span>
          </Tooltip>
          <Button variant="contained" onClick={onCreate}>
            Create transaction
          </Button>
        </Stack>
      </Stack>
    </Paper>
  );
}
