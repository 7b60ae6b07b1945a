import type { ReactNode } from 'react';
import Box from '@mui/material/Box';

export default function InfoLayout({ children }: { children: ReactNode }) {
  return (
    <Box sx={{ minHeight: '100vh', bgcolor: 'background.default' }}>
      <Box sx={{ display: 'flex', justifyContent: 'center', pt: 3 }}>
        <Box component="img" src="/logo.png" alt="logo" sx={{ width: 300, height: 260, objectFit: 'contain' }} />
      </Box>
      {children}
    </Box>
  );
}
