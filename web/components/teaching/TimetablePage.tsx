'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { academicsGetSubjects, schoolGetClasses, timetableDelete, timetableGet, timetableGetStats } from '@/lib/api';
import { shown } from '@/lib/records/values';
import { text, type Doc } from '@/lib/records/common';
import { classesOfLevel } from '@/lib/academics/academics';
import { figuresFrom } from '@/lib/teaching/figures';
import { DAYS, dayLabel, NO_TIMETABLE_FIGURES, timeText, visibleSlots, type TimetableFigures } from '@/lib/teaching/timetable';
import SlotDialog from './SlotDialog';
import TeachingHeader from './TeachingHeader';
import TeachingList from './TeachingList';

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
    if (stats?.success && stats.data) setFigures(figuresFrom(NO_TIMETABLE_FIGURES, stats.data));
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
    <Box sx={{ width: '100%' }} data-testid="timetable-page">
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
      <TeachingList
        search={{ placeholder: 'Search class, subject, teacher, room…', name: 'timetable-search', value: query, onChange: setQuery }}
        filters={[
          { label: 'Day', name: 'day-filter', value: day, onChange: setDay, options: [{ value: 'all', label: 'All days' }, ...DAYS.map((d) => ({ value: d.id, label: d.label }))] },
          {
            label: 'Class',
            name: 'class-filter',
            value: classFilter,
            onChange: setClassFilter,
            options: [{ value: '', label: 'All classes' }, ...classes.map((c) => ({ value: text(c._id), label: text(c.name) }))],
          },
        ]}
        columns={[
          { label: 'Day', render: (s) => dayLabel(s.day) },
          { label: 'Period', render: (s) => shown(s.period) },
          { label: 'Class', render: (s) => shown(s.className), bold: true },
          { label: 'Subject', render: (s) => shown(s.subjectName) },
          { label: 'Teacher', render: (s) => shown(s.teacherName) },
          { label: 'Room', render: (s) => shown(s.room) },
          { label: 'Time', render: timeText },
        ]}
        rows={shownSlots}
        rowTestId="slot-row"
        empty="No timetable slots yet. Add a period for a class."
        actions={(s) => (
          <>
            <Button size="small" onClick={() => setDialog({ slot: s })}>
              Edit
            </Button>
            <Button size="small" color="error" onClick={() => void remove(s)}>
              Delete
            </Button>
          </>
        )}
      />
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
