'use client';

import { useEffect, useState } from 'react';
import { usePathname, useRouter } from 'next/navigation';
import Box from '@mui/material/Box';
import IconButton from '@mui/material/IconButton';
import Paper from '@mui/material/Paper';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import ChevronLeftRounded from '@mui/icons-material/ChevronLeftRounded';
import ChevronRightRounded from '@mui/icons-material/ChevronRightRounded';
import { pageTitle, visitPath, type InAppHistory } from '@/lib/navigation';
import AccountMenu from './AccountMenu';

/** The paths visited inside the frame, with the position of the current one. */
function useInAppHistory(pathname: string): InAppHistory {
  const [history, setHistory] = useState<InAppHistory>({ stack: [pathname], index: 0 });
  useEffect(() => {
    setHistory((h) => visitPath(h, pathname));
  }, [pathname]);
  return history;
}

export default function DesktopTopBar() {
  const pathname = usePathname() ?? '/';
  const router = useRouter();
  const history = useInAppHistory(pathname);
  const canBack = history.index > 0;
  const canForward = history.index < history.stack.length - 1;

  return (
    <Paper
      component="header"
      sx={{
        display: { xs: 'none', md: 'flex' },
        alignItems: 'center',
        gap: 1,
        width: '100%',
        maxWidth: 1700,
        px: 1.5,
        py: 1,
        bgcolor: '#ffffff',
        border: '1px solid #dbe1ea',
        borderRadius: '12px',
        boxShadow: '0 4px 14px rgba(15, 23, 42, 0.05)',
      }}
    >
      <Tooltip title="Back">
        <span>
          <IconButton aria-label="Back" disabled={!canBack} onClick={() => router.push(history.stack[history.index - 1])}>
            <ChevronLeftRounded />
          </IconButton>
        </span>
      </Tooltip>
      <Tooltip title="Forward">
        <span>
          <IconButton
            aria-label="Forward"
            disabled={!canForward}
            onClick={() => router.push(history.stack[history.index + 1])}
          >
            <ChevronRightRounded />
          </IconButton>
        </span>
      </Tooltip>
      <Typography component="h1" variant="h6" sx={{ fontWeight: 700, ml: 1, flex: 1, minWidth: 0 }} noWrap>
        {pageTitle(pathname)}
      </Typography>
      <Box>
        <AccountMenu size={38} showLabel />
      </Box>
    </Paper>
  );
}
