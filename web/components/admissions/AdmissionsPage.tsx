'use client';

import Chip from '@mui/material/Chip';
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
import RecordPage, { recordTab, type OwnDialog, type QuickAction, type RecordQuickAction } from '@/components/records/RecordPage';
import { admissionsDelete, admissionsEnroll, admissionsGet, admissionsGetStats, admissionsUpdate } from '@/lib/api';
import { applicationFields, APPLICATION_STATUSES, rowActions, statusChip, type RowAction } from '@/lib/admissions/admissions';
import ApplicationDialog from './ApplicationDialog';

const shown = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v : '\u2014');

const EDITOR: OwnDialog<null> = {
  dialog: ({ ctx, onClose, onSaved }) => <ApplicationDialog application={ctx.editing} onClose={onClose} onSaved={onSaved} />,
};

const ACTIONS: Record<RowAction, QuickAction> = {
  accept: { label: 'Accept application', icon: <CheckCircleOutline fontSize="small" />, colour: 'success', patch: { status: 'accepted' }, confirm: 'Accept this application?' },
  reject: { label: 'Reject application', icon: <HighlightOff fontSize="small" />, colour: 'error', patch: { status: 'rejected' }, confirm: 'Reject this application?' },
  enrol: { label: 'Enrol as student', icon: <SchoolOutlined fontSize="small" />, colour: 'primary', run: admissionsEnroll, confirm: 'Enrol this accepted applicant as a student?' },
  edit: { label: 'Edit application', icon: <EditOutlined fontSize="small" />, dialog: EDITOR },
  delete: { label: 'Delete application', icon: <DeleteOutline fontSize="small" />, run: admissionsDelete, confirm: 'Delete this application?' },
};
// Each action where the application's status offers it, in the order of the statuses' rules.
const QUICK_ACTIONS: readonly RecordQuickAction[] = (Object.keys(ACTIONS) as RowAction[]).map(
  (a) => (row) => (rowActions(row.status).includes(a) ? ACTIONS[a] : null),
);

const APPLICATIONS = recordTab<never, null>({
  key: 'applications',
  label: 'Applications',
  icon: <AssignmentIndOutlined fontSize="small" />,
  commands: {
    list: (filters, level) => admissionsGet({ ...filters, educationLevel: level }),
    stats: () => admissionsGetStats(null),
    update: admissionsUpdate,
  },
  filters: [{ key: 'status', label: 'Status', name: 'status-filter', minWidth: 160, options: [['all', 'All'], ...APPLICATION_STATUSES.map((s) => [s.id, s.label] as const)] }],
  search: { placeholder: 'Search applications\u2026', fields: applicationFields, name: 'application-search', minWidth: 200 },
  columns: [
    { label: 'Application #', sx: { fontWeight: 700 }, cell: (a) => shown(a.applicationNumber) },
    { label: 'Name', cell: (a) => [a.firstName, a.lastName].filter((n) => typeof n === 'string').join(' ') },
    { label: 'Program', cell: (a) => shown(a.programApplied) },
    { label: 'Guardian', cell: (a) => shown(a.guardianName) },
    {
      label: 'Status',
      cell: (a) => {
        const chip = statusChip(a.status);
        return <Chip size="small" label={chip.label} color={chip.colour} variant={chip.colour === 'default' ? 'outlined' : 'filled'} />;
      },
    },
  ],
  quickActions: QUICK_ACTIONS,
  edits: false,
  empty: { text: 'No applications yet. Add a new application to get started.' },
  drawn: true,
  rowTestId: 'application-row',
  newButtons: [{ label: 'New application', preset: null, placement: 'search', variant: 'contained', icon: <PersonAddAlt1Outlined /> }],
  editor: EDITOR,
});

// The admissions page: applications of the active level from pending to enrolled.
export default function AdmissionsPage() {
  return (
    <RecordPage
      testId="admissions"
      overline="Academics"
      title="Admissions"
      description="Create applications as pending, then Accept or Reject. Only accepted applicants can be enrolled."
      workspace={{ heroIcon: <HowToRegOutlined fontSize="large" /> }}
      levelInToolbar
      counters={[
        { label: 'Total', key: 'total', icon: <AssignmentIndOutlined fontSize="small" /> },
        { label: 'Pending', key: 'pending', icon: <HourglassEmptyOutlined fontSize="small" /> },
        { label: 'Accepted', key: 'accepted', icon: <TaskAltOutlined fontSize="small" /> },
        { label: 'Enrolled', key: 'enrolled', icon: <SchoolOutlined fontSize="small" /> },
      ]}
      views={[APPLICATIONS]}
    />
  );
}
