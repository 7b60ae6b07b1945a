'use client';

import { useCallback, useEffect, useState, type ReactElement } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import IconButton from '@mui/material/IconButton';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import AssignmentIndOutlined from '@mui/icons-material/AssignmentIndOutlined';
import CheckCircleOutline from '@mui/icons-material/CheckCircleOutlined';
import DeleteOutline from '@mui/icons-material/DeleteOutlined';
import EditOutlined from '@mui/icons-material/EditOutlined';
import HighlightOff from '@mui/icons-material/HighlightOff';
import HourglassEmptyOutlined from '@mui/icons-material/HourglassEmptyOutlined';
import HowToRegOutlined from '@mui/icons-material/HowToRegOutlined';
import PersonAddAlt1Outlined from '@mui/icons-material/PersonAddAlt1Outlined';
import SchoolOutlined from '@mui/icons-material/SchoolOutlined';
import TaskAltOutlined from '@mui/icons-material/TaskAltOutlined';
import LevelPicker from '@/components/school/LevelPicker';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import { admissionsDelete, admissionsEnroll, admissionsGet, admissionsGetStats, admissionsUpdate } from '@/lib/api';
import { num, type Doc } from '@/lib/records/common';
import { APPLICATION_STATUSES, rowActions, searchApplications, statusChip, type RowAction } from '@/lib/school/admissions';
import ApplicationDialog from './ApplicationDialog';

type Figures = { total: number; pending: number; accepted: number; enrolled: number };
const NO_FIGURES: Figures = { total: 0, pending: 0, accepted: 0, enrolled: 0 };
const shown = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v : '—');

// The admissions page: applications of the active level from pending to enrolled.
export default function AdmissionsPage() {
  return (
    <SchoolLevelProvider>
      <PageFailureProvider>
        <AdmissionsBody />
      </PageFailureProvider>
    </SchoolLevelProvider>
  );
}

function AdmissionsBody() {
  const { activeLevel } = useSchoolLevel();
  const { attempt } = usePageFailure();
  const [applications, setApplications] = useState<Doc[]>([]);
  const [figures, setFigures] = useState<Figures>(NO_FIGURES);
  const [status, setStatus] = useState('all');
  const [query, setQuery] = useState('');
  const [dialog, setDialog] = useState<{ open: boolean; application: Doc | null }>({ open: false, application: null });

  const load = useCallback(async () => {
    // A failed answer leaves what was shown before.
    const [list, stats] = await Promise.all([
      attempt(() => admissionsGet({ ...(status === 'all' ? {} : { status }), educationLevel: activeLevel })),
      attempt(() => admissionsGetStats(null)),
    ]);
    if (list?.success && Array.isArray(list.data)) setApplications(list.data);
    if (stats?.success && stats.data) {
      const d = stats.data;
      setFigures({ total: num(d.total), pending: num(d.pending), accepted: num(d.accepted), enrolled: num(d.enrolled) });
    }
  }, [attempt, status, activeLevel]);

  useEffect(() => {
    void load();
  }, [load]);

  const act = async (application: Doc, action: RowAction) => {
    const id = String(application._id);
    const question = {
      accept: 'Accept this application?',
      reject: 'Reject this application?',
      enrol: 'Enrol this accepted applicant as a student?',
      delete: 'Delete this application?',
      edit: '',
    }[action];
    if (action === 'edit') {
      setDialog({ open: true, application });
      return;
    }
    if (!window.confirm(question)) return;
    const answer = await attempt(() =>
      action === 'accept'
        ? admissionsUpdate(id, { status: 'accepted' })
        : action === 'reject'
          ? admissionsUpdate(id, { status: 'rejected' })
          : action === 'enrol'
            ? admissionsEnroll(id)
            : admissionsDelete(id),
    );
    if (answer?.success) await load();
  };

  const rows = searchApplications(applications, query);

  return (
    <ModuleWorkspace
      overline="Academics"
      title="Admissions"
      subtitle="Create applications as pending, then Accept or Reject. Only accepted applicants can be enrolled."
      heroIcon={<HowToRegOutlined fontSize="large" />}
      statCards={[
        { label: 'Total', value: figures.total, icon: <AssignmentIndOutlined fontSize="small" /> },
        { label: 'Pending', value: figures.pending, icon: <HourglassEmptyOutlined fontSize="small" /> },
        { label: 'Accepted', value: figures.accepted, icon: <TaskAltOutlined fontSize="small" /> },
        { label: 'Enrolled', value: figures.enrolled, icon: <SchoolOutlined fontSize="small" /> },
      ]}
      alertSlot={<PageFailureAlert />}
      tabs={[{ id: 'applications', label: 'Applications', icon: <AssignmentIndOutlined fontSize="small" /> }]}
      tabIndex={0}
      onTabChange={() => {}}
    >
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ mb: 2, alignItems: { md: 'center' } }}>
        <LevelPicker compact />
        <TextField
          size="small"
          placeholder="Search applications…"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          name="application-search"
          sx={{ flex: 1, minWidth: 200 }}
        />
        <TextField select size="small" label="Status" value={status} onChange={(e) => setStatus(e.target.value)} sx={{ minWidth: 160 }} name="status-filter">
          <MenuItem value="all">All</MenuItem>
          {APPLICATION_STATUSES.map((s) => (
            <MenuItem key={s.id} value={s.id}>
              {s.label}
            </MenuItem>
          ))}
        </TextField>
        <Button variant="contained" startIcon={<PersonAddAlt1Outlined />} onClick={() => setDialog({ open: true, application: null })}>
          New application
        </Button>
      </Stack>

      <TableContainer>
        <Table size="small">
          <TableHead>
            <TableRow>
              <TableCell>Application #</TableCell>
              <TableCell>Name</TableCell>
              <TableCell>Program</TableCell>
              <TableCell>Guardian</TableCell>
              <TableCell>Status</TableCell>
              <TableCell align="right">Actions</TableCell>
            </TableRow>
          </TableHead>
          <TableBody>
            {rows.length === 0 ? (
              <TableRow>
                <TableCell colSpan={6}>
                  <Typography color="text.secondary" sx={{ py: 3, textAlign: 'center' }}>
                    No applications yet. Add a new application to get started.
                  </Typography>
                </TableCell>
              </TableRow>
            ) : (
              rows.map((a) => {
                const chip = statusChip(a.status);
                return (
                  <TableRow key={String(a._id)} data-testid="application-row" hover>
                    <TableCell sx={{ fontWeight: 700 }}>{shown(a.applicationNumber)}</TableCell>
                    <TableCell>{[a.firstName, a.lastName].filter((n) => typeof n === 'string').join(' ')}</TableCell>
                    <TableCell>{shown(a.programApplied)}</TableCell>
                    <TableCell>{shown(a.guardianName)}</TableCell>
                    <TableCell>
                      <Chip size="small" label={chip.label} color={chip.colour} variant={chip.colour === 'default' ? 'outlined' : 'filled'} />
                    </TableCell>
                    <TableCell align="right">
                      <RowButtons actions={rowActions(a.status)} onAction={(action) => void act(a, action)} />
                    </TableCell>
                  </TableRow>
                );
              })
            )}
          </TableBody>
        </Table>
      </TableContainer>

      {dialog.open && (
        <ApplicationDialog
          application={dialog.application}
          onClose={() => setDialog({ open: false, application: null })}
          onSaved={() => {
            setDialog({ open: false, application: null });
            void load();
          }}
        />
      )}
    </ModuleWorkspace>
  );
}

const ACTION_BUTTONS: Record<RowAction, { label: string; icon: ReactElement; colour?: 'success' | 'error' | 'primary' }> = {
  accept: { label: 'Accept application', icon: <CheckCircleOutline fontSize="small" />, colour: 'success' },
  reject: { label: 'Reject application', icon: <HighlightOff fontSize="small" />, colour: 'error' },
  enrol: { label: 'Enrol as student', icon: <SchoolOutlined fontSize="small" />, colour: 'primary' },
  edit: { label: 'Edit application', icon: <EditOutlined fontSize="small" /> },
  delete: { label: 'Delete application', icon: <DeleteOutline fontSize="small" /> },
};

function RowButtons({ actions, onAction }: { actions: RowAction[]; onAction: (a: RowAction) => void }) {
  if (actions.length === 0) return null;
  return (
    <Box sx={{ display: 'inline-flex', gap: 0.5 }}>
      {actions.map((a) => {
        const b = ACTION_BUTTONS[a];
        return (
          <Tooltip key={a} title={b.label}>
            <IconButton size="small" color={b.colour} aria-label={b.label} onClick={() => onAction(a)}>
              {b.icon}
            </IconButton>
          </Tooltip>
        );
      })}
    </Box>
  );
}
