'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { academicsGetSubjects, schoolGetClasses, timetableDelete, timetableGet, timetableGetStats } from '@/lib/api';
import { shown, text, type Doc } from '@/lib/campus/records';
import { classesOfLevel } from '@/lib/school/academics';
import { DAYS, dayLabel, NO_TIMETABLE_FIGURES, timeText, visibleSlots, type TimetableFigures } from '@/lib/teaching/timetable';
import SlotDialog from './SlotDialog';
import TeachingHeader from './TeachingHeader';

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// The weekly timetable of the active level's classes; the native side refuses clashes.
export default function TimetablePage() {
  return (
    <SchoolLevelProvider>
      <PageFailureProvider>
        <TimetableBody />
      </PageFailureProvider>
    </SchoolLevelProvider>
  );
}

function TimetableBody() {
  const { activeLevel } = useSchoolLevel();
  const { attempt } = usePageFailure();
  const [query, setQuery] = useState('');
  const [day, setDay] = useState('all');
  const [classFilter, setClassFilter] = useState('');
  const [slots, setSlots] = useState<Doc[]>([]);
  const [figures, setFigures] = useState<TimetableFigures>(NO_TIMETABLE_FIGURES);
  const [classes, setClasses] = useState<Doc[]>([]);
  const [subjects, setSubjects] = useState<Doc[]>([]);
  const [dialog, setDialog] = useState<{ slot: Doc | null } | null>(null);

  const load = useCallback(async () => {
    // Each part is replaced only by an answer that succeeded.
    const [list, stats, cls, subj] = await Promise.all([
      attempt(() => timetableGet({ ...(day !== 'all' ? { day } : {}), ...(classFilter ? { classId: classFilter } : {}) })),
      attempt(() => timetableGetStats()),
      attempt(() => schoolGetClasses({ educationLevel: activeLevel })),
      attempt(() => academicsGetSubjects({ educationLevel: activeLevel })),
    ]);
    if (list?.success && Array.isArray(list.data)) setSlots(list.data);
    if (stats?.success && stats.data) {
      const d = stats.data;
      setFigures({
        slots: count(d.slots),
        classesScheduled: count(d.classesScheduled),
        teachersScheduled: count(d.teachersScheduled),
        conflicts: count(d.conflicts),
      });
    }
    if (cls?.success && Array.isArray(cls.data)) setClasses(classesOfLevel(cls.data, activeLevel));
    if (subj?.success && Array.isArray(subj.data)) setSubjects(subj.data);
  }, [attempt, activeLevel, day, classFilter]);

  useEffect(() => {
    void load();
  }, [load]);

  const levelClassIds = useMemo(() => new Set(classes.map((c) => text(c._id))), [classes]);
  const shownSlots = visibleSlots(slots, levelClassIds, classFilter, query);

  const remove = async (slot: Doc) => {
    if (!window.confirm('Delete this timetable slot?')) return;
    const answer = await attempt(() => timetableDelete(text(slot._id)));
    if (answer?.success) await load();
  };

  return (
    <Box sx={{ width: '100%', maxWidth: 1400 }} data-testid="timetable-page">
      <TeachingHeader
        title="Timetables"
        text="Schedule class periods with live conflict checks for class, teacher, and room clashes."
        action={
          <Button variant="contained" onClick={() => setDialog({ slot: null })}>
            Add slot
          </Button>
        }
        figures={[
          ['Slots', figures.slots],
          ['Classes', figures.classesScheduled],
          ['Teachers', figures.teachersScheduled],
          ['Conflicts', figures.conflicts],
        ]}
      />
      <PageFailureAlert />
      <Paper sx={{ p: { xs: 2, md: 3 }, minHeight: 400 }}>
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ mb: 2 }}>
          <TextField
            size="small"
            fullWidth
            placeholder="Search class, subject, teacher, room…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            name="timetable-search"
          />
          <TextField select size="small" label="Day" value={day} onChange={(e) => setDay(e.target.value)} sx={{ minWidth: 180 }} name="day-filter">
            <MenuItem value="all">All days</MenuItem>
            {DAYS.map((d) => (
              <MenuItem key={d.id} value={d.id}>
                {d.label}
              </MenuItem>
            ))}
          </TextField>
          <TextField
            select
            size="small"
            label="Class"
            value={classFilter}
            onChange={(e) => setClassFilter(e.target.value)}
            sx={{ minWidth: 200 }}
            name="class-filter"
            slotProps={{ select: { displayEmpty: true }, inputLabel: { shrink: true } }}
          >
            <MenuItem value="">All classes</MenuItem>
            {classes.map((c) => (
              <MenuItem key={text(c._id)} value={text(c._id)}>
                {text(c.name)}
              </MenuItem>
            ))}
          </TextField>
        </Stack>
        <TableContainer>
          <Table size="small">
            <TableHead>
              <TableRow>
                {['Day', 'Period', 'Class', 'Subject', 'Teacher', 'Room', 'Time'].map((h) => (
                  <TableCell key={h}>{h}</TableCell>
                ))}
                <TableCell align="right">Actions</TableCell>
              </TableRow>
            </TableHead>
            <TableBody>
              {shownSlots.length === 0 ? (
                <TableRow>
                  <TableCell colSpan={8}>
                    <Typography color="text.secondary">No timetable slots yet. Add a period for a class.</Typography>
                  </TableCell>
                </TableRow>
              ) : (
                shownSlots.map((s, i) => (
                  <TableRow key={text(s._id) || i} data-testid="slot-row">
                    <TableCell>{dayLabel(s.day)}</TableCell>
                    <TableCell>{shown(s.period)}</TableCell>
                    <TableCell sx={{ fontWeight: 700 }}>{shown(s.className)}</TableCell>
                    <TableCell>{shown(s.subjectName)}</TableCell>
                    <TableCell>{shown(s.teacherName)}</TableCell>
                    <TableCell>{shown(s.room)}</TableCell>
                    <TableCell>{timeText(s)}</TableCell>
                    <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                      <Button size="small" onClick={() => setDialog({ slot: s })}>
                        Edit
                      </Button>
                      <Button size="small" color="error" onClick={() => void remove(s)}>
                        Delete
                      </Button>
                    </TableCell>
                  </TableRow>
                ))
              )}
            </TableBody>
          </Table>
        </TableContainer>
      </Paper>
      {dialog && (
        <SlotDialog
          slot={dialog.slot}
          classes={classes}
          subjects={subjects}
          onClose={() => setDialog(null)}
          onSaved={() => {
            setDialog(null);
            void load();
          }}
        />
      )}
    </Box>
  );
}
