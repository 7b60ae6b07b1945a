'use client';

import { useState } from 'react';
import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import TextField from '@mui/material/TextField';
import AddRoundedIcon from '@mui/icons-material/AddRounded';
import { recordTab } from '@/components/records/RecordPage';
import { useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { feesCreateScholarship, feesDeleteScholarship, feesGetScholarships, feesUpdateScholarship } from '@/lib/api';
import {
  answerOfLevel,
  canSaveScholarship,
  newScholarshipForm,
  SCHOLARSHIP_STATUSES,
  scholarshipFields,
  scholarshipFormFrom,
  scholarshipInput,
  scholarshipValue,
  studentOption,
  type ScholarshipForm,
} from '@/lib/fees/fees-page';
import { text, type Doc } from '@/lib/records/common';
import FeeDialog from './FeeDialog';
import { activeStudentsOfLevel, feesFigures, statusFilter } from './feeLists';

const STATUS_CHOICES = [
  ['active', 'Active'],
  ['expired', 'Expired'],
  ['revoked', 'Revoked'],
] as const;

// The scholarships of the active level (and those of none).
export const SCHOLARSHIPS = recordTab<never, null>({
  key: 'scholarships',
  label: 'Scholarships',
  commands: {
    list: async (filters, level) => answerOfLevel(await feesGetScholarships(filters), level),
    stats: feesFigures,
    update: feesUpdateScholarship,
    remove: feesDeleteScholarship,
  },
  lookups: { students: activeStudentsOfLevel },
  lookupFailuresShown: true,
  filters: [statusFilter(SCHOLARSHIP_STATUSES)],
  search: { placeholder: 'Search\u2026', fields: scholarshipFields, testId: 'fees-search' },
  columns: [
    { label: 'Student', sx: { fontWeight: 700 }, cell: (s) => `${text(s.studentFirstName)} ${text(s.studentLastName)}` },
    { label: 'Award', cell: (s) => text(s.name) },
    { label: 'Value', align: 'right', cell: scholarshipValue },
    { label: 'Sponsor', cell: (s) => text(s.sponsor) || '\u2014' },
    { label: 'Status', cell: (s) => <Chip size="small" label={text(s.status)} /> },
  ],
  deleteQuestion: 'Delete this scholarship?',
  empty: { text: 'No scholarships yet.' },
  narrowActions: true,
  drawn: true,
  rowTestId: 'scholarship-row',
  newButtons: [{ label: 'Add scholarship', preset: null, icon: <AddRoundedIcon /> }],
  editor: {
    dialog: ({ ctx, onClose, onSaved }) => <ScholarshipDialog scholarship={ctx.editing} students={ctx.lookups.students ?? []} onClose={onClose} onSaved={onSaved} />,
  },
});

function ScholarshipDialog({ scholarship, students, onClose, onSaved }: { scholarship: Doc | null; students: readonly Doc[]; onClose: () => void; onSaved: () => void }) {
  const { activeLevel } = useSchoolLevel();
  const editing = scholarship !== null;
  const [form, setForm] = useState<ScholarshipForm>(() => (scholarship ? scholarshipFormFrom(scholarship) : newScholarshipForm()));
  const set = (key: keyof ScholarshipForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const field = (key: keyof ScholarshipForm) => ({ value: form[key], onChange: set(key), slotProps: { htmlInput: { name: key } } });

  const save = () => {
    const input = scholarshipInput(form, activeLevel, editing);
    if (!input) return null;
    return scholarship ? feesUpdateScholarship(text(scholarship._id), input) : feesCreateScholarship(input);
  };

  return (
    <FeeDialog title={editing ? 'Edit scholarship' : 'Add scholarship'} canSave={canSaveScholarship(form, editing)} save={save} onClose={onClose} onSaved={onSaved} testId="scholarship-dialog">
      {!editing && (
        <TextField select label="Student" required {...field('studentId')} data-testid="scholarship-student">
          {students.map((s) => (
            <MenuItem key={text(s._id)} value={text(s._id)}>
              {studentOption(s)}
            </MenuItem>
          ))}
        </TextField>
      )}
      <TextField label="Award name" required {...field('name')} />
      <TextField label="Percent" type="number" {...field('percent')} />
      <TextField label="Fixed amount" type="number" {...field('amount')} />
      <TextField label="Sponsor" {...field('sponsor')} />
      <TextField select label="Status" {...field('status')}>
        {STATUS_CHOICES.map(([value, label]) => (
          <MenuItem key={value} value={value}>
            {label}
          </MenuItem>
        ))}
      </TextField>
    </FeeDialog>
  );
}
