'use client';

import Chip from '@mui/material/Chip';
import Stack from '@mui/material/Stack';
import LocalHospitalRoundedIcon from '@mui/icons-material/LocalHospitalRounded';
import { healthCreate, healthDelete, healthGet, healthGetStats, healthUpdate } from '@/lib/api';
import { DASH, firstTen, recordStudentName, text, type Doc } from '@/lib/records/common';
import { SEVERITIES } from '@/lib/welfare/discipline';
import {
  canSaveHealth,
  HEALTH_TYPES,
  healthFormFrom,
  healthPayload,
  healthSearchFields,
  healthTypeLabel,
  newHealthForm,
  type HealthForm,
} from '@/lib/welfare/health';
import RecordPage, { type RecordCommands, type RecordEditor, type RecordFilter } from '@/components/records/RecordPage';
import { SelectInput, StudentSelect, TextInput, TypedInput } from '@/components/records/fields';
import { StudentCell } from '@/components/records/cells';

const COMMANDS: RecordCommands = {
  list: (filters) => healthGet(filters),
  stats: () => healthGetStats(null),
  create: healthCreate,
  update: healthUpdate,
  remove: healthDelete,
};

const FILTERS: readonly RecordFilter[] = [{ key: 'recordType', label: 'Type', options: [['all', 'All types'], ...HEALTH_TYPES] }];

const COUNTERS = [
  { label: 'Records', key: 'total' },
  { label: 'Clinic visits', key: 'clinic_visit' },
  { label: 'Immunizations', key: 'immunization' },
  { label: 'Emergencies', key: 'emergency' },
];

const COLUMNS = [
  { label: 'Date', cell: (r: Doc) => firstTen(r.recordDate) || DASH },
  { label: 'Student', cell: (r: Doc) => <StudentCell row={r} /> },
  { label: 'Type', cell: (r: Doc) => <Chip size="small" variant="outlined" label={healthTypeLabel(r.type)} /> },
  { label: 'Title', cell: (r: Doc) => text(r.title) || DASH },
  { label: 'Provider', cell: (r: Doc) => text(r.provider) || DASH },
];

const EDITOR: RecordEditor<HealthForm, null> = {
  newTitle: 'New health record',
  editTitle: 'Edit health record',
  newForm: () => newHealthForm(),
  formFrom: (row) => healthFormFrom(row),
  canSave: canSaveHealth,
  payload: (form, { editing }) => healthPayload(form, editing),
  fields: (form, set, { students, editing }) => (
    <>
      <StudentSelect
        required
        value={form.studentId}
        onChange={(studentId) => set({ studentId })}
        students={students}
        currentLabel={editing ? recordStudentName(editing) : undefined}
      />
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TypedInput type="date" name="recordDate" label="Date" value={form.recordDate} onChange={(recordDate) => set({ recordDate })} />
        <SelectInput name="type" label="Type" value={form.type} options={HEALTH_TYPES} onChange={(type) => set({ type })} />
      </Stack>
      <TextInput required name="title" label="Title" value={form.title} onChange={(title) => set({ title })} />
      <TextInput name="diagnosis" label="Diagnosis / condition" value={form.diagnosis} onChange={(diagnosis) => set({ diagnosis })} />
      <TextInput name="treatment" label="Treatment" value={form.treatment} onChange={(treatment) => set({ treatment })} />
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TextInput name="medication" label="Medication" value={form.medication} onChange={(medication) => set({ medication })} />
        <TextInput name="allergy" label="Allergy" value={form.allergy} onChange={(allergy) => set({ allergy })} />
      </Stack>
      <TextInput name="vaccineName" label="Vaccine" value={form.vaccineName} onChange={(vaccineName) => set({ vaccineName })} />
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TextInput name="dose" label="Dose" value={form.dose} onChange={(dose) => set({ dose })} />
        <TypedInput type="date" name="nextDueDate" label="Next due" value={form.nextDueDate} onChange={(nextDueDate) => set({ nextDueDate })} />
      </Stack>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TextInput name="provider" label="Provider" value={form.provider} onChange={(provider) => set({ provider })} />
        <SelectInput name="severity" label="Severity" value={form.severity} options={SEVERITIES} onChange={(severity) => set({ severity })} />
      </Stack>
      <TextInput multiline rows={3} name="notes" label="Notes" value={form.notes} onChange={(notes) => set({ notes })} />
    </>
  ),
};

// Clinic visits, immunizations, chronic conditions, medication and emergencies of enrolled students.
export default function HealthPage() {
  return (
    <RecordPage
      testId="health"
      overline="Students"
      title="Health & clinic"
      description="Clinic visits, immunizations, chronic conditions, medication, and emergency incidents — stored against enrolled students."
      picksStudents
      commands={COMMANDS}
      filters={FILTERS}
      counters={COUNTERS}
      search={{ placeholder: 'Search student or title\u2026', fields: healthSearchFields }}
      columns={COLUMNS}
      deleteQuestion="Delete this health record?"
      empty={{ icon: <LocalHospitalRoundedIcon />, text: 'No health records yet. Add a clinic visit or immunization to get started.' }}
      newButtons={[{ label: 'New record', preset: null }]}
      editor={EDITOR}
    />
  );
}
