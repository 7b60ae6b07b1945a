'use client';

import { useState } from 'react';
import Autocomplete, { createFilterOptions } from '@mui/material/Autocomplete';
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import { DialogFailure, useDialogSave } from '@/components/common/DialogSave';
import { useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { examsCreate, examsUpdate, examsUpsertResult } from '@/lib/api';
import { studentLabel, text, type Doc } from '@/lib/records/common';
import {
  assessmentFormFrom,
  assessmentInput,
  canSaveAssessment,
  canSaveScore,
  EMPTY_SCORE_FORM,
  emptyAssessmentForm,
  EXAM_KINDS,
  EXAM_STATUSES,
  maxScoreValue,
  scoreInput,
  scoreValue,
  type AssessmentForm,
  type ScoreForm,
} from '@/lib/exams/exams';
import { localDate } from '@/lib/page-utils';

const numberInput = { htmlInput: { step: 'any' } };
const shrunk = { select: { displayEmpty: true }, inputLabel: { shrink: true } };

interface AssessmentDialogProps {
  exam: Doc | null;
  classes: Doc[];
  subjects: Doc[];
  onClose: () => void;
  onSaved: () => void;
}

// Schedules an assessment of the active level, or edits one.
export function AssessmentDialog({ exam, classes, subjects, onClose, onSaved }: AssessmentDialogProps) {
  const { activeLevel } = useSchoolLevel();
  const [form, setForm] = useState<AssessmentForm>(() =>
    exam ? assessmentFormFrom(exam, localDate()) : emptyAssessmentForm(localDate()),
  );
  const { saving, failure, save } = useDialogSave(onSaved);
  const field = (key: keyof AssessmentForm) => ({
    name: key,
    value: form[key],
    fullWidth: true,
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  const badMax = maxScoreValue(form.maxScore) === undefined;
  const submit = () => {
    const input = assessmentInput(form, activeLevel, exam !== null);
    void save(() => (exam ? examsUpdate(text(exam._id), input) : examsCreate(input)));
  };
  // A stored class or subject outside the level's lists stays choosable under its stored name.
  const stored = (id: string, list: Doc[], name: unknown) =>
    id !== '' && !list.some((d) => text(d._id) === id) ? <MenuItem value={id}>{text(name) || id}</MenuItem> : null;

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="assessment-dialog">
      <DialogTitle>{exam ? 'Edit assessment' : 'New assessment'}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <DialogFailure failure={failure} />
          <TextField label="Title" required {...field('title')} />
          <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
            <TextField select label="Kind" {...field('kind')}>
              {EXAM_KINDS.map((k) => (
                <MenuItem key={k.id} value={k.id}>
                  {k.label}
                </MenuItem>
              ))}
            </TextField>
            <TextField select label="Status" {...field('status')}>
              {EXAM_STATUSES.map((s) => (
                <MenuItem key={s.id} value={s.id}>
                  {s.label}
                </MenuItem>
              ))}
            </TextField>
          </Stack>
          <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
            <TextField label="Exam date" type="date" required {...field('examDate')} slotProps={{ inputLabel: { shrink: true } }} />
            <TextField
              label="Max score"
              type="number"
              {...field('maxScore')}
              slotProps={numberInput}
              error={badMax}
              helperText={badMax ? 'Enter a number' : 'Empty or 0 means 100'}
            />
          </Stack>
          <TextField select label="Class" {...field('classId')} slotProps={shrunk}>
            <MenuItem value="">None</MenuItem>
            {stored(form.classId, classes, exam?.className)}
            {classes.map((c) => (
              <MenuItem key={text(c._id)} value={text(c._id)}>
                {text(c.name)}
              </MenuItem>
            ))}
          </TextField>
          <TextField select label="Subject" {...field('subjectId')} slotProps={shrunk}>
            <MenuItem value="">None</MenuItem>
            {stored(form.subjectId, subjects, exam?.subjectName)}
            {subjects.map((s) => (
              <MenuItem key={text(s._id)} value={text(s._id)}>
                {text(s.name)}
              </MenuItem>
            ))}
          </TextField>
          <TextField label="Term" {...field('term')} />
          <TextField label="Notes" multiline minRows={2} {...field('notes')} />
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" onClick={submit} disabled={saving || !canSaveAssessment(form)}>
          {saving ? 'Saving…' : 'Save'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

interface ScoreDialogProps {
  exams: Doc[];
  students: Doc[];
  onClose: () => void;
  onSaved: () => void;
}

// A school's students run to thousands: the picker shows the first matches of what is typed.
const filterStudents = createFilterOptions<Doc>({ limit: 50, stringify: studentLabel });

// Records one student's score in an assessment; the native side grades it and keeps one
// result per assessment and student.
export function ScoreDialog({ exams, students, onClose, onSaved }: ScoreDialogProps) {
  const [form, setForm] = useState<ScoreForm>({ ...EMPTY_SCORE_FORM });
  const { saving, failure, save } = useDialogSave(onSaved);
  const set = (key: keyof ScoreForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const student = students.find((s) => text(s._id) === form.studentId) ?? null;
  const badScore = scoreValue(form.score) === undefined;

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="score-dialog">
      <DialogTitle>Enter score</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <DialogFailure failure={failure} />
          <TextField select required label="Exam" name="examId" value={form.examId} onChange={set('examId')} fullWidth>
            {exams.map((e) => (
              <MenuItem key={text(e._id)} value={text(e._id)}>
                {text(e.title)}
              </MenuItem>
            ))}
          </TextField>
          <Autocomplete<Doc>
            options={students}
            value={student}
            onChange={(_, s) => setForm((f) => ({ ...f, studentId: s ? text(s._id) : '' }))}
            getOptionLabel={studentLabel}
            getOptionKey={(s) => text(s._id)}
            isOptionEqualToValue={(a, b) => text(a._id) === text(b._id)}
            filterOptions={filterStudents}
            noOptionsText="No active student of this level"
            renderInput={(params) => <TextField {...params} required label="Student" name="studentId" />}
          />
          <TextField
            label="Score"
            type="number"
            required
            name="score"
            value={form.score}
            onChange={set('score')}
            slotProps={numberInput}
            error={badScore}
            helperText={badScore ? 'Enter a number' : ' '}
            fullWidth
          />
          <TextField label="Remarks" multiline minRows={2} name="remarks" value={form.remarks} onChange={set('remarks')} fullWidth />
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button
          variant="contained"
          onClick={() => void save(() => examsUpsertResult(scoreInput(form)))}
          disabled={saving || !canSaveScore(form)}
        >
          {saving ? 'Saving…' : 'Save'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
