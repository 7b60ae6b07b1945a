'use client';

import { Suspense, useEffect, useState } from 'react';
import { usePathname, useSearchParams } from 'next/navigation';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import List from '@mui/material/List';
import ListItemButton from '@mui/material/ListItemButton';
import ListItemIcon from '@mui/material/ListItemIcon';
import ListItemText from '@mui/material/ListItemText';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import ArrowBackRounded from '@mui/icons-material/ArrowBackRounded';
import SwapHorizRounded from '@mui/icons-material/SwapHorizRounded';
import { groupIdForPath, isNavItemSelected, normalizePath, type NavGroup } from '@/lib/navigation';
import { PathIcon } from './pathIcons';
import { useFrameNavigate } from './useFrameNavigate';

type View = 'modules' | 'workspace';

const isHome = (path: string) => {
  const p = normalizePath(path);
  return p === '/' || p === '/dashboard';
};

interface Props {
  departments: NavGroup[];
  /** Called after every navigation, so a drawer can close. */
  onNavigate?: () => void;
}

export default function DepartmentNav(props: Props) {
  return (
    <Suspense fallback={<NavBody {...props} query={new URLSearchParams()} />}>
      <WithQuery {...props} />
    </Suspense>
  );
}

function WithQuery(props: Props) {
  const query = useSearchParams();
  return <NavBody {...props} query={new URLSearchParams(query?.toString() ?? '')} />;
}

function IconTile({ path, active }: { path: string; active: boolean }) {
  return (
    <Box
      sx={(theme) => ({
        width: 32,
        height: 32,
        borderRadius: '8px',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        flexShrink: 0,
        color: active ? 'primary.contrastText' : 'primary.main',
        bgcolor: active ? 'primary.main' : alpha(theme.palette.primary.main, 0.1),
      })}
    >
      <PathIcon path={path} />
    </Box>
  );
}

function Caption({ children }: { children: string }) {
  return (
    <Typography
      variant="caption"
      component="p"
      sx={{ px: 1.5, pt: 1, pb: 0.5, fontWeight: 600, letterSpacing: '0.08em', textTransform: 'uppercase', color: 'text.secondary' }}
    >
      {children}
    </Typography>
  );
}

function NavBody({ departments, onNavigate, query }: Props & { query: URLSearchParams }) {
  const pathname = usePathname() ?? '/';
  const navigate = useFrameNavigate();
  const [view, setView] = useState<View>(() => (isHome(pathname) ? 'modules' : 'workspace'));
  const currentId = groupIdForPath(pathname);
  const current = departments.find((g) => g.id === currentId) ?? null;

  useEffect(() => {
    if (isHome(pathname)) setView('modules');
    else if (departments.some((g) => g.id === groupIdForPath(pathname))) setView('workspace');
  }, [pathname, departments]);

  const go = (path: string) => {
    navigate(path);
    onNavigate?.();
  };

  if (view === 'workspace' && current) {
    return (
      <Stack spacing={1} sx={{ p: 1.5 }} data-nav-view="workspace">
        <Button
          size="small"
          startIcon={<ArrowBackRounded />}
          onClick={() => {
            setView('modules');
            go('/dashboard');
          }}
          sx={{ alignSelf: 'flex-start', color: 'text.secondary' }}
        >
          All departments
        </Button>
        <Stack
          direction="row"
          spacing={1.5}
          sx={(theme) => ({
            alignItems: 'center',
            p: 1.5,
            borderRadius: '10px',
            bgcolor: alpha(theme.palette.primary.main, 0.06),
            border: `1px solid ${alpha(theme.palette.primary.main, 0.15)}`,
          })}
        >
          <IconTile path={current.homePath} active />
          <Box sx={{ minWidth: 0 }}>
            <Typography sx={{ fontWeight: 700, lineHeight: 1.3 }} noWrap>
              {current.title}
            </Typography>
            <Typography variant="caption" sx={{ color: 'text.secondary', display: 'block' }} noWrap>
              {current.subtitle}
            </Typography>
          </Box>
        </Stack>
        <Caption>Workspace</Caption>
        <List dense disablePadding sx={{ display: 'flex', flexDirection: 'column', gap: 0.25 }}>
          {current.pages.map((page) => {
            const selected = isNavItemSelected(page.path, pathname, query);
            return (
              <ListItemButton
                key={page.path + page.title}
                selected={selected}
                onClick={() => go(page.path)}
                sx={(theme) => ({
                  borderRadius: '8px',
                  py: 0.75,
                  '&.Mui-selected, &.Mui-selected:hover': {
                    bgcolor: alpha(theme.palette.primary.main, 0.1),
                    color: 'primary.main',
                  },
                })}
              >
                <ListItemIcon sx={{ minWidth: 34, color: selected ? 'primary.main' : 'text.secondary' }}>
                  <PathIcon path={page.path} />
                </ListItemIcon>
                <ListItemText primary={page.title} slotProps={{ primary: { sx: { fontWeight: selected ? 600 : 500 } } }} />
                {selected && (
                  <Box aria-hidden sx={{ width: 7, height: 7, borderRadius: '50%', bgcolor: 'primary.main', ml: 1 }} />
                )}
              </ListItemButton>
            );
          })}
        </List>
        <Button
          variant="outlined"
          color="inherit"
          size="small"
          startIcon={<SwapHorizRounded />}
          onClick={() => setView('modules')}
          sx={{ mt: 1, borderColor: 'divider', color: 'text.secondary' }}
        >
          Switch department
        </Button>
      </Stack>
    );
  }

  return (
    <Box sx={{ p: 1.5 }} data-nav-view="modules">
      <Caption>Departments</Caption>
      <List dense disablePadding sx={{ display: 'flex', flexDirection: 'column', gap: 0.25 }}>
        {departments.map((group) => {
          const selected = group.id === currentId;
          return (
            <ListItemButton
              key={group.id}
              selected={selected}
              onClick={() => {
                setView('workspace');
                go(group.homePath);
              }}
              sx={(theme) => ({
                borderRadius: '10px',
                py: 0.75,
                gap: 1.5,
                '&.Mui-selected, &.Mui-selected:hover': { bgcolor: alpha(theme.palette.primary.main, 0.08) },
              })}
            >
              <IconTile path={group.homePath} active={selected} />
              <ListItemText
                primary={group.title}
                secondary={group.subtitle}
                slotProps={{
                  primary: { sx: { fontWeight: 600, lineHeight: 1.3 }, noWrap: true },
                  secondary: { variant: 'caption', noWrap: true },
                }}
              />
            </ListItemButton>
          );
        })}
      </List>
    </Box>
  );
}
