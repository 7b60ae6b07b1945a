'use client';

import { useCallback, useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import {
  schoolCreateClass,
  schoolCreateClassesFromTemplates,
  schoolDeleteClass,
  schoolGetClasses,
  schoolUpdateClass,
} from '@/lib/api';
import { useReloadAfterSave } from '@/components/common/FiguresReload';
import { text, type Doc } from '@/lib/records/common';
import { classFormFrom, classInput, EMPTY_CLASS_FORM, type ClassForm } from '@/lib/school/directory';
import { usePageFailure } from './PageFailure';
import { useSchoolLevel } from './SchoolLevelProvider';


export default function ClassesTab() {
  const { activeLevel, levelConfig, settings } = useSchoolLevel();
  const { attempt } = usePageFailure();
  const [classes, setClasses] = useState<Doc[]>([]);
  const [form, setForm] = useState<ClassForm>({ ...EMPTY_CLASS_FORM });
  const [editing, setEditing] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const tertiary = activeLevel === 'tertiary';
  const campuses = Array.isArray(settings.campuses) ? (settings.campuses as Doc[]) : [];
  const plural = levelConfig.classPlural.toLowerCase();

  const load = useCallback(async () => {
    const answer = await attempt(() => schoolGetClasses({ educationLevel: activeLevel }));
    if (answer?.success && Array.isArray(answer.data)) setClasses(answer.data);
  }, [attempt, activeLevel]);

  const reloadAfterSave = useReloadAfterSave(load);

  const clearForm = () => {
    setForm({ ...EMPTY_CLASS_FORM });
    setEditing(null);
  };

  useEffect(() => {
    clearForm();
    void load();
  }, [load]);

  const addStarters = async () => {
    setAdding(true);
    try {
      const answer = await attempt(() => schoolCreateClassesFromTemplates(activeLevel));
      await (answer?.success ? reloadAfterSave() : load());
    } finally {
      setAdding(false);
    }
  };

  const save = async () => {
    const input = classInput(form, activeLevel);
    if (!input) return;
    const answer = await attempt(() => (editing ? schoolUpdateClass(editing, input) : schoolCreateClass(input)));
    clearForm();
    await (answer?.success ? reloadAfterSave() : load());
  };

  const remove = async (klass: Doc) => {
    if (!window.confirm('Delete this class?')) return;
    const answer = await attempt(() => schoolDeleteClass(text(klass._id)));
    await (answer?.success ? reloadAfterSave() : load());
  };

  const set = (key: keyof ClassForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const field = (key: keyof ClassForm) => ({
    value: form[key],
    onChange: set(key),
    size: 'small' as const,
    name: `class-${key}`,
  });
  const columns = tertiary ? 6 : 5;

  return (
    <Box data-testid="classes-tab">
      <Typography sx={{ mb: 2 }}>
        {levelConfig.classPlural} for <strong>{levelConfig.label}</strong> — forms, streams, rooms, and teachers.
      </Typography>
      <Stack direction="row" spacing={1} useFlexGap sx={{ mb: 2, alignItems: 'center', flexWrap: 'wrap' }}>
        <Button variant="outlined" onClick={() => void addStarters()} disabled={adding} data-testid="starter-classes">
          {adding ? 'Adding…' : `Add ${levelConfig.label} starter ${plural}`}
        </Button>
        {levelConfig.gradeSuggestions.slice(0, 4).map((g) => (
          <Chip key={g} label={g} size="small" onClick={() => setForm((f) => ({ ...f, gradeLevel: g }))} />
        ))}
      </Stack>
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={1} sx={{ mb: 2, flexWrap: 'wrap' }} useFlexGap>
        <TextField label={`${levelConfig.classLabel} name`} required {...field('name')} />
        <TextField label={levelConfig.gradeLabel} {...field('gradeLevel')} />
        {tertiary && <TextField label="Faculty" {...field('faculty')} />}
        {tertiary && <TextField label="Programme" {...field('program')} />}
        <TextField label={levelConfig.roomLabel} {...field('room')} />
        <TextField label={levelConfig.teacherLabel} {...field('teacherName')} />
        {campuses.length > 0 && (
          <TextField select label="Campus" sx={{ minWidth: 160 }} {...field('campusId')}>
            <MenuItem value="">None</MenuItem>
            {campuses.map((c) => (
              <MenuItem key={text(c._id)} value={text(c._id)}>
                {text(c.name)}
              </MenuItem>
            ))}
          </TextField>
        )}
        <Button variant="contained" onClick={() => void save()} data-testid="class-save">
          {editing ? 'Update' : 'Add'}
        </Button>
        {editing && <Button onClick={clearForm}>Cancel</Button>}
      </Stack>
      <Table size="small">
        <TableHead>
          <TableRow>
            <TableCell>{levelConfig.classLabel}</TableCell>
            <TableCell>{levelConfig.gradeLabel}</TableCell>
            {tertiary && <TableCell>Faculty</TableCell>}
            <TableCell>{levelConfig.roomLabel}</TableCell>
            <TableCell>{levelConfig.teacherLabel}</TableCell>
            <TableCell align="right">Actions</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {classes.length === 0 ? (
            <TableRow>
              <TableCell colSpan={columns}>
                <Typography color="text.secondary">
                  No {plural} for {levelConfig.shortLabel} yet. Use starter templates or add manually.
                </Typography>
              </TableCell>
            </TableRow>
          ) : (
            classes.map((c) => (
              <TableRow key={text(c._id)} data-testid="class-row">
                <TableCell>
                  {text(c.name)}
                  {text(c.program) && (
                    <Typography variant="caption" color="text.secondary" component="div">
                      {text(c.program)}
                    </Typography>
                  )}
                </TableCell>
                <TableCell>{text(c.gradeLevel) || '—'}</TableCell>
                {tertiary && <TableCell>{text(c.faculty) || '—'}</TableCell>}
                <TableCell>{text(c.room) || '—'}</TableCell>
                <TableCell>{text(c.teacherName) || '—'}</TableCell>
                <TableCell align="right">
                  <Button
                    size="small"
                    onClick={() => {
                      setForm(classFormFrom(c));
                      setEditing(text(c._id));
                    }}
                  >
                    Edit
                  </Button>
                  <Button size="small" color="error" onClick={() => void remove(c)}>
                    Delete
                  </Button>
                </TableCell>
              </TableRow>
            ))
          )}
        </TableBody>
      </Table>
      <Typography variant="body2" color="text.secondary" sx={{ mt: 2 }}>
        Students enrolled in these {plural} inherit the <strong>{levelConfig.label}</strong> level automatically.
      </Typography>
    </Box>
  );
}
