'use client';

import Chip from '@mui/material/Chip';
import Stack from '@mui/material/Stack';
import PlayArrowRoundedIcon from '@mui/icons-material/PlayArrowRounded';
import WorkspacePremiumRoundedIcon from '@mui/icons-material/WorkspacePremiumRounded';
import { graduationCreate, graduationDelete, graduationGet, graduationGetStats, graduationUpdate } from '@/lib/api';
import { DASH, firstTen, text, type Doc } from '@/lib/records/common';
import {
  canSaveGraduation,
  GRADUATION_STATUS_COLOURS,
  GRADUATION_STATUSES,
  graduationFormFrom,
  graduationPayload,
  graduationSearchFields,
  graduationStatusLabel,
  newGraduationForm,
  nextStep,
  type GraduationForm,
} from '@/lib/library/graduation';
import RecordPage, { type RecordCommands, type RecordEditor, type RecordFilter } from '@/components/records/RecordPage';
import { SelectInput, StudentSelect, TextInput, TypedInput } from '@/components/records/fields';
import { StudentCell } from '@/components/records/cells';

// The list of the active level; the figures cover the whole organisation.
const COMMANDS: RecordCommands = {
  list: (filters, level) => graduationGet({ ...filters, educationLevel: level }),
  stats: () => graduationGetStats(),
  create: graduationCreate,
  update: graduationUpdate,
  remove: graduationDelete,
};

const FILTERS: readonly RecordFilter[] = [{ key: 'status', label: 'Status', options: [['all', 'All'], ...GRADUATION_STATUSES] }];

const COUNTERS = [
  { label: 'Eligible', key: 'eligible' },
  { label: 'Cleared', key: 'cleared' },
  { label: 'Graduated', key: 'graduated' },
  { label: 'Certificates', key: 'certificates' },
];

const COLUMNS = [
  { label: 'Student', cell: (r: Doc) => <StudentCell row={r} /> },
  { label: 'Program', cell: (r: Doc) => text(r.program) || DASH },
  {
    label: 'Status',
    cell: (r: Doc) => (
      <Chip size="small" label={graduationStatusLabel(r.status) || DASH} color={GRADUATION_STATUS_COLOURS[text(r.status)] ?? 'default'} />
    ),
  },
  { label: 'Ceremony', cell: (r: Doc) => firstTen(r.ceremonyDate) || DASH },
  { label: 'Certificate', cell: (r: Doc) => <span data-certificate>{text(r.certificateNumber) || DASH}</span> },
  { label: 'Gown', cell: (r: Doc) => text(r.gownSize) || DASH },
];

// The first step is an icon, the later ones are worded buttons.
const QUICK_ACTIONS = [
  (r: Doc) => {
    const step = nextStep(r);
    if (!step) return null;
    const icon = step.status === 'pending_clearance' ? <PlayArrowRoundedIcon fontSize="small" color="primary" /> : undefined;
    return { label: step.label, icon, patch: { status: step.status } };
  },
];

const EDITOR: RecordEditor<GraduationForm, null> = {
  newTitle: 'Add candidate',
  editTitle: 'Edit candidate',
  newForm: newGraduationForm,
  formFrom: graduationFormFrom,
  canSave: canSaveGraduation,
  payload: (form, { level, editing }) => graduationPayload(form, level, editing),
  saveLabels: { create: 'Save', update: 'Save' },
  closableWhileSaving: true,
  fields: (form, set, { students, editing }) => (
    <>
      {!editing && (
        <StudentSelect
          required
          value={form.studentId}
          onChange={(studentId) => set({ studentId })}
          students={students}
          emptyLabel="No active students for this level"
        />
      )}
      <SelectInput name="status" label="Status" value={form.status} options={GRADUATION_STATUSES} onChange={(status) => set({ status })} />
      <TextInput name="program" label="Program" value={form.program} onChange={(program) => set({ program })} />
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TypedInput type="date" name="ceremonyDate" label="Ceremony date" value={form.ceremonyDate} onChange={(ceremonyDate) => set({ ceremonyDate })} />
        <TextInput name="gownSize" label="Gown size" value={form.gownSize} onChange={(gownSize) => set({ gownSize })} />
      </Stack>
      <TextInput
        name="certificateNumber"
        label="Certificate number"
        value={form.certificateNumber}
        helperText="Auto-issued when status becomes graduated if left blank"
        onChange={(certificateNumber) => set({ certificateNumber })}
      />
      <TextInput multiline rows={2} name="clearanceNotes" label="Clearance notes" value={form.clearanceNotes} onChange={(clearanceNotes) => set({ clearanceNotes })} />
      <TextInput multiline rows={2} name="notes" label="Notes" value={form.notes} onChange={(notes) => set({ notes })} />
    </>
  ),
};

// Each graduating student once, from eligibility through clearance to the certificate.
export default function GraduationPage() {
  return (
    <RecordPage
      testId="graduation"
      overline="Examinations"
      title="Graduation"
      description="Track eligibility, clearance, certificates, and ceremony details for graduating students."
      picksStudents
      commands={COMMANDS}
      filters={FILTERS}
      counters={COUNTERS}
      search={{ placeholder: 'Search student, program, certificate\u2026', fields: graduationSearchFields }}
      columns={COLUMNS}
      quickActions={QUICK_ACTIONS}
      deleteQuestion="Remove this candidate from the graduation list?"
      empty={{ icon: <WorkspacePremiumRoundedIcon />, text: 'No graduation candidates yet. Add an enrolled student to the list.' }}
      actionsTitle=""
      newButtons={[{ label: 'Add candidate', preset: null }]}
      editor={EDITOR}
    />
  );
}
