'use client';

import type { ReactElement, ReactNode } from 'react';
import Box from '@mui/material/Box';
import Grid from '@mui/material/Grid';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { alpha, keyframes } from '@mui/material/styles';
import { FiguresReloadProvider } from '@/components/common/FiguresReload';
import SectionTabBar, { type SectionTab } from '@/components/common/SectionTabBar';
import { formatCount } from '@/lib/page-utils';

export interface StatCard {
  label: string;
  /** A number is a count, written "5,000". */
  value: ReactNode;
  icon?: ReactElement;
  pulse?: boolean;
}

const amberPulse = keyframes`
  0%, 100% { box-shadow: 0 0 0 0 rgba(237, 108, 2, 0.0); }
  50% { box-shadow: 0 0 0 6px rgba(237, 108, 2, 0.28); }
`;

interface Props {
  overline: string;
  title: string;
  subtitle?: string;
  heroIcon?: ReactElement;
  heroChips?: ReactNode;
  statCards?: readonly StatCard[];
  alertSlot?: ReactNode;
  tabs: readonly SectionTab[];
  tabIndex: number;
  onTabChange: (index: number) => void;
  /** Loads the figures again; the tabs call it after their own saves (useReloadAfterSave). */
  reloadFigures?: () => unknown;
  children: ReactNode;
}

// The frame the module pages share: a hero card with figures, an optional
// alert, the section tabs and the content card.
export default function ModuleWorkspace({
  overline,
  title,
  subtitle,
  heroIcon,
  heroChips,
  statCards = [],
  alertSlot,
  tabs,
  tabIndex,
  onTabChange,
  reloadFigures,
  children,
}: Props) {
  return (
    <Stack spacing={2} sx={{ width: '100%' }}>
      <Paper sx={{ p: { xs: 2, md: 3 } }}>
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ justifyContent: 'space-between', alignItems: { md: 'center' } }}>
          <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
            {heroIcon && (
              <Box
                sx={(theme) => ({
                  width: 56,
                  height: 56,
                  borderRadius: 2,
                  display: 'flex',
                  alignItems: 'center',
                  justifyContent: 'center',
                  color: 'primary.main',
                  bgcolor: alpha(theme.palette.primary.main, 0.1),
                  flexShrink: 0,
                })}
              >
                {heroIcon}
              </Box>
            )}
            <Box>
              <Typography variant="overline" sx={{ color: 'primary.dark', fontWeight: 700, letterSpacing: '0.1em' }}>
                {overline}
              </Typography>
              <Typography variant="h4" component="h2" sx={{ fontWeight: 800, lineHeight: 1.15 }}>
                {title}
              </Typography>
              {subtitle && (
                <Typography sx={{ color: 'text.secondary', maxWidth: 520, mt: 0.5 }}>{subtitle}</Typography>
              )}
            </Box>
          </Stack>
          {heroChips && (
            <Stack direction="row" spacing={1} sx={{ flexWrap: 'wrap' }}>
              {heroChips}
            </Stack>
          )}
        </Stack>
        {statCards.length > 0 && (
          <Grid container spacing={2} sx={{ mt: 2 }}>
            {statCards.map((c) => (
              <Grid key={c.label} size={{ xs: 6, sm: 3 }}>
                <Paper
                  variant="outlined"
                  data-stat-card={c.label}
                  sx={{ p: 2, animation: c.pulse ? `${amberPulse} 2s ease-in-out infinite` : undefined }}
                >
                  <Stack direction="row" spacing={1} sx={{ alignItems: 'center', color: 'text.secondary' }}>
                    {c.icon}
                    <Typography variant="body2" sx={{ fontWeight: 600 }}>
                      {c.label}
                    </Typography>
                  </Stack>
                  <Typography variant="h5" sx={{ fontWeight: 700, mt: 0.5 }}>
                    {typeof c.value === 'number' ? formatCount(c.value) : c.value}
                  </Typography>
                </Paper>
              </Grid>
            ))}
          </Grid>
        )}
      </Paper>
      {alertSlot}
      <Paper>
        <SectionTabBar
          tabs={tabs}
          value={tabs[tabIndex]?.id ?? ''}
          onChange={(id) => onTabChange(Math.max(0, tabs.findIndex((t) => t.id === id)))}
        />
        <Box sx={{ p: { xs: 2, md: 3 }, minHeight: 400 }}>
          {reloadFigures ? <FiguresReloadProvider reload={reloadFigures}>{children}</FiguresReloadProvider> : children}
        </Box>
      </Paper>
    </Stack>
  );
}
