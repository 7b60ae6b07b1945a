'use client';

import { useState, type MouseEvent, type ReactNode } from 'react';
import AppBar from '@mui/material/AppBar';
import Badge from '@mui/material/Badge';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Divider from '@mui/material/Divider';
import Drawer from '@mui/material/Drawer';
import IconButton from '@mui/material/IconButton';
import ListItemText from '@mui/material/ListItemText';
import Menu from '@mui/material/Menu';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import Toolbar from '@mui/material/Toolbar';
import Typography from '@mui/material/Typography';
import HelpOutlineOutlined from '@mui/icons-material/HelpOutlineOutlined';
import LogoutOutlined from '@mui/icons-material/LogoutOutlined';
import MenuRounded from '@mui/icons-material/MenuRounded';
import NotificationsNoneOutlined from '@mui/icons-material/NotificationsNoneOutlined';
import { useAuth } from '@/components/auth/AuthProvider';
import { accountEmail, accountName } from '@/lib/account';
import type { NavGroup } from '@/lib/navigation';
import AccountMenu, { UserAvatar } from './AccountMenu';
import DepartmentNav from './DepartmentNav';
import HelpCard from './HelpCard';
import { useFrameNavigate } from './useFrameNavigate';
import { useLogout } from './useLogout';

function MenuHead({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <Box sx={{ px: 2, py: 1 }}>
      <Typography sx={{ fontWeight: 700 }}>{title}</Typography>
      <Typography variant="caption" sx={{ color: 'text.secondary' }}>
        {subtitle}
      </Typography>
    </Box>
  );
}

function BarMenu({
  label,
  icon,
  children,
}: {
  label: string;
  icon: ReactNode;
  children: (close: () => void) => ReactNode;
}) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const close = () => setAnchor(null);
  return (
    <>
      <IconButton aria-label={label} onClick={(e: MouseEvent<HTMLElement>) => setAnchor(e.currentTarget)}>
        {icon}
      </IconButton>
      <Menu
        anchorEl={anchor}
        open={Boolean(anchor)}
        onClose={close}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'right' }}
        transformOrigin={{ vertical: 'top', horizontal: 'right' }}
        slotProps={{ paper: { sx: { minWidth: 240 } } }}
      >
        {children(close)}
      </Menu>
    </>
  );
}

export default function MobileTopBar({ departments }: { departments: NavGroup[] }) {
  const navigate = useFrameNavigate();
  const { user } = useAuth();
  const { busy, logout } = useLogout();
  const [drawer, setDrawer] = useState(false);
  const closeDrawer = () => setDrawer(false);

  return (
    <AppBar
      position="fixed"
      elevation={0}
      sx={{
        display: { xs: 'block', md: 'none' },
        bgcolor: '#ffffff',
        color: 'text.primary',
        borderRadius: 0,
        border: 0,
        borderBottom: '1px solid #dbe1ea',
        boxShadow: 'none',
      }}
    >
      <Toolbar sx={{ gap: 0.5 }}>
        <Box component="img" src="/logo.png" alt="Quorin Zelk School" sx={{ width: 40, height: 40, borderRadius: '6px', objectFit: 'cover' }} />
        <Box sx={{ flex: 1 }} />
        <BarMenu label="Notifications" icon={<NotificationsNoneOutlined />}>
          {(close) => [
            <MenuHead key="head" title="Notifications" subtitle="Alerts and updates" />,
            <Divider key="divider" />,
            <MenuItem
              key="all"
              onClick={() => {
                close();
                navigate('/notifications');
              }}
            >
              <ListItemText primary="View all" secondary="No new notifications" />
            </MenuItem>,
          ]}
        </BarMenu>
        <BarMenu label="Help" icon={<HelpOutlineOutlined />}>
          {(close) => [
            <MenuHead key="head" title="Help & Support" subtitle="Guides and helpdesk" />,
            <Divider key="divider" />,
            <MenuItem
              key="center"
              onClick={() => {
                close();
                navigate('/docs');
              }}
            >
              Help center
            </MenuItem>,
            <MenuItem
              key="tickets"
              onClick={() => {
                close();
                navigate('/docs/users#helpdesk');
              }}
            >
              Helpdesk tickets
            </MenuItem>,
          ]}
        </BarMenu>
        <AccountMenu size={34} />
        <IconButton aria-label="Menu" onClick={() => setDrawer(true)}>
          <MenuRounded />
        </IconButton>
      </Toolbar>
      <Drawer
        anchor="right"
        open={drawer}
        onClose={closeDrawer}
        slotProps={{ paper: { sx: { width: 300, maxWidth: '85vw', borderRadius: 0 } } }}
      >
        <Stack direction="row" spacing={1.5} sx={{ alignItems: 'center', p: 2 }}>
          <UserAvatar size={40} name={accountName(user)} email={accountEmail(user)} picture={user?.imageUrl} />
          <Typography sx={{ fontWeight: 600, flex: 1, minWidth: 0 }} noWrap>
            {user?.fullName || accountName(user)}
          </Typography>
          <IconButton
            aria-label="Notifications"
            onClick={() => {
              closeDrawer();
              navigate('/notifications');
            }}
          >
            <Badge variant="dot" color="error">
              <NotificationsNoneOutlined />
            </Badge>
          </IconButton>
        </Stack>
        <Divider />
        <Box sx={{ flex: 1, overflowY: 'auto' }}>
          <DepartmentNav departments={departments} onNavigate={closeDrawer} />
          <HelpCard onNavigate={closeDrawer} />
        </Box>
        <Box sx={{ p: 2 }}>
          <Button
            variant="outlined"
            color="error"
            fullWidth
            disabled={busy}
            startIcon={<LogoutOutlined />}
            onClick={() => void logout(closeDrawer)}
          >
            Logout
          </Button>
        </Box>
      </Drawer>
    </AppBar>
  );
}
