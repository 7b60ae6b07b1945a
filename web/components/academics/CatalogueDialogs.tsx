'use client';

import { useState, type ReactNode } from 'react';
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import { useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import {
  academicsCreateProgramme,
  academicsCreateSubject,
  academicsUpdateProgramme,
  academicsUpdateSubject,
  type ActionResult,
} from '@/lib/api';
import { errorText } from '@/lib/bridge';
import type { Doc } from '@/lib/records/common';
import {
  canSaveCatalogueForm,
  EMPTY_SUBJECT_FORM,
  emptyStructureForm,
  parentOptions,
  STRUCTURE_KINDS,
  structureFormFrom,
  structureInput,
  subjectFormFrom,
  subjectInput,
  type StructureForm,
  type SubjectForm,
} from '@/lib/academics/academics';

interface DialogProps {
  item: Doc | null;
  onClose: () => void;
  onSaved: () => void;
}

// The frame both dialogs share: the title, the save's failure, Cancel and Save.
function CatalogueDialog({
  title,
  canSave,
  onClose,
  save,
  children,
  testId,
}: {
  title: string;
  canSave: boolean;
  onClose: () => void;
  save: () => Promise<ActionResult<unknown>>;
  children: ReactNode;
  testId: string;
}) {
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const run = async () => {
    setSaving(true);
    setFailure(null);
    try {
      const answer = await save();
      if (!answer.success) setFailure(answer.error || 'Failed to save');
    } catch (reason) {
      setFailure(errorText(reason));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid={testId}>
      <DialogTitle>{title}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          {failure && (
            <Alert severity="error" data-testid="dialog-alert">
              {failure}
            </Alert>
          )}
          {children}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" onClick={() => void run()} disabled={saving || !canSave}>
          {saving ? 'Saving…' : 'Save'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

function useForm<F>(initial: () => F) {
  const [form, setForm] = useState<F>(initial);
  const field = (key: keyof F & string) => ({
    name: key,
    value: form[key] as unknown as string,
    fullWidth: true,
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  return { form, field };
}

const numberField = { type: 'number', slotProps: { htmlInput: { step: 'any' } } };

export function SubjectDialog({ item, onClose, onSaved }: DialogProps) {
  const { activeLevel } = useSchoolLevel();
  const { form, field } = useForm<SubjectForm>(() => (item ? subjectFormFrom(item) : { ...EMPTY_SUBJECT_FORM }));
  const save = async () => {
    const input = subjectInput(form, activeLevel, item);
    const answer = item ? await academicsUpdateSubject(String(item._id), input) : await academicsCreateSubject(input);
    if (answer.success) onSaved();
    return answer;
  };
  return (
    <CatalogueDialog title={item ? 'Edit subject' : 'New subject'} canSave={canSaveCatalogueForm(form)} onClose={onClose} save={save} testId="subject-dialog">
      <TextField label="Name" required {...field('name')} />
      <TextField label="Code" {...field('code')} />
      <TextField label="Credits" {...field('credits')} {...numberField} />
      <TextField label="Department / faculty" {...field('department')} />
      <TextField label="Teacher" {...field('teacherName')} />
      <TextField label="Notes" multiline minRows={2} {...field('notes')} />
    </CatalogueDialog>
  );
}

export function StructureDialog({ item, items, onClose, onSaved }: DialogProps & { items: readonly Doc[] }) {
  const { activeLevel } = useSchoolLevel();
  const { form, field } = useForm<StructureForm>(() => (item ? structureFormFrom(item) : emptyStructureForm(activeLevel)));
  const parents = parentOptions(items, item ? String(item._id) : null);
  // A stored parent outside the loaded items stays choosable under its stored name.
  const storedParent = form.parentId !== '' && !parents.some((p) => p.id === form.parentId);
  const save = async () => {
    const input = structureInput(form, activeLevel, items, item);
    const answer = item ? await academicsUpdateProgramme(String(item._id), input) : await academicsCreateProgramme(input);
    if (answer.success) onSaved();
    return answer;
  };
  return (
    <CatalogueDialog title={item ? 'Edit structure' : 'Add structure'} canSave={canSaveCatalogueForm(form)} onClose={onClose} save={save} testId="structure-dialog">
      <TextField label="Name" required {...field('name')} />
      <TextField select label="Kind" {...field('kind')}>
        {STRUCTURE_KINDS.map((k) => (
          <MenuItem key={k.id} value={k.id}>
            {k.label}
          </MenuItem>
        ))}
      </TextField>
      <TextField label="Code" {...field('code')} />
      <TextField select label="Parent" {...field('parentId')} slotProps={{ select: { displayEmpty: true }, inputLabel: { shrink: true } }}>
        <MenuItem value="">None</MenuItem>
        {storedParent && (
          <MenuItem value={form.parentId}>{typeof item?.parentName === 'string' && item.parentName ? item.parentName : form.parentId}</MenuItem>
        )}
        {parents.map((p) => (
          <MenuItem key={p.id} value={p.id}>
            {p.label}
          </MenuItem>
        ))}
      </TextField>
      <TextField label="Head / coordinator" {...field('headName')} />
      <TextField label="Duration" {...field('duration')} />
      <TextField label="Credits" {...field('credits')} {...numberField} />
      <TextField label="Notes" multiline minRows={2} {...field('notes')} />
    </CatalogueDialog>
  );
}
