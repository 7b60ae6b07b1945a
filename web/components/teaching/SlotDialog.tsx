'use client';

import { useState } from 'react';
import Dialog from '@mui/material/Dialog';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import { DialogFailure, DialogSaveActions, useDialogSave } from '@/components/common/DialogSave';
import { timetableCreate, timetableUpdate } from '@/lib/api';
import { text, type Doc } from '@/lib/records/common';
import {
  canSaveSlot,
  chooseSubject,
  DAYS,
  EMPTY_SLOT_FORM,
  slotFormFrom,
  slotFormProblem,
  slotInput,
  type SlotForm,
} from '@/lib/teaching/timetable';

interface Props {
  slot: Doc | null;
  classes: readonly Doc[];
  subjects: readonly Doc[];
  onClose: () => void;
  onSaved: () => void;
}

// Adds a lesson slot, or edits one; a clash comes back as the native side's message.
export default function SlotDialog({ slot, classes, subjects, onClose, onSaved }: Props) {
  const [form, setForm] = useState<SlotForm>(() => (slot ? slotFormFrom(slot) : { ...EMPTY_SLOT_FORM }));
  const { saving, failure, save } = useDialogSave(onSaved);
  const problem = slotFormProblem(form);
  const field = (key: keyof SlotForm) => ({
    name: key,
    value: form[key],
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  const submit = () => {
    const input = slotInput(form, subjects, slot !== null);
    void save(() => (slot ? timetableUpdate(text(slot._id), input) : timetableCreate(input)));
  };
  const shrink = { inputLabel: { shrink: true } };

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="slot-dialog">
      <DialogTitle>{slot ? 'Edit slot' : 'Add slot'}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <DialogFailure failure={failure} />
          <Stack direction="row" spacing={2}>
            <TextField select required label="Day" {...field('day')} sx={{ flex: 1 }}>
              {DAYS.map((d) => (
                <MenuItem key={d.id} value={d.id}>
                  {d.label}
                </MenuItem>
              ))}
            </TextField>
            <TextField
              required
              label="Period"
              type="number"
              {...field('period')}
              error={problem !== null}
              helperText={problem ?? 'From 1 to 12'}
              slotProps={{ htmlInput: { min: 1, max: 12 } }}
              sx={{ width: 140 }}
            />
          </Stack>
          <TextField select required label="Class" {...field('classId')}>
            {classes.map((c) => (
              <MenuItem key={text(c._id)} value={text(c._id)}>
                {text(c.name)}
              </MenuItem>
            ))}
          </TextField>
          <TextField
            select
            label="Subject"
            name="subjectId"
            value={form.subjectId}
            onChange={(e) => setForm((f) => chooseSubject(f, subjects, e.target.value))}
            slotProps={{ select: { displayEmpty: true }, ...shrink }}
          >
            <MenuItem value="">None</MenuItem>
            {subjects.map((s) => (
              <MenuItem key={text(s._id)} value={text(s._id)}>
                {text(s.name)}
              </MenuItem>
            ))}
          </TextField>
          <Stack direction="row" spacing={2}>
            <TextField label="Teacher" {...field('teacherName')} sx={{ flex: 1 }} />
            <TextField label="Room" {...field('room')} sx={{ flex: 1 }} />
          </Stack>
          <Stack direction="row" spacing={2}>
            <TextField label="Start time" type="time" {...field('startTime')} slotProps={shrink} sx={{ flex: 1 }} />
            <TextField label="End time" type="time" {...field('endTime')} slotProps={shrink} sx={{ flex: 1 }} />
          </Stack>
          <TextField label="Notes" multiline minRows={2} {...field('notes')} />
        </Stack>
      </DialogContent>
      <DialogSaveActions saving={saving} canSave={canSaveSlot(form)} onCancel={onClose} onSave={submit} />
    </Dialog>
  );
}
