'use client';

import { useState } from 'react';
import Dialog from '@mui/material/Dialog';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import { DialogFailure, DialogSaveActions, useDialogSave } from '@/components/common/DialogSave';
import { lmsCreate, lmsUpdate } from '@/lib/api';
import { text, type Doc } from '@/lib/records/common';
import type { EducationLevel } from '@/lib/school/levels';
import {
  canSaveItem,
  EMPTY_ITEM_FORM,
  itemFormFrom,
  itemFormProblem,
  itemInput,
  LMS_KINDS,
  LMS_STATUSES,
  type ItemForm,
} from '@/lib/teaching/lms';

interface Props {
  item: Doc | null;
  level: EducationLevel;
  classes: readonly Doc[];
  subjects: readonly Doc[];
  onClose: () => void;
  onSaved: () => void;
}

// Creates a learning item at the active level, or edits one.
export default function ItemDialog({ item, level, classes, subjects, onClose, onSaved }: Props) {
  const [form, setForm] = useState<ItemForm>(() => (item ? itemFormFrom(item) : { ...EMPTY_ITEM_FORM }));
  const { saving, failure, save } = useDialogSave(onSaved);
  const problem = itemFormProblem(form);
  const field = (key: keyof ItemForm) => ({
    name: key,
    value: form[key],
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  // A chosen class or subject brings its name; "None" clears both.
  const pick = (idKey: 'classId' | 'subjectId', nameKey: 'className' | 'subjectName', list: readonly Doc[]) => ({
    name: idKey,
    value: form[idKey],
    onChange: (e: { target: { value: string } }) => {
      const id = e.target.value;
      const chosen = list.find((d) => text(d._id) === id);
      setForm((f) => ({ ...f, [idKey]: id, [nameKey]: chosen ? text(chosen.name) : '' }));
    },
  });
  const submit = () => {
    const input = itemInput(form, level, classes, subjects, item !== null);
    void save(() => (item ? lmsUpdate(text(item._id), input) : lmsCreate(input)));
  };
  const selectNone = { select: { displayEmpty: true }, inputLabel: { shrink: true } };

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="item-dialog">
      <DialogTitle>{item ? 'Edit LMS item' : 'New LMS item'}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <DialogFailure failure={failure} />
          <TextField label="Title" required {...field('title')} />
          <Stack direction="row" spacing={2}>
            <TextField select label="Kind" {...field('kind')} sx={{ flex: 1 }}>
              {LMS_KINDS.map((k) => (
                <MenuItem key={k.id} value={k.id}>
                  {k.label}
                </MenuItem>
              ))}
            </TextField>
            <TextField select label="Status" {...field('status')} sx={{ flex: 1 }}>
              {LMS_STATUSES.map((s) => (
                <MenuItem key={s.id} value={s.id}>
                  {s.label}
                </MenuItem>
              ))}
            </TextField>
          </Stack>
          <TextField label="Description" multiline minRows={2} {...field('description')} />
          <Stack direction="row" spacing={2}>
            <TextField select label="Class" {...pick('classId', 'className', classes)} slotProps={selectNone} sx={{ flex: 1 }}>
              <MenuItem value="">None</MenuItem>
              {classes.map((c) => (
                <MenuItem key={text(c._id)} value={text(c._id)}>
                  {text(c.name)}
                </MenuItem>
              ))}
            </TextField>
            <TextField select label="Subject" {...pick('subjectId', 'subjectName', subjects)} slotProps={selectNone} sx={{ flex: 1 }}>
              <MenuItem value="">None</MenuItem>
              {subjects.map((s) => (
                <MenuItem key={text(s._id)} value={text(s._id)}>
                  {text(s.name)}
                </MenuItem>
              ))}
            </TextField>
          </Stack>
          <Stack direction="row" spacing={2}>
            <TextField label="Due date" type="date" {...field('dueDate')} slotProps={{ inputLabel: { shrink: true } }} sx={{ flex: 1 }} />
            <TextField
              label="Max score"
              type="number"
              {...field('maxScore')}
              error={problem !== null}
              helperText={problem ?? ' '}
              sx={{ flex: 1 }}
            />
          </Stack>
          <TextField label="Content URL" {...field('contentUrl')} />
          <TextField label="Notes" multiline minRows={2} {...field('notes')} />
        </Stack>
      </DialogContent>
      <DialogSaveActions saving={saving} canSave={canSaveItem(form)} onCancel={onClose} onSave={submit} />
    </Dialog>
  );
}
