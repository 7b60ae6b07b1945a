'use client';

import { useState, type MouseEvent } from 'react';
import Avatar from '@mui/material/Avatar';
import Badge from '@mui/material/Badge';
import Box from '@mui/material/Box';
import ButtonBase from '@mui/material/ButtonBase';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Divider from '@mui/material/Divider';
import ListItemIcon from '@mui/material/ListItemIcon';
import Menu from '@mui/material/Menu';
import MenuItem from '@mui/material/MenuItem';
import Typography from '@mui/material/Typography';
import LogoutOutlined from '@mui/icons-material/LogoutOutlined';
import PersonOutlineOutlined from '@mui/icons-material/PersonOutlineOutlined';
import SettingsOutlined from '@mui/icons-material/SettingsOutlined';
import UnfoldMoreRounded from '@mui/icons-material/UnfoldMoreRounded';
import { useAuth } from '@/components/auth/AuthProvider';
import { useModuleAccess } from '@/components/access/ModuleAccess';
import { accountEmail, accountInitials, accountName } from '@/lib/account';
import { useFrameNavigate } from './useFrameNavigate';
import { useLogout } from './useLogout';

interface Props {
  variant?: 'icon' | 'sidebar';
  size?: number;
  /** The name and e-mail beside the avatar on large screens. */
  showLabel?: boolean;
}

function UserAvatar({ size, name, email, picture }: { size: number; name: string; email: string; picture?: string | null }) {
  return (
    <Avatar
      src={picture || undefined}
      alt={name}
      sx={{ width: size, height: size, fontSize: size * 0.4, fontWeight: 700, bgcolor: 'primary.main', color: 'primary.contrastText' }}
    >
      {accountInitials(name === 'User' ? '' : name, email)}
    </Avatar>
  );
}

export default function AccountMenu({ variant = 'icon', size = 36, showLabel = false }: Props) {
  const { isLoaded, user } = useAuth();
  const { isOwner } = useModuleAccess();
  const navigate = useFrameNavigate();
  const { busy, logout } = useLogout();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);

  if (!isLoaded) {
    return (
      <Box sx={{ display: 'flex', alignItems: 'center', justifyContent: 'center', minWidth: size, minHeight: size }}>
        <CircularProgress size={20} />
      </Box>
    );
  }

  const name = accountName(user);
  const email = accountEmail(user);
  const picture = user?.imageUrl;
  const open = (e: MouseEvent<HTMLElement>) => setAnchor(e.currentTarget);
  const close = () => setAnchor(null);
  const go = (path: string) => {
    close();
    navigate(path);
  };
  const sidebar = variant === 'sidebar';

  return (
    <>
      {sidebar ? (
        <ButtonBase
          onClick={open}
          aria-haspopup="menu"
          aria-controls={anchor ? 'user-avatar-menu' : undefined}
          sx={{
            width: '100%',
            display: 'flex',
            alignItems: 'center',
            gap: 1.25,
            p: 1.25,
            borderRadius: '10px',
            textAlign: 'left',
            '&:hover': { bgcolor: 'action.hover' },
          }}
        >
          <Badge
            overlap="circular"
            variant="dot"
            anchorOrigin={{ vertical: 'bottom', horizontal: 'right' }}
            sx={{ '& .MuiBadge-badge': { bgcolor: 'success.main', boxShadow: '0 0 0 2px #fff', width: 10, height: 10, borderRadius: '50%' } }}
          >
            <UserAvatar size={40} name={name} email={email} picture={picture} />
          </Badge>
          <Box sx={{ flex: 1, minWidth: 0 }}>
            <Box sx={{ display: 'flex', alignItems: 'center', gap: 0.75, minWidth: 0 }}>
              <Typography sx={{ fontWeight: 600, minWidth: 0 }} noWrap>
                {name}
              </Typography>
              {isOwner && <Chip label="Owner" size="small" color="primary" sx={{ height: 20, fontSize: 11, fontWeight: 600 }} />}
            </Box>
            <Typography variant="caption" sx={{ color: 'text.secondary', display: 'block' }} noWrap>
              {email || 'Account'}
            </Typography>
          </Box>
          <UnfoldMoreRounded fontSize="small" sx={{ color: 'text.secondary' }} />
        </ButtonBase>
      ) : (
        <ButtonBase
          onClick={open}
          aria-label="Account"
          aria-haspopup="menu"
          sx={{ borderRadius: '999px', display: 'flex', alignItems: 'center', gap: 1.25, pr: showLabel ? { lg: 1 } : 0 }}
        >
          <UserAvatar size={size} name={name} email={email} picture={picture} />
          {showLabel && (
            <Box sx={{ display: { xs: 'none', lg: 'block' }, textAlign: 'left', maxWidth: 220 }}>
              <Typography variant="body2" sx={{ fontWeight: 600, lineHeight: 1.25 }} noWrap>
                {name}
              </Typography>
              <Typography variant="caption" sx={{ color: 'text.secondary', display: 'block' }} noWrap>
                {email}
              </Typography>
            </Box>
          )}
        </ButtonBase>
      )}
      <Menu
        id="user-avatar-menu"
        anchorEl={anchor}
        open={Boolean(anchor)}
        onClose={close}
        anchorOrigin={sidebar ? { vertical: 'top', horizontal: 'left' } : { vertical: 'bottom', horizontal: 'right' }}
        transformOrigin={sidebar ? { vertical: 'bottom', horizontal: 'left' } : { vertical: 'top', horizontal: 'right' }}
        slotProps={{ paper: { sx: { minWidth: 240, mt: sidebar ? -1 : 1 } } }}
      >
        <Box sx={{ display: 'flex', alignItems: 'center', gap: 1.25, px: 2, py: 1.25 }}>
          <UserAvatar size={36} name={name} email={email} picture={picture} />
          <Box sx={{ minWidth: 0 }}>
            <Typography sx={{ fontWeight: 600 }} noWrap>
              {name}
            </Typography>
            <Typography variant="caption" sx={{ color: 'text.secondary', display: 'block' }} noWrap>
              {email || 'Signed in'}
            </Typography>
          </Box>
        </Box>
        <Divider />
        <MenuItem onClick={() => go('/profile')}>
          <ListItemIcon>
            <PersonOutlineOutlined fontSize="small" />
          </ListItemIcon>
          My profile
        </MenuItem>
        <MenuItem onClick={() => go('/settings')}>
          <ListItemIcon>
            <SettingsOutlined fontSize="small" />
          </ListItemIcon>
          Settings
        </MenuItem>
        <Divider />
        <MenuItem disabled={busy} onClick={() => void logout(close)} sx={{ color: 'error.main' }}>
          <ListItemIcon sx={{ color: 'error.main' }}>
            {busy ? <CircularProgress size={18} color="inherit" /> : <LogoutOutlined fontSize="small" />}
          </ListItemIcon>
          Log out
        </MenuItem>
      </Menu>
    </>
  );
}

export { UserAvatar };
