'use client';

import { useEffect, useMemo, useState } from 'react';
import Link from 'next/link';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Grid from '@mui/material/Grid';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import { LineChart, lineClasses } from '@mui/x-charts/LineChart';
import ApartmentRounded from '@mui/icons-material/ApartmentRounded';
import ArrowForwardRounded from '@mui/icons-material/ArrowForwardRounded';
import HourglassTopRounded from '@mui/icons-material/HourglassTopRounded';
import InsightsOutlined from '@mui/icons-material/InsightsOutlined';
import WarningAmberRounded from '@mui/icons-material/WarningAmberRounded';
import { useAuth } from '@/components/auth/AuthProvider';
import { useModuleAccess } from '@/components/access/ModuleAccess';
import { PATH_ICONS } from '@/components/frame/pathIcons';
import { RECORDS_PULLED_EVENT } from '@/lib/auto-sync';
import { errorText } from '@/lib/bridge';
import type { ActionResult } from '@/lib/api/core';
import { COUNT_AXIS, MONEY_AXIS } from '@/lib/page-utils';
import { examsGetStats, hostelGetStats, libraryGetStats, lmsGetStats, schoolGetDashboardStats, timetableGetStats, transportGetStats } from '@/lib/api';
import {
  commandsFor,
  figureValue,
  formatFigure,
  quickLinkColour,
  quickLinks,
  trendPoints,
  visibleCharts,
  visibleFigures,
  welcomeHeading,
  type DashboardChart,
  type DashboardFigure,
  type StatsAnswer,
} from '@/lib/dashboard';

// One client call per stats command a card may read.
const STATS_CALLS: Readonly<Record<string, () => Promise<ActionResult<unknown>>>> = {
  school_get_dashboard_stats_cmd: () => schoolGetDashboardStats(null),
  exams_get_stats_cmd: examsGetStats,
  lms_get_stats_cmd: lmsGetStats,
  library_get_stats_cmd: libraryGetStats,
  hostel_get_stats_cmd: hostelGetStats,
  transport_get_stats_cmd: transportGetStats,
  timetable_get_stats_cmd: timetableGetStats,
};

async function loadStats(command: string): Promise<StatsAnswer> {
  const call = STATS_CALLS[command];
  if (!call) return { error: `${command} is not available` };
  try {
    const answer = await call();
    if (answer?.success && answer.data && typeof answer.data === 'object') return { data: answer.data as Record<string, unknown> };
    return { error: answer?.error || 'Failed to load the figures' };
  } catch (reason) {
    return { error: errorText(reason) };
  }
}

// The landing page of the signed-in area: a greeting, the school's figures and trends
// that the user's modules cover, and quick links to the departments they may open.
export default function DashboardHome() {
  const { user } = useAuth();
  const { isReady, hasAssignedModules, canAccess } = useModuleAccess();
  const meta = user?.publicMetadata ?? {};
  const pending = meta.role === 'pending';
  const company = meta.pendingCompanyName || meta.companyName;
  // The organisation the figures are of; a pending member has none yet.
  const organisation = pending ? null : meta.companyName;

  if (!isReady) {
    return (
      <Box sx={{ minHeight: '40vh', display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
        <CircularProgress />
      </Box>
    );
  }

  return (
    <Stack spacing={3} sx={{ width: '100%', maxWidth: 1700 }}>
      <Paper
        sx={(theme) => ({
          p: { xs: 3, md: 4 },
          background: `linear-gradient(135deg, ${alpha(theme.palette.primary.main, 0.12)} 0%, ${alpha(theme.palette.primary.main, 0.03)} 100%)`,
          border: `1px solid ${alpha(theme.palette.primary.main, 0.2)}`,
        })}
      >
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ justifyContent: 'space-between', alignItems: { md: 'center' } }}>
          <Box>
            <Typography variant="overline" sx={{ color: 'primary.dark', fontWeight: 700, letterSpacing: '0.1em' }}>
              School Management System
            </Typography>
            <Typography variant="h4" component="h2" sx={{ fontWeight: 700, mt: 0.5 }}>
              {welcomeHeading(user?.firstName)}
            </Typography>
            <Typography sx={{ color: 'text.secondary', mt: 1 }}>
              Campus overview — enrollment, attendance, fees, exams, and quick access to all modules.
            </Typography>
            {organisation && (
              <Chip
                icon={<ApartmentRounded />}
                label={organisation}
                variant="outlined"
                sx={{ mt: 2, bgcolor: 'background.paper' }}
                data-testid="dashboard-organisation"
              />
            )}
          </Box>
          {canAccess('/school') && (
            <Button component={Link} href="/school" variant="contained" sx={{ flexShrink: 0 }}>
              Student directory
            </Button>
          )}
        </Stack>
      </Paper>

      {pending && (
        <Paper role="status" sx={{ p: 3, display: 'flex', gap: 2, alignItems: 'flex-start' }}>
          <Box sx={(t) => ({ p: 1, borderRadius: '10px', color: 'info.dark', bgcolor: alpha(t.palette.info.main, 0.18), display: 'flex' })}>
            <HourglassTopRounded />
          </Box>
          <Box>
            <Typography variant="h6" component="h3" sx={{ fontWeight: 700 }}>
              Join request pending
            </Typography>
            <Typography sx={{ color: 'text.secondary', mt: 0.5 }}>
              Your join request to <b>{company || 'the organisation'}</b> is pending approval. You will be notified once
              approved.
            </Typography>
          </Box>
        </Paper>
      )}

      {!pending && !hasAssignedModules && (
        <Paper role="status" sx={{ p: 3, display: 'flex', gap: 2, alignItems: 'flex-start' }}>
          <WarningAmberRounded sx={{ color: 'warning.main', mt: 0.25 }} />
          <Box>
            <Typography variant="h6" component="h3" sx={{ fontWeight: 700 }}>
              No modules assigned
            </Typography>
            <Typography sx={{ color: 'text.secondary', mt: 0.5 }}>
              Your account is active, but you don&apos;t have access to any modules yet. Ask your administrator to assign
              modules in the Administration panel.
            </Typography>
          </Box>
        </Paper>
      )}

      {hasAssignedModules && (
        <>
          <Figures canAccess={canAccess} />
          <QuickLinks canAccess={canAccess} />
        </>
      )}
    </Stack>
  );
}

function Figures({ canAccess }: { canAccess: (path: string) => boolean }) {
  const figures = useMemo(() => visibleFigures(canAccess), [canAccess]);
  const charts = useMemo(() => visibleCharts(canAccess), [canAccess]);
  const commands = useMemo(() => commandsFor(figures, charts), [figures, charts]);
  const key = commands.join(' ');
  const [answers, setAnswers] = useState<Record<string, StatsAnswer> | null>(null);
  // Counts the synchronisations that brought records since the page opened: the figures are
  // read again after each, the last ones staying on show meanwhile.
  const [pulls, setPulls] = useState(0);

  useEffect(() => {
    const pulled = () => setPulls((n) => n + 1);
    window.addEventListener(RECORDS_PULLED_EVENT, pulled);
    return () => window.removeEventListener(RECORDS_PULLED_EVENT, pulled);
  }, []);

  useEffect(() => {
    let live = true;
    const wanted = key === '' ? [] : key.split(' ');
    if (wanted.length === 0) return;
    // Every call settles (a rejection becomes a failure), so the spinner always ends.
    void Promise.all(wanted.map(async (c) => [c, await loadStats(c)] as const)).then((pairs) => {
      if (live) setAnswers(Object.fromEntries(pairs));
    });
    return () => {
      live = false;
    };
  }, [key, pulls]);

  if (commands.length === 0) return null;
  if (answers === null) {
    return (
      <Box sx={{ display: 'flex', justifyContent: 'center', py: 6 }} data-testid="dashboard-loading">
        <CircularProgress />
      </Box>
    );
  }
  const failures = [...new Set(Object.values(answers).flatMap((a) => ('error' in a ? [a.error] : [])))];

  return (
    <Stack spacing={3}>
      {failures.length > 0 && (
        <Alert severity="warning" data-testid="dashboard-alert">
          Some figures could not be loaded: {failures.join('; ')}
        </Alert>
      )}
      {figures.length > 0 && (
        <Grid container spacing={2}>
          {figures.map((f) => (
            <Grid key={f.label} size={{ xs: 6, sm: 4, lg: 3, xl: 2 }}>
              <FigureCard figure={f} value={formatFigure(figureValue(answers[f.command ?? ''], f.field), f.format)} />
            </Grid>
          ))}
        </Grid>
      )}
      {charts.length > 0 && (
        <Grid container spacing={2}>
          {charts.map((c) => (
            <Grid key={c.title} size={{ xs: 12, md: charts.length > 1 ? 6 : 12 }}>
              <TrendChart chart={c} answer={answers[c.command]} />
            </Grid>
          ))}
        </Grid>
      )}
    </Stack>
  );
}

function FigureCard({ figure, value }: { figure: DashboardFigure; value: string }) {
  const Icon = PATH_ICONS[figure.path] ?? InsightsOutlined;
  return (
    <Paper variant="outlined" sx={{ p: 2, height: '100%' }} data-figure={figure.label} data-command={figure.command ?? ''}>
      <Stack direction="row" spacing={1.5} sx={{ alignItems: 'flex-start', justifyContent: 'space-between' }}>
        <Box sx={{ minWidth: 0 }}>
          <Typography variant="caption" sx={{ color: 'text.secondary', textTransform: 'uppercase', letterSpacing: '0.06em', fontWeight: 600 }}>
            {figure.label}
          </Typography>
          <Typography variant="h5" sx={{ fontWeight: 800, mt: 0.5 }} data-figure-value>
            {value}
          </Typography>
        </Box>
        <Box
          sx={{
            width: 40,
            height: 40,
            borderRadius: 1.5,
            flexShrink: 0,
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            color: figure.color,
            bgcolor: alpha(figure.color, 0.12),
          }}
        >
          <Icon fontSize="small" />
        </Box>
      </Stack>
    </Paper>
  );
}

function TrendChart({ chart, answer }: { chart: DashboardChart; answer: StatsAnswer | undefined }) {
  const points = trendPoints(answer, chart);
  const gradient = `dashboard-gradient-${chart.field}`;
  const money = chart.format === 'money';
  const format = (v: number | null) => formatFigure(v ?? 0, money ? 'money' : 'count');
  return (
    <Paper variant="outlined" sx={{ p: 2 }} data-chart={chart.title}>
      <Typography variant="subtitle1" sx={{ fontWeight: 700 }}>
        {chart.title}
      </Typography>
      <LineChart
        height={220}
        hideLegend
        grid={{ horizontal: true, vertical: true }}
        xAxis={[{ scaleType: 'point', data: points.map((p) => p.month) }]}
        yAxis={[money ? MONEY_AXIS : COUNT_AXIS]}
        series={[
          {
            data: points.map((p) => p.value),
            label: chart.title,
            area: true,
            curve: 'monotoneX',
            showMark: false,
            color: chart.color,
            valueFormatter: format,
          },
        ]}
        sx={{
          [`& .${lineClasses.area}`]: { fill: `url(#${gradient})` },
          [`& .${lineClasses.line}`]: { strokeWidth: 2 },
          '& .MuiChartsGrid-line': { strokeDasharray: '3 3' },
        }}
      >
        <defs>
          <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor={chart.color} stopOpacity={0.3} />
            <stop offset="100%" stopColor={chart.color} stopOpacity={0} />
          </linearGradient>
        </defs>
      </LineChart>
    </Paper>
  );
}

function QuickLinks({ canAccess }: { canAccess: (path: string) => boolean }) {
  const links = quickLinks(canAccess);
  if (links.length === 0) return null;
  return (
    <Box data-testid="quick-links">
      <Stack direction="row" spacing={2} sx={{ alignItems: 'flex-end', justifyContent: 'space-between', mb: 2 }}>
        <Box>
          <Typography variant="overline" sx={{ color: 'text.secondary', fontWeight: 700, letterSpacing: '0.1em' }}>
            quick links
          </Typography>
          <Typography variant="h5" component="h3" sx={{ fontWeight: 700 }}>
            Jump to a module
          </Typography>
        </Box>
        <Chip label="Your modules" variant="outlined" />
      </Stack>
      <Grid container spacing={2}>
        {links.map((l) => {
          const Icon = PATH_ICONS[l.path] ?? InsightsOutlined;
          const colour = quickLinkColour(l.key);
          return (
            <Grid key={l.section} size={{ xs: 6, sm: 4, md: 3, lg: 2.4 }}>
              <Paper
                component={Link}
                href={l.path}
                variant="outlined"
                data-quick-link={l.title}
                sx={(theme) => ({
                  display: 'flex',
                  flexDirection: 'column',
                  gap: 1.5,
                  p: 2,
                  height: '100%',
                  position: 'relative',
                  overflow: 'hidden',
                  textDecoration: 'none',
                  color: 'inherit',
                  transition: 'transform 120ms ease, border-color 120ms ease',
                  '&::before': {
                    content: '""',
                    position: 'absolute',
                    top: 0,
                    left: 0,
                    right: 0,
                    height: 3,
                    bgcolor: 'primary.main',
                    opacity: 0,
                    transition: 'opacity 120ms ease',
                  },
                  '&:hover': { transform: 'translateY(-2px)', borderColor: alpha(theme.palette.primary.main, 0.5) },
                  '&:hover::before': { opacity: 1 },
                })}
              >
                <Box
                  sx={{ width: 40, height: 40, borderRadius: 1.5, display: 'flex', alignItems: 'center', justifyContent: 'center', color: '#fff', bgcolor: colour }}
                >
                  <Icon fontSize="small" />
                </Box>
                <Box sx={{ flex: 1 }}>
                  <Typography sx={{ fontWeight: 700 }}>{l.title}</Typography>
                  <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                    {l.subtitle}
                  </Typography>
                </Box>
                <Stack direction="row" spacing={0.5} sx={{ alignItems: 'center', color: colour, fontWeight: 600 }}>
                  <Typography variant="body2" sx={{ fontWeight: 700, color: 'inherit' }}>
                    Open
                  </Typography>
                  <ArrowForwardRounded fontSize="small" />
                </Stack>
              </Paper>
            </Grid>
          );
        })}
      </Grid>
    </Box>
  );
}
