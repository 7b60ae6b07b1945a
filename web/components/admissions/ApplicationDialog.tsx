'use client';

import { useState } from 'react';
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Grid from '@mui/material/Grid';
import MenuItem from '@mui/material/MenuItem';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { admissionsCreate, admissionsUpdate } from '@/lib/api';
import { errorText } from '@/lib/bridge';
import type { Doc } from '@/lib/records/common';
import {
  applicationFormFrom,
  applicationInput,
  canSaveApplication,
  capitalised,
  dialogStatuses,
  EMPTY_APPLICATION_FORM,
  type ApplicationForm,
} from '@/lib/admissions/admissions';

const GENDERS = [
  ['', '—'],
  ['male', 'Male'],
  ['female', 'Female'],
  ['other', 'Other'],
] as const;

interface Props {
  application: Doc | null;
  onClose: () => void;
  onSaved: () => void;
}

// Creates a pending application or edits one; a refused save keeps the dialog and its input.
export default function ApplicationDialog({ application, onClose, onSaved }: Props) {
  const { activeLevel, levelConfig } = useSchoolLevel();
  const [form, setForm] = useState<ApplicationForm>(() =>
    application ? applicationFormFrom(application) : { ...EMPTY_APPLICATION_FORM },
  );
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const editing = application !== null;
  const locked = editing && application.status === 'enrolled';

  const field = (key: keyof ApplicationForm) => ({
    name: key,
    value: form[key],
    disabled: locked,
    fullWidth: true,
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  const date = { slotProps: { inputLabel: { shrink: true } }, type: 'date' };

  const save = async () => {
    setSaving(true);
    setFailure(null);
    try {
      const input = applicationInput(form, activeLevel, editing);
      const answer = editing ? await admissionsUpdate(String(application._id), input) : await admissionsCreate(input);
      if (answer.success) onSaved();
      else setFailure(answer.error || 'Failed to save the application');
    } catch (reason) {
      setFailure(errorText(reason));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="md" data-testid="application-dialog">
      <DialogTitle>{editing ? 'Edit application' : 'New application'}</DialogTitle>
      <DialogContent>
        {failure && (
          <Alert severity="error" data-testid="dialog-alert" sx={{ mb: 2 }}>
            {failure}
          </Alert>
        )}
        {!editing && (
          <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
            New applications are created as <b>Pending</b>. Use Accept or Reject on the applications list to make a
            decision.
          </Typography>
        )}
        <Grid container spacing={2} sx={{ mt: 0.5 }}>
          <Grid size={{ xs: 12, sm: 6 }}>
            <TextField label="First name" required {...field('firstName')} />
          </Grid>
          <Grid size={{ xs: 12, sm: 6 }}>
            <TextField label="Last name" required {...field('lastName')} />
          </Grid>
          <Grid size={{ xs: 12, sm: 6 }}>
            <TextField label="Date of birth" {...field('dateOfBirth')} {...date} />
          </Grid>
          <Grid size={{ xs: 12, sm: 6 }}>
            <TextField select label="Gender" {...field('gender')}>
              {GENDERS.map(([value, label]) => (
                <MenuItem key={value} value={value}>
                  {label}
                </MenuItem>
              ))}
            </TextField>
          </Grid>
          <Grid size={{ xs: 12, sm: 6 }}>
            <TextField label={`${levelConfig.guardianLabel} name`} {...field('guardianName')} />
          </Grid>
          <Grid size={{ xs: 12, sm: 6 }}>
            <TextField label="Guardian phone" {...field('guardianPhone')} />
          </Grid>
          <Grid size={{ xs: 12, sm: 6 }}>
            <TextField label="Guardian email" {...field('guardianEmail')} />
          </Grid>
          <Grid size={{ xs: 12, sm: 6 }}>
            <TextField label="Previous school" {...field('previousSchool')} />
          </Grid>
          <Grid size={{ xs: 12, sm: 6 }}>
            <TextField label="Program / grade applied" {...field('programApplied')} />
          </Grid>
          <Grid size={{ xs: 12, sm: 6 }}>
            {editing ? (
              <TextField select label="Status" {...field('status')}>
                {dialogStatuses(form.status).map((s) => (
                  <MenuItem key={s} value={s}>
                    {capitalised(s)}
                  </MenuItem>
                ))}
              </TextField>
            ) : (
              <TextField label="Status" value="Pending (decision after create)" fullWidth slotProps={{ input: { readOnly: true } }} />
            )}
          </Grid>
          <Grid size={{ xs: 12, sm: 6 }}>
            <TextField label="Interview date" {...field('interviewDate')} {...date} />
          </Grid>
          <Grid size={12}>
            <TextField label="Notes" multiline minRows={2} {...field('notes')} />
          </Grid>
        </Grid>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose} disabled={saving}>
          Cancel
        </Button>
        {!locked && (
          <Button variant="contained" onClick={() => void save()} disabled={saving || !canSaveApplication(form)}>
            {saving ? 'Saving…' : editing ? 'Save' : 'Create pending'}
          </Button>
        )}
      </DialogActions>
    </Dialog>
  );
}
