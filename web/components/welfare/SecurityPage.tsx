'use client';

import Chip from '@mui/material/Chip';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import BadgeRoundedIcon from '@mui/icons-material/BadgeRounded';
import LoginRoundedIcon from '@mui/icons-material/LoginRounded';
import PersonAddAltRoundedIcon from '@mui/icons-material/PersonAddAltRounded';
import { securityCreate, securityDelete, securityGet, securityGetStats, securityUpdate } from '@/lib/api';
import { DASH, recordStudentName, text, type Doc } from '@/lib/records/common';
import {
  canSaveSecurity,
  CARD_STATUSES,
  detailsOf,
  DIRECTIONS,
  newSecurityForm,
  SCAN_METHODS,
  SECURITY_KINDS,
  securityFormFrom,
  securityKindLabel,
  securityPayload,
  securitySearchFields,
  subjectOf,
  whenText,
  type SecurityForm,
} from '@/lib/welfare/security';
import RecordPage, { type RecordCommands, type RecordEditor, type RecordFilter } from '@/components/records/RecordPage';
import { SelectInput, StudentSelect, TextInput, TypedInput } from '@/components/records/fields';

const COMMANDS: RecordCommands = {
  list: (filters) => securityGet(filters),
  stats: () => securityGetStats(null),
  create: securityCreate,
  update: securityUpdate,
  remove: securityDelete,
};

const FILTERS: readonly RecordFilter[] = [{ key: 'kind', label: 'Kind', options: [['all', 'All'], ...SECURITY_KINDS] }];

const COUNTERS = [
  { label: 'Today', key: 'today' },
  { label: 'ID cards', key: 'id_card' },
  { label: 'Gate logs', key: 'gate_log' },
  { label: 'Visitors', key: 'visitor' },
];

const COLUMNS = [
  { label: 'When', cell: (r: Doc) => whenText(r) },
  { label: 'Kind', cell: (r: Doc) => <Chip size="small" variant="outlined" label={securityKindLabel(r.kind)} /> },
  {
    label: 'Subject',
    cell: (r: Doc) => {
      const { main, sub } = subjectOf(r);
      return (
        <>
          <Typography variant="body2" sx={{ fontWeight: 600 }}>
            {main}
          </Typography>
          <Typography variant="caption" sx={{ color: 'text.secondary' }}>
            {sub}
          </Typography>
        </>
      );
    },
  },
  { label: 'Details', cell: (r: Doc) => detailsOf(r) },
  { label: 'Status', cell: (r: Doc) => text(r.status) || DASH },
];

const EDITOR: RecordEditor<SecurityForm, string> = {
  newTitle: 'New security record',
  editTitle: 'Edit record',
  newForm: (kind) => newSecurityForm(kind),
  formFrom: (row) => securityFormFrom(row),
  canSave: canSaveSecurity,
  payload: (form, { editing, initial }) => securityPayload(form, editing, initial),
  // Changing the kind keeps what was typed for the other kinds.
  fields: (form, set, { students, editing }) => (
    <>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <SelectInput name="kind" label="Kind" value={form.kind} options={SECURITY_KINDS} onChange={(kind) => set({ kind })} />
        <TypedInput type="datetime-local" name="eventAt" label="Date & time" value={form.eventAt} onChange={(eventAt) => set({ eventAt })} />
      </Stack>
      {form.kind !== 'visitor' && (
        <StudentSelect
          required={form.kind === 'id_card'}
          noneLabel="None"
          value={form.studentId}
          onChange={(studentId) => set({ studentId })}
          students={students}
          currentLabel={editing ? recordStudentName(editing) : undefined}
        />
      )}
      {form.kind === 'visitor' && (
        <>
          <TextInput required name="visitorName" label="Visitor name" value={form.visitorName} onChange={(visitorName) => set({ visitorName })} />
          <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
            <TextInput name="hostName" label="Host / purpose" value={form.hostName} onChange={(hostName) => set({ hostName })} />
            <TextInput name="purpose" label="Purpose" value={form.purpose} onChange={(purpose) => set({ purpose })} />
          </Stack>
        </>
      )}
      {(form.kind === 'gate_log' || form.kind === 'scan') && (
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
          <SelectInput name="direction" label="Direction" value={form.direction} options={DIRECTIONS} onChange={(direction) => set({ direction })} />
          <TextInput name="gate" label="Gate" value={form.gate} onChange={(gate) => set({ gate })} />
          <SelectInput name="scanMethod" label="Method" value={form.scanMethod} options={SCAN_METHODS} onChange={(scanMethod) => set({ scanMethod })} />
        </Stack>
      )}
      {form.kind === 'id_card' && (
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
          <TextInput name="cardNumber" label="Card number (auto if blank)" value={form.cardNumber} onChange={(cardNumber) => set({ cardNumber })} />
          <SelectInput name="status" label="Status" value={form.status} options={CARD_STATUSES} onChange={(status) => set({ status })} />
        </Stack>
      )}
      <TextInput multiline rows={3} name="notes" label="Notes" value={form.notes} onChange={(notes) => set({ notes })} />
    </>
  ),
};

// ID cards, gate entries and exits, scans and campus visitors.
export default function SecurityPage() {
  return (
    <RecordPage
      testId="security"
      overline="Students"
      title="Access & security"
      description="Issue student ID cards, log gate entries/exits, record scans, and manage campus visitors."
      picksStudents
      commands={COMMANDS}
      filters={FILTERS}
      counters={COUNTERS}
      search={{ placeholder: 'Search student, visitor, card, gate\u2026', fields: securitySearchFields }}
      columns={COLUMNS}
      deleteQuestion="Delete this security record?"
      empty={{ icon: <BadgeRoundedIcon />, text: 'No access records yet. Issue an ID card or log a gate entry.' }}
      newButtons={[
        { label: 'Issue ID', preset: 'id_card', icon: <BadgeRoundedIcon /> },
        { label: 'Log entry', preset: 'gate_log', icon: <LoginRoundedIcon /> },
        { label: 'Register visitor', preset: 'visitor', placement: 'search', icon: <PersonAddAltRoundedIcon /> },
      ]}
      editor={EDITOR}
    />
  );
}
