'use client';

import Box from '@mui/material/Box';
import Divider from '@mui/material/Divider';
import Drawer from '@mui/material/Drawer';
import Typography from '@mui/material/Typography';
import type { NavGroup } from '@/lib/navigation';
import AccountMenu from './AccountMenu';
import DepartmentNav from './DepartmentNav';
import HelpCard from './HelpCard';

export const SIDE_MENU_WIDTH = 280;

export default function SideMenu({ departments }: { departments: NavGroup[] }) {
  return (
    <Drawer
      variant="permanent"
      sx={{
        display: { xs: 'none', md: 'block' },
        width: SIDE_MENU_WIDTH,
        flexShrink: 0,
        '& .MuiDrawer-paper': {
          width: SIDE_MENU_WIDTH,
          boxSizing: 'border-box',
          borderRadius: 0,
          borderTop: 0,
          borderBottom: 0,
          borderLeft: 0,
          boxShadow: 'none',
          bgcolor: 'background.paper',
          display: 'flex',
          flexDirection: 'column',
        },
      }}
    >
      <Box sx={{ display: 'flex', alignItems: 'center', gap: 1.5, px: 2, py: 2 }}>
        <Box
          component="img"
          src="/logo.png"
          alt="Quorin Zelk School"
          sx={{ width: 44, height: 44, borderRadius: '6px', objectFit: 'cover', flexShrink: 0 }}
        />
        <Typography sx={{ fontWeight: 700, fontSize: '1rem', lineHeight: 1.2 }}>Quorin Zelk School</Typography>
      </Box>
      <Divider />
      <Box sx={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: 'column' }}>
        <Box sx={{ flex: 1, minHeight: 0, overflowY: 'auto' }}>
          <DepartmentNav departments={departments} />
        </Box>
        <HelpCard />
      </Box>
      <Divider />
      <Box sx={{ p: 1 }}>
        <AccountMenu variant="sidebar" />
      </Box>
    </Drawer>
  );
}
