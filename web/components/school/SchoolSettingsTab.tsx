'use client';

import { useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Checkbox from '@mui/material/Checkbox';
import FormControlLabel from '@mui/material/FormControlLabel';
import IconButton from '@mui/material/IconButton';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Switch from '@mui/material/Switch';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import DeleteOutlineRoundedIcon from '@mui/icons-material/DeleteOutlineRounded';
import type { ReactNode } from 'react';
import { errorText } from '@/lib/bridge';
import { schoolGetSettings, schoolUpdateSettings } from '@/lib/api';
import { LEVEL_IDS, LEVELS, toggleLevel, type EducationLevel } from '@/lib/school/levels';
import {
  CURRENCIES,
  DEFAULT_SETTINGS_FORM,
  formFromSettings,
  GRADING_SYSTEMS,
  isSuccessMessage,
  newCampus,
  newPeriod,
  saveMessage,
  setExclusive,
  settingsInput,
  TERM_STRUCTURES,
  TIMEZONES,
  type SettingsForm,
} from '@/lib/school/settings-form';
import { useSchoolLevel } from './SchoolLevelProvider';

function Card({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Paper variant="outlined" sx={{ p: 2.5 }}>
      <Typography variant="h6" gutterBottom>
        {title}
      </Typography>
      {children}
    </Paper>
  );
}

export default function SchoolSettingsTab() {
  const { refreshSettings } = useSchoolLevel();
  const [form, setForm] = useState<SettingsForm>({ ...DEFAULT_SETTINGS_FORM });
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState('');

  useEffect(() => {
    let live = true;
    schoolGetSettings(null)
      .then((answer) => {
        // A failed load leaves the defaults.
        if (live && answer.success && answer.data) setForm(formFromSettings(answer.data));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const set = <K extends keyof SettingsForm>(key: K, value: SettingsForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const text = (key: 'institutionName' | 'address' | 'phone' | 'email' | 'accreditationNumber') => ({
    value: form[key],
    onChange: (e: { target: { value: string } }) => set(key, e.target.value),
    name: key,
  });

  const toggle = (level: EducationLevel) => {
    const next = toggleLevel(form.enabledLevels, form.defaultLevel, level);
    if (next) setForm((f) => ({ ...f, ...next }));
  };

  const save = async () => {
    setSaving(true);
    setMessage('');
    try {
      const answer = await schoolUpdateSettings(settingsInput(form));
      setMessage(saveMessage(answer));
      if (answer.success) {
        const data = (answer.data ?? {}) as Record<string, unknown>;
        const stored = formFromSettings(data);
        setForm((f) => ({
          ...f,
          campuses: Array.isArray(data.campuses) ? stored.campuses : f.campuses,
          academicCalendar: Array.isArray(data.academicCalendar) ? stored.academicCalendar : f.academicCalendar,
        }));
        await refreshSettings();
      }
    } catch (reason) {
      setMessage(errorText(reason));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Stack spacing={2} data-testid="settings-tab">
      <Typography color="text.secondary">
        Configure campuses, academic calendar, grading, and education levels. Terms and campuses drive fees, attendance,
        exams, and reports — no hardcoded school calendar.
      </Typography>

      <Card title="Institution">
        <Stack spacing={2}>
          <TextField
            label="Institution name"
            placeholder="e.g. Quorin Zelk Academy"
            helperText="Shown on dashboards and reports"
            {...text('institutionName')}
          />
          <TextField label="Address" multiline minRows={2} {...text('address')} />
          <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
            <TextField label="Phone" fullWidth {...text('phone')} />
            <TextField label="Email" fullWidth {...text('email')} />
            <TextField label="Accreditation number" fullWidth {...text('accreditationNumber')} />
          </Stack>
          <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
            <TextField select fullWidth label="Currency" value={form.currency} onChange={(e) => set('currency', e.target.value)}>
              {CURRENCIES.map((c) => (
                <MenuItem key={c} value={c}>
                  {c}
                </MenuItem>
              ))}
            </TextField>
            <TextField select fullWidth label="Time zone" value={form.timezone} onChange={(e) => set('timezone', e.target.value)}>
              {TIMEZONES.map((z) => (
                <MenuItem key={z} value={z}>
                  {z}
                </MenuItem>
              ))}
            </TextField>
            <TextField select fullWidth label="Grading" value={form.gradingSystem} onChange={(e) => set('gradingSystem', e.target.value)}>
              {GRADING_SYSTEMS.map((g) => (
                <MenuItem key={g.value} value={g.value}>
                  {g.label}
                </MenuItem>
              ))}
            </TextField>
            <TextField select fullWidth label="Calendar" value={form.termStructure} onChange={(e) => set('termStructure', e.target.value)}>
              {TERM_STRUCTURES.map((t) => (
                <MenuItem key={t.value} value={t.value}>
                  {t.label}
                </MenuItem>
              ))}
            </TextField>
          </Stack>
        </Stack>
      </Card>

      <Card title="Campuses">
        <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
          Students and classes can be linked to a campus. Leave empty for a single-site school.
        </Typography>
        <Stack spacing={1.5}>
          {form.campuses.length === 0 && <Typography color="text.secondary">No campuses configured yet.</Typography>}
          {form.campuses.map((c, i) => (
            <Stack key={i} direction={{ xs: 'column', md: 'row' }} spacing={1} sx={{ alignItems: { md: 'center' } }}>
              <TextField size="small" label="Name" required value={c.name}
                onChange={(e) => set('campuses', form.campuses.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))} />
              <TextField size="small" label="Address" value={c.address}
                onChange={(e) => set('campuses', form.campuses.map((x, j) => (j === i ? { ...x, address: e.target.value } : x)))} />
              <TextField size="small" label="Phone" value={c.phone}
                onChange={(e) => set('campuses', form.campuses.map((x, j) => (j === i ? { ...x, phone: e.target.value } : x)))} />
              <FormControlLabel label="Main"
                control={<Switch checked={c.isMain} onChange={(e) => set('campuses', setExclusive(form.campuses, i, 'isMain', e.target.checked))} />} />
              <IconButton aria-label="Remove campus" onClick={() => set('campuses', form.campuses.filter((_, j) => j !== i))}>
                <DeleteOutlineRoundedIcon />
              </IconButton>
            </Stack>
          ))}
          <Box>
            <Button variant="outlined" onClick={() => set('campuses', [...form.campuses, newCampus()])}>
              Add campus
            </Button>
          </Box>
        </Stack>
      </Card>

      <Card title="Academic calendar">
        <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
          Define term/semester dates. If empty, the system uses the Calendar structure defaults (terms / semesters /
          trimesters).
        </Typography>
        <Stack spacing={1.5}>
          {form.academicCalendar.length === 0 && (
            <Typography color="text.secondary">No periods configured — using default {form.termStructure} structure.</Typography>
          )}
          {form.academicCalendar.map((p, i) => {
            const edit = (patch: Partial<typeof p>) =>
              set('academicCalendar', form.academicCalendar.map((x, j) => (j === i ? { ...x, ...patch } : x)));
            return (
              <Stack key={i} direction={{ xs: 'column', md: 'row' }} spacing={1} sx={{ alignItems: { md: 'center' } }}>
                <TextField size="small" label="Name" required placeholder="Term 1 2026" value={p.name} onChange={(e) => edit({ name: e.target.value })} />
                <TextField size="small" label="Start" type="date" value={p.startDate} onChange={(e) => edit({ startDate: e.target.value })}
                  slotProps={{ inputLabel: { shrink: true } }} />
                <TextField size="small" label="End" type="date" value={p.endDate} onChange={(e) => edit({ endDate: e.target.value })}
                  slotProps={{ inputLabel: { shrink: true } }} />
                <FormControlLabel label="Current"
                  control={<Switch checked={p.isCurrent}
                    onChange={(e) => set('academicCalendar', setExclusive(form.academicCalendar, i, 'isCurrent', e.target.checked))} />} />
                <IconButton aria-label="Remove period"
                  onClick={() => set('academicCalendar', form.academicCalendar.filter((_, j) => j !== i))}>
                  <DeleteOutlineRoundedIcon />
                </IconButton>
              </Stack>
            );
          })}
          <Box>
            <Button variant="outlined" onClick={() => set('academicCalendar', [...form.academicCalendar, newPeriod()])}>
              Add period
            </Button>
          </Box>
        </Stack>
      </Card>

      <Card title="Education levels offered">
        <Stack spacing={1}>
          {LEVEL_IDS.map((level) => {
            const def = LEVELS[level];
            const checked = form.enabledLevels.includes(level);
            return (
              <FormControlLabel
                key={level}
                sx={{ color: checked ? def.accent : undefined }}
                control={
                  <Checkbox checked={checked} onChange={() => toggle(level)} sx={{ '&.Mui-checked': { color: def.accent } }}
                    name={`level-${level}`} />
                }
                label={
                  <Box>
                    <Typography>{def.label}</Typography>
                    <Typography variant="caption" color="text.secondary">
                      {def.tagline}
                    </Typography>
                  </Box>
                }
              />
            );
          })}
        </Stack>
      </Card>

      <Card title="Default level">
        <TextField select label="When adding records" value={form.defaultLevel} sx={{ minWidth: 240 }}
          onChange={(e) => set('defaultLevel', e.target.value as EducationLevel)}>
          {form.enabledLevels.map((level) => (
            <MenuItem key={level} value={level}>
              {LEVELS[level]?.label ?? level}
            </MenuItem>
          ))}
        </TextField>
      </Card>

      <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
        <Button variant="contained" onClick={() => void save()} disabled={saving || form.enabledLevels.length === 0}
          data-testid="settings-save">
          {saving ? 'Saving…' : 'Save settings'}
        </Button>
        {message && (
          <Typography sx={{ color: isSuccessMessage(message) ? 'success.main' : 'error.main' }} data-testid="settings-message"
            role={isSuccessMessage(message) ? 'status' : 'alert'}>
            {message}
          </Typography>
        )}
      </Stack>
    </Stack>
  );
}
