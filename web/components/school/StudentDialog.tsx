'use client';

import { useState } from 'react';
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { errorText } from '@/lib/bridge';
import { schoolCreateStudent, schoolUpdateStudent } from '@/lib/api';
import { text, type Doc } from '@/lib/records/common';
import {
  canSaveStudent,
  EMPTY_STUDENT_FORM,
  studentFormFrom,
  studentInput,
  type StudentForm,
} from '@/lib/school/directory';
import { useSchoolLevel } from './SchoolLevelProvider';


const GENDERS = [
  ['', '—'],
  ['male', 'Male'],
  ['female', 'Female'],
  ['other', 'Other'],
] as const;
const STATUSES = [
  ['active', 'Active'],
  ['graduated', 'Graduated'],
  ['withdrawn', 'Withdrawn'],
] as const;

interface Props {
  student: Doc | null;
  classes: Doc[];
  onClose: () => void;
  onSaved: () => void;
}

// Enrols a student, or edits one; a failed save keeps the dialog and its input.
export default function StudentDialog({ student, classes, onClose, onSaved }: Props) {
  const { activeLevel, levelConfig, settings } = useSchoolLevel();
  const [form, setForm] = useState<StudentForm>(() => (student ? studentFormFrom(student) : { ...EMPTY_STUDENT_FORM }));
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const campuses = Array.isArray(settings.campuses) ? (settings.campuses as Doc[]) : [];
  const word = levelConfig.studentLabel.toLowerCase();
  const set = (key: keyof StudentForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const field = (key: keyof StudentForm) => ({
    value: form[key],
    onChange: set(key),
    name: key,
  });

  const save = async () => {
    setSaving(true);
    setFailure(null);
    try {
      const input = studentInput(form, activeLevel);
      const answer = student ? await schoolUpdateStudent(text(student._id), input) : await schoolCreateStudent(input);
      if (answer.success) onSaved();
      else setFailure(answer.error || 'Failed to save');
    } catch (reason) {
      setFailure(errorText(reason));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="student-dialog">
      <DialogTitle>
        {student ? 'Edit' : 'Enrol'} {word}
        {student && (
          <Typography variant="body2" color="text.secondary">
            {text(student.studentNumber)}
          </Typography>
        )}
      </DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          {failure && (
            <Alert severity="error" data-testid="dialog-alert">
              {failure}
            </Alert>
          )}
          <TextField label="First name" required {...field('firstName')} />
          <TextField label="Last name" required {...field('lastName')} />
          <TextField select label={levelConfig.classLabel} {...field('classId')}>
            <MenuItem value="">None</MenuItem>
            {classes.map((c) => (
              <MenuItem key={text(c._id)} value={text(c._id)}>
                {text(c.name)}
              </MenuItem>
            ))}
          </TextField>
          {campuses.length > 0 && (
            <TextField select label="Campus" {...field('campusId')}>
              <MenuItem value="">None</MenuItem>
              {campuses.map((c) => (
                <MenuItem key={text(c._id)} value={text(c._id)}>
                  {text(c.name)}
                  {c.isMain === true ? ' (main)' : ''}
                </MenuItem>
              ))}
            </TextField>
          )}
          <TextField label={`${levelConfig.guardianLabel} name`} {...field('guardianName')} />
          <TextField label={`${levelConfig.guardianLabel} phone`} {...field('guardianPhone')} />
          <TextField label={`${levelConfig.guardianLabel} email`} {...field('guardianEmail')} />
          <TextField label="Date of birth" type="date" {...field('dateOfBirth')} slotProps={{ inputLabel: { shrink: true } }} />
          <TextField select label="Gender" {...field('gender')}>
            {GENDERS.map(([value, label]) => (
              <MenuItem key={value} value={value}>
                {label}
              </MenuItem>
            ))}
          </TextField>
          <TextField select label="Status" {...field('status')}>
            {STATUSES.map(([value, label]) => (
              <MenuItem key={value} value={value}>
                {label}
              </MenuItem>
            ))}
          </TextField>
          <TextField label="Notes" multiline minRows={3} {...field('notes')} />
          {!student && (
            <Typography variant="caption" color="text.secondary">
              A unique student number (e.g. ST254319S) will be generated automatically on save.
            </Typography>
          )}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" onClick={() => void save()} disabled={saving || !canSaveStudent(form)} data-testid="student-save">
          {saving ? 'Saving…' : student ? 'Update' : 'Add student'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
