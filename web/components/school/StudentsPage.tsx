'use client';

import { useCallback, useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import CircularProgress from '@mui/material/CircularProgress';
import LinearProgress from '@mui/material/LinearProgress';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Tab from '@mui/material/Tab';
import Tabs from '@mui/material/Tabs';
import Typography from '@mui/material/Typography';
import { FiguresReloadProvider } from '@/components/common/FiguresReload';
import FigureStrip from '@/components/common/FigureStrip';
import { schoolGetDashboardStats } from '@/lib/api';
import { enrolmentCaption, enrolmentShare, enrolmentStatus } from '@/lib/school/directory';
import { LEVELS, normalizeLevel, scopeText } from '@/lib/school/levels';
import ClassesTab from './ClassesTab';
import DirectoryTab from './DirectoryTab';
import LevelPicker, { LevelIcon } from './LevelPicker';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from './PageFailure';
import RemindersTab from './RemindersTab';
import { SchoolLevelProvider, useSchoolLevel } from './SchoolLevelProvider';
import SchoolSettingsTab from './SchoolSettingsTab';
import { num } from '@/lib/records/common';

type Stats = Record<string, unknown>;

const TABS = ['Overview', 'Directory', 'Classes', 'Settings', 'Reminders'] as const;

// The students page: the school's register by education level, its classes,
// its settings and the guardian reminders.
export default function StudentsPage() {
  return (
    <SchoolLevelProvider>
      <PageFailureProvider>
        <StudentsPageBody />
      </PageFailureProvider>
    </SchoolLevelProvider>
  );
}

function useDashboardStats(): [Stats, boolean, () => Promise<void>] {
  const [stats, setStats] = useState<Stats>({});
  const [loading, setLoading] = useState(false);
  const load = useCallback(async () => {
    setLoading(true);
    try {
      const answer = await schoolGetDashboardStats(null);
      // A failed count leaves what was shown before.
      if (answer.success && answer.data) setStats(answer.data as Stats);
    } catch {
      // counts are not essential to the page
    } finally {
      setLoading(false);
    }
  }, []);
  return [stats, loading, load];
}

function StudentsPageBody() {
  const { enabledLevels, institutionTitle } = useSchoolLevel();
  const { clear } = usePageFailure();
  const [tab, setTab] = useState(0);
  const [stats, statsLoading, loadStats] = useDashboardStats();

  useEffect(() => {
    void loadStats();
  }, [tab, loadStats]);

  const figures: [string, number][] = [
    ['Total students', num(stats.totalStudents)],
    ['Active', num(stats.activeStudents)],
    ['Classes', num(stats.classCount)],
    ['Levels', enabledLevels.length],
  ];

  return (
    <Box sx={{ p: { xs: 2, md: 3 }, width: '100%' }} data-testid="students-page">
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ alignItems: { md: 'center' }, justifyContent: 'space-between' }}>
        <Box>
          <Typography variant="overline" color="text.secondary">
            Students
          </Typography>
          <Typography variant="h4" component="h1">
            Student management
          </Typography>
          <Typography color="text.secondary" data-testid="students-scope">
            {scopeText(enabledLevels, institutionTitle)}. Enrol students, assign classes, manage guardians, and send campus
            reminders.
          </Typography>
        </Box>
        <LevelPicker compact />
      </Stack>

      <FigureStrip figures={figures} />

      <PageFailureAlert />

      <Tabs
        value={tab}
        onChange={(_, v: number) => {
          setTab(v);
          clear();  // a failure belongs to the tab it happened on
        }} variant="scrollable" scrollButtons="auto" sx={{ mb: 2 }}>
        {TABS.map((t) => (
          <Tab key={t} label={t} data-testid={`tab-${t}`} />
        ))}
      </Tabs>

      <FiguresReloadProvider reload={loadStats}>
        {tab === 0 && <OverviewTab stats={stats} loading={statsLoading} />}
        {tab === 1 && <DirectoryTab />}
        {tab === 2 && <ClassesTab />}
        {tab === 3 && <SchoolSettingsTab />}
        {tab === 4 && <RemindersTab />}
      </FiguresReloadProvider>

      <Typography variant="caption" color="text.secondary" component="p" sx={{ mt: 3 }}>
        Related: Attendance, Discipline, Health, and Access &amp; security are in the Students workspace menu. Fees and
        payments live under Finance.
      </Typography>
    </Box>
  );
}

function OverviewTab({ stats, loading }: { stats: Stats; loading: boolean }) {
  const { institutionTitle } = useSchoolLevel();
  const byLevel = Array.isArray(stats.byLevel) ? (stats.byLevel as Stats[]) : [];
  const largest = Math.max(1, ...byLevel.map((e) => num(e.students)));
  const total = num(stats.totalStudents);
  const active = num(stats.activeStudents);
  if (loading && Object.keys(stats).length === 0) return <CircularProgress size={28} />;
  return (
    <Stack spacing={3}>
      <Typography>
        Live enrolment for <strong>{institutionTitle}</strong>. Use Directory to enrol students and Classes to set forms,
        streams, or programmes.
      </Typography>
      <Paper variant="outlined" sx={{ p: 2.5 }}>
        <Typography variant="h6" gutterBottom>
          Enrolment by level
        </Typography>
        {byLevel.length === 0 ? (
          <Typography color="text.secondary">
            No enrolment data yet. Add classes and students to see distribution by level.
          </Typography>
        ) : (
          <Stack spacing={2}>
            {byLevel.map((entry, i) => {
              const level = LEVELS[normalizeLevel(entry.level)];
              return (
                <Box key={i}>
                  <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
                    <LevelIcon level={level.id} />
                    <Typography>{level.label}</Typography>
                  </Stack>
                  <Typography variant="caption" color="text.secondary">
                    {enrolmentCaption(num(entry.students), num(entry.classes), level.studentLabel, level.classPlural)}
                  </Typography>
                  <LinearProgress
                    variant="determinate"
                    value={enrolmentShare(num(entry.students), largest)}
                    sx={{ height: 8, borderRadius: 4, '& .MuiLinearProgress-bar': { bgcolor: level.accent } }}
                  />
                </Box>
              );
            })}
          </Stack>
        )}
      </Paper>
      <Paper variant="outlined" sx={{ p: 2.5 }}>
        <Typography variant="h6" gutterBottom>
          Enrolment status
        </Typography>
        <Typography>{enrolmentStatus(total, active, num(stats.classCount))}</Typography>
      </Paper>
    </Stack>
  );
}
