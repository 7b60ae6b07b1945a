'use client';

import Chip from '@mui/material/Chip';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import SchoolRoundedIcon from '@mui/icons-material/SchoolRounded';
import { alumniCreate, alumniDelete, alumniGet, alumniGetStats, alumniUpdate } from '@/lib/api';
import { DASH, firstTen, text, type Doc } from '@/lib/records/common';
import {
  ALUMNI_TABS,
  alumniFormFrom,
  alumniPayload,
  alumniSearchFields,
  amountOf,
  canSaveAlumni,
  contactOf,
  donorOf,
  EMPLOYMENT_COLOURS,
  EMPLOYMENT_STATUSES,
  employmentLabel,
  formKind,
  jobLine,
  newAlumniForm,
  type AlumniForm,
  type AlumniKind,
} from '@/lib/library/alumni';
import RecordPage, {
  recordTab,
  type RecordColumn,
  type RecordCommands,
  type RecordEditor,
} from '@/components/records/RecordPage';
import { SelectInput, TextInput, TypedInput } from '@/components/records/fields';

// One list per kind, of the active level; the figures cover every level and kind.
const commandsOf = (kind: AlumniKind): RecordCommands => ({
  list: (_, level) => alumniGet({ kind, educationLevel: level }),
  stats: () => alumniGetStats(),
  create: alumniCreate,
  update: alumniUpdate,
  remove: alumniDelete,
});

const COUNTERS = [
  { label: 'Alumni', key: 'alumni' },
  { label: 'Employed', key: 'employed' },
  { label: 'Events', key: 'events' },
  { label: 'Donations', key: 'donationTotal' },
];

const COLUMNS: Readonly<Record<AlumniKind, readonly RecordColumn[]>> = {
  profile: [
    { label: 'Name', cell: (r: Doc) => `${text(r.firstName)} ${text(r.lastName)}`.trim() || DASH },
    { label: 'Year', cell: (r: Doc) => (r.graduationYear == null || r.graduationYear === '' ? DASH : String(r.graduationYear)) },
    { label: 'Program', cell: (r: Doc) => text(r.program) || DASH },
    {
      label: 'Employment',
      cell: (r: Doc) => (
        <>
          <Chip size="small" label={employmentLabel(r.employmentStatus)} color={EMPLOYMENT_COLOURS[text(r.employmentStatus)] ?? 'default'} />
          {jobLine(r) && (
            <Typography variant="caption" sx={{ display: 'block', color: 'text.secondary', mt: 0.5 }}>
              {jobLine(r)}
            </Typography>
          )}
        </>
      ),
    },
    { label: 'Contact', cell: (r: Doc) => contactOf(r) || DASH },
  ],
  event: [
    { label: 'Event', cell: (r: Doc) => text(r.title) || DASH },
    { label: 'Date', cell: (r: Doc) => firstTen(r.eventDate) || DASH },
    { label: 'Location', cell: (r: Doc) => text(r.location) || DASH },
  ],
  donation: [
    { label: 'Donor', cell: (r: Doc) => donorOf(r) },
    { label: 'Date', cell: (r: Doc) => firstTen(r.donationDate) || DASH },
    { label: 'Amount', cell: (r: Doc) => <span data-amount>{amountOf(r)}</span>, align: 'right' },
  ],
};

const editorOf = (tabKind: AlumniKind): RecordEditor<AlumniForm, AlumniKind> => ({
  newTitle: 'Add alumni',
  editTitle: 'Edit record',
  newForm: (kind) => newAlumniForm(kind),
  formFrom: alumniFormFrom,
  canSave: canSaveAlumni,
  payload: (form, { level, editing }) => alumniPayload(form, tabKind, level, editing),
  saveLabels: { create: 'Save', update: 'Save' },
  closableWhileSaving: true,
  fields: (form, set) => {
    const kind = formKind(form);
    return (
      <>
        {kind === 'profile' && (
          <>
            <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
              <TextInput required name="firstName" label="First name" value={form.firstName} onChange={(firstName) => set({ firstName })} />
              <TextInput required name="lastName" label="Last name" value={form.lastName} onChange={(lastName) => set({ lastName })} />
            </Stack>
            <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
              <TextInput
                name="graduationYear"
                label="Graduation year"
                value={String(form.graduationYear)}
                onChange={(graduationYear) => set({ graduationYear })}
              />
              <TextInput name="program" label="Program" value={form.program} onChange={(program) => set({ program })} />
            </Stack>
            <SelectInput
              name="employmentStatus"
              label="Employment"
              value={form.employmentStatus}
              options={EMPLOYMENT_STATUSES}
              onChange={(employmentStatus) => set({ employmentStatus })}
            />
            <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
              <TextInput name="employer" label="Employer" value={form.employer} onChange={(employer) => set({ employer })} />
              <TextInput name="jobTitle" label="Job title" value={form.jobTitle} onChange={(jobTitle) => set({ jobTitle })} />
            </Stack>
            <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
              <TextInput name="email" label="Email" value={form.email} onChange={(email) => set({ email })} />
              <TextInput name="phone" label="Phone" value={form.phone} onChange={(phone) => set({ phone })} />
            </Stack>
          </>
        )}
        {kind === 'event' && (
          <>
            <TextInput required name="title" label="Title" value={form.title} onChange={(title) => set({ title })} />
            <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
              <TypedInput type="date" name="eventDate" label="Date" value={form.eventDate} onChange={(eventDate) => set({ eventDate })} />
              <TextInput name="location" label="Location" value={form.location} onChange={(location) => set({ location })} />
            </Stack>
          </>
        )}
        {kind === 'donation' && (
          <>
            <TextInput name="donorName" label="Donor name" value={form.donorName} onChange={(donorName) => set({ donorName })} />
            <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
              <TypedInput
                type="number"
                name="amount"
                label="Amount"
                required
                value={form.amount}
                helperText="More than 0"
                onChange={(amount) => set({ amount })}
              />
              <TypedInput type="date" name="donationDate" label="Date" value={form.donationDate} onChange={(donationDate) => set({ donationDate })} />
            </Stack>
          </>
        )}
        <TextInput multiline rows={2} name="notes" label="Notes" value={form.notes} onChange={(notes) => set({ notes })} />
      </>
    );
  },
});

const TABS = ALUMNI_TABS.map((t) =>
  recordTab<AlumniForm, AlumniKind>({
    key: t.kind,
    label: t.label,
    commands: commandsOf(t.kind),
    search: { placeholder: 'Search\u2026', fields: alumniSearchFields },
    columns: COLUMNS[t.kind],
    deleteQuestion: 'Delete this record?',
    empty: { icon: <SchoolRoundedIcon />, text: 'No records yet.' },
    actionsTitle: '',
    newButtons: [{ label: t.button, preset: t.kind, dialogTitle: t.button }],
    editor: editorOf(t.kind),
  }),
);

// A directory of graduates with their employment, alumni events and donations, per education level.
export default function AlumniPage() {
  return (
    <RecordPage
      testId="alumni"
      overline="Examinations"
      title="Alumni"
      description="Directory of graduates, employment tracking, alumni events, and donations."
      counters={COUNTERS}
      views={TABS}
    />
  );
}
