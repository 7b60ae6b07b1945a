'use client';

import Box from '@mui/material/Box';
import Checkbox from '@mui/material/Checkbox';
import FormControlLabel from '@mui/material/FormControlLabel';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import CheckCircleOutlineRoundedIcon from '@mui/icons-material/CheckCircleOutlineRounded';
import GavelRoundedIcon from '@mui/icons-material/GavelRounded';
import {
  disciplineCreate,
  disciplineDelete,
  disciplineGet,
  disciplineGetStats,
  disciplineUpdate,
} from '@/lib/api';
import { DASH, firstTen, recordStudentName, text, type Doc } from '@/lib/records/common';
import {
  canSaveDiscipline,
  disciplineFormFrom,
  disciplinePayload,
  disciplineSearchFields,
  INCIDENT_STATUS_COLOURS,
  INCIDENT_STATUSES,
  INCIDENT_TYPE_COLOURS,
  INCIDENT_TYPES,
  incidentTypeLabel,
  newDisciplineForm,
  pointsText,
  SEVERITIES,
  type DisciplineForm,
} from '@/lib/welfare/discipline';
import RecordPage, { type RecordCommands, type RecordEditor, type RecordFilter } from '@/components/records/RecordPage';
import { SelectInput, StudentSelect, TextInput, TypedInput } from '@/components/records/fields';
import { StudentCell } from '@/components/records/cells';
import { hintOf } from '@/components/records/RowHints';
import { RowChip } from '@/components/common/rowParts';

const COMMANDS: RecordCommands = {
  list: (filters) => disciplineGet(filters),
  stats: () => disciplineGetStats(null),
  create: disciplineCreate,
  update: disciplineUpdate,
  remove: disciplineDelete,
};

const FILTERS: readonly RecordFilter[] = [
  { key: 'recordType', label: 'Type', options: [['all', 'All types'], ...INCIDENT_TYPES] },
  { key: 'status', label: 'Status', options: [['all', 'All'], ...INCIDENT_STATUSES] },
];

const COUNTERS = [
  { label: 'Incidents', key: 'total' },
  { label: 'Open', key: 'open' },
  { label: 'Suspensions', key: 'suspension' },
  { label: 'Points balance', key: 'pointsBalance' },
];

const COLUMNS = [
  { label: 'Date', cell: (r: Doc) => firstTen(r.incidentDate) || DASH },
  { label: 'Student', cell: (r: Doc) => <StudentCell row={r} /> },
  {
    label: 'Type',
    cell: (r: Doc) => <RowChip label={incidentTypeLabel(r.type)} color={INCIDENT_TYPE_COLOURS[text(r.type)] ?? 'default'} />,
  },
  { label: 'Severity', cell: (r: Doc) => text(r.severity) || DASH },
  {
    label: 'Description',
    cell: (r: Doc) => (
      <Box sx={{ maxWidth: 320 }}>
        <Typography variant="body2" noWrap {...hintOf(text(r.description))}>
          {text(r.description) || DASH}
        </Typography>
        {r.parentNotified === true && (
          <Typography variant="caption" sx={{ color: 'text.secondary' }}>
            Parent notified
          </Typography>
        )}
      </Box>
    ),
  },
  { label: 'Points', cell: (r: Doc) => <span data-points>{pointsText(r.points)}</span> },
  {
    label: 'Status',
    cell: (r: Doc) => <RowChip label={text(r.status) || DASH} color={INCIDENT_STATUS_COLOURS[text(r.status)] ?? 'default'} />,
  },
];

const QUICK_ACTIONS = [
  (r: Doc) =>
    r.status === 'open'
      ? { label: 'Mark resolved', icon: <CheckCircleOutlineRoundedIcon fontSize="small" color="success" />, patch: { status: 'resolved' } }
      : null,
];

const EDITOR: RecordEditor<DisciplineForm, null> = {
  newTitle: 'New incident',
  editTitle: 'Edit incident',
  newForm: () => newDisciplineForm(),
  formFrom: (row) => disciplineFormFrom(row),
  canSave: canSaveDiscipline,
  payload: (form, { editing }) => disciplinePayload(form, editing),
  fields: (form, set, { students, editing }) => (
    <>
      <StudentSelect
        required
        value={form.studentId}
        onChange={(studentId) => set({ studentId })}
        students={students}
        emptyLabel="No active students for this level"
        currentLabel={editing ? recordStudentName(editing) : undefined}
      />
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TypedInput type="date" name="incidentDate" label="Incident date" value={form.incidentDate} onChange={(incidentDate) => set({ incidentDate })} />
        <SelectInput name="type" label="Type" value={form.type} options={INCIDENT_TYPES} onChange={(type) => set({ type })} />
      </Stack>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <SelectInput name="severity" label="Severity" value={form.severity} options={SEVERITIES} onChange={(severity) => set({ severity })} />
        <SelectInput name="status" label="Status" value={form.status} options={INCIDENT_STATUSES} onChange={(status) => set({ status })} />
        <TypedInput type="number" name="points" label="Points" value={form.points} helperText="Blank = default by type" onChange={(points) => set({ points })} />
      </Stack>
      <TextInput required multiline rows={3} name="description" label="Description" value={form.description} onChange={(description) => set({ description })} />
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TextInput name="actionTaken" label="Action taken" value={form.actionTaken} onChange={(actionTaken) => set({ actionTaken })} />
        <TextInput name="location" label="Location" value={form.location} onChange={(location) => set({ location })} />
      </Stack>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TextInput name="reportedBy" label="Reported by" value={form.reportedBy} onChange={(reportedBy) => set({ reportedBy })} />
        <TypedInput type="date" name="parentMeetingDate" label="Parent meeting date" value={form.parentMeetingDate} onChange={(parentMeetingDate) => set({ parentMeetingDate })} />
      </Stack>
      <TextInput multiline rows={2} name="notes" label="Notes" value={form.notes} onChange={(notes) => set({ notes })} />
      <FormControlLabel
        control={<Checkbox name="parentNotified" checked={form.parentNotified} onChange={(e) => set({ parentNotified: e.target.checked })} />}
        label="Parent / guardian notified"
      />
    </>
  ),
};

// Incidents, sanctions, parent meetings and behaviour points against enrolled students.
export default function DisciplinePage() {
  return (
    <RecordPage
      testId="discipline"
      overline="Students"
      title="Discipline"
      description="Record incidents, sanctions, parent meetings, and behavior points against enrolled students. KPIs update from live records."
      picksStudents
      commands={COMMANDS}
      filters={FILTERS}
      counters={COUNTERS}
      search={{ placeholder: 'Search student, number, description\u2026', fields: disciplineSearchFields }}
      columns={COLUMNS}
      quickActions={QUICK_ACTIONS}
      deleteQuestion="Delete this discipline record?"
      empty={{ icon: <GavelRoundedIcon />, text: 'No discipline records yet. Record the first incident to begin the case file.' }}
      newButtons={[{ label: 'New incident', preset: null }]}
      editor={EDITOR}
    />
  );
}
