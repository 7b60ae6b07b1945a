'use client';

import type { ReactNode } from 'react';
import NextLink from 'next/link';
import AppBar from '@mui/material/AppBar';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Container from '@mui/material/Container';
import Toolbar from '@mui/material/Toolbar';
import Typography from '@mui/material/Typography';
import ArrowBackRounded from '@mui/icons-material/ArrowBackRounded';
import MenuBookOutlined from '@mui/icons-material/MenuBookOutlined';

// The help centre's own frame: a sticky bar back to the application over the page.
export default function DocsShell({ children }: { children: ReactNode }) {
  return (
    <Box sx={{ minHeight: '100vh', bgcolor: 'background.default' }}>
      <AppBar
        position="sticky"
        elevation={0}
        color="inherit"
        sx={{ borderRadius: 0, border: 0, borderBottom: 1, borderColor: 'divider', boxShadow: 'none', bgcolor: 'background.paper' }}
      >
        <Toolbar sx={{ gap: 1.5 }}>
          <MenuBookOutlined sx={{ color: 'primary.main' }} />
          <Typography sx={{ fontWeight: 700, flex: 1 }}>Quorin Zelk Docs</Typography>
          <Button component={NextLink} href="/dashboard" prefetch={false} variant="contained" startIcon={<ArrowBackRounded />}>
            Back to ERP
          </Button>
        </Toolbar>
      </AppBar>
      <Container maxWidth="lg" sx={{ py: { xs: 4, md: 6 } }}>
        {children}
      </Container>
    </Box>
  );
}
