'use client';

import { useState } from 'react';
import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import { useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { feesCreateScholarship, feesDeleteScholarship, feesUpdateScholarship } from '@/lib/api';
import {
  canSaveScholarship,
  newScholarshipForm,
  scholarshipFormFrom,
  scholarshipInput,
  scholarshipValue,
  searchScholarships,
  studentOption,
  type ScholarshipForm,
} from '@/lib/fees/fees-page';
import FeeDialog from './FeeDialog';
import { EmptyRow, HeaderRow, RowActions, useRecordEditor } from './RecordTable';
import { text, type Doc } from '@/lib/records/common';

const STATUS_CHOICES = [
  ['active', 'Active'],
  ['expired', 'Expired'],
  ['revoked', 'Revoked'],
] as const;

interface Props {
  scholarships: Doc[];
  students: Doc[];
  search: string;
  adding: boolean;
  onAddClosed: () => void;
  reload: () => Promise<void>;
}

export default function ScholarshipsTab({ scholarships, students, search, adding, onAddClosed, reload }: Props) {
  const editor = useRecordEditor(adding, onAddClosed, reload);
  const rows = searchScholarships(scholarships, search);

  return (
    <>
      <Table size="small">
        <HeaderRow columns={['Student', 'Award', 'Value>', 'Sponsor', 'Status', 'Actions>']} />
        <TableBody>
          {rows.length === 0 && <EmptyRow colSpan={6} text="No scholarships yet." />}
          {rows.map((s) => (
            <TableRow key={text(s._id)} data-testid="scholarship-row">
              <TableCell sx={{ fontWeight: 700 }}>
                {text(s.studentFirstName)} {text(s.studentLastName)}
              </TableCell>
              <TableCell>{text(s.name)}</TableCell>
              <TableCell align="right">{scholarshipValue(s)}</TableCell>
              <TableCell>{text(s.sponsor) || '—'}</TableCell>
              <TableCell>
                <Chip size="small" label={text(s.status)} />
              </TableCell>
              <RowActions onEdit={() => editor.edit(s)} onDelete={() => void editor.ask('Delete this scholarship?', () => feesDeleteScholarship(text(s._id)))} />
            </TableRow>
          ))}
        </TableBody>
      </Table>
      {editor.open && <ScholarshipDialog scholarship={editor.editing} students={students} {...editor.dialog} />}
    </>
  );
}

function ScholarshipDialog({ scholarship, students, onClose, onSaved }: { scholarship: Doc | null; students: Doc[]; onClose: () => void; onSaved: () => void }) {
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
