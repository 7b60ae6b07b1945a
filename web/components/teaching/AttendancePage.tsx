'use client';

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import CheckCircleOutlineOutlined from '@mui/icons-material/CheckCircleOutlineOutlined';
import EventAvailableOutlined from '@mui/icons-material/EventAvailableOutlined';
import HighlightOff from '@mui/icons-material/HighlightOff';
import InsightsOutlined from '@mui/icons-material/InsightsOutlined';
import ScheduleOutlined from '@mui/icons-material/ScheduleOutlined';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import LevelPicker from '@/components/school/LevelPicker';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import {
  attendanceBulkUpsert,
  attendanceGet,
  attendanceGetStats,
  attendanceGetTermStats,
  schoolGetClasses,
  schoolGetStudents,
} from '@/lib/api';
import { localDate } from '@/lib/page-utils';
import { text, type Doc } from '@/lib/records/common';
import { classesOfLevel } from '@/lib/academics/academics';
import {
  ATTENDANCE_STATUSES,
  dayFiguresFrom,
  emptyRegisterText,
  fourthCard,
  NO_DAY_FIGURES,
  registerEntries,
  registerStudents,
  savedCaption,
  statusMapFrom,
  statusOf,
  termFiguresFrom,
  type DayFigures,
  type StatusMap,
  type TermFigures,
} from '@/lib/teaching/attendance';

const TABS = [{ id: 'mark', label: 'Mark attendance', icon: <EventAvailableOutlined fontSize="small" /> }] as const;

// The daily register: the level's active students for a date (and class), each marked
// present, absent, late or excused, saved in one command.
export default function AttendancePage() {
  return (
    <SchoolLevelProvider>
      <PageFailureProvider>
        <AttendanceBody />
      </PageFailureProvider>
    </SchoolLevelProvider>
  );
}

function AttendanceBody() {
  const { activeLevel } = useSchoolLevel();
  const { attempt, clear } = usePageFailure();
  const [date, setDate] = useState(() => localDate());
  const [classId, setClassId] = useState('');
  const [classes, setClasses] = useState<Doc[]>([]);
  const [students, setStudents] = useState<Doc[]>([]);
  const [stored, setStored] = useState<{ date: string; records: Doc[] }>({ date: '', records: [] });
  const [marks, setMarks] = useState<StatusMap>({});
  const [day, setDay] = useState<DayFigures>(NO_DAY_FIGURES);
  const [term, setTerm] = useState<TermFigures | null>(null);
  const [saving, setSaving] = useState(false);
  const latest = useRef(0);

  useEffect(() => {
    setClassId('');
    void (async () => {
      const [cls, st] = await Promise.all([
        attempt(() => schoolGetClasses({ educationLevel: activeLevel })),
        attempt(() => schoolGetStudents({ status: 'active' })),
      ]);
      if (cls?.success && Array.isArray(cls.data)) setClasses(classesOfLevel(cls.data, activeLevel));
      if (st?.success && Array.isArray(st.data)) setStudents(st.data);
    })();
  }, [attempt, activeLevel]);

  // The stored register of the date and class; an answer to an earlier choice is dropped.
  const loadRegister = useCallback(async () => {
    const mine = ++latest.current;
    const cls = classId || null;
    const [rec, dayAnswer, termAnswer] = await Promise.all([
      attempt(() => attendanceGet({ date, ...(cls ? { classId: cls } : {}) })),
      attempt(() => attendanceGetStats(date, cls)),
      attempt(() => attendanceGetTermStats(cls)),
    ]);
    if (mine !== latest.current) return;
    if (rec?.success && Array.isArray(rec.data)) {
      setStored({ date, records: rec.data });
      setMarks(statusMapFrom(rec.data));
    }
    if (dayAnswer?.success && dayAnswer.data) setDay(dayFiguresFrom(dayAnswer.data));
    if (termAnswer?.success && termAnswer.data) setTerm(termFiguresFrom(termAnswer.data));
  }, [attempt, date, classId]);

  useEffect(() => {
    void loadRegister();
  }, [loadRegister]);

  const listed = useMemo(() => registerStudents(students, activeLevel, classId), [students, activeLevel, classId]);
  const classNames = useMemo(() => new Map(classes.map((c) => [text(c._id), text(c.name)])), [classes]);

  // A refused save shows its error and the register is read again, so the page shows what was stored.
  const save = async () => {
    setSaving(true);
    clear();
    try {
      await attempt(() => attendanceBulkUpsert(registerEntries(listed, marks, date, classId)));
      await loadRegister();
    } finally {
      setSaving(false);
    }
  };

  const mark = (studentId: string, status: string) => setMarks((m) => (m[studentId] === status ? m : { ...m, [studentId]: status }));

  const columns: VirtualColumn<Doc>[] = [
    {
      key: 'number',
      label: 'Student #',
      render: (s) => <Typography sx={{ fontWeight: 700 }}>{text(s.studentNumber) || '—'}</Typography>,
    },
    { key: 'name', label: 'Name', render: (s) => `${text(s.firstName)} ${text(s.lastName)}`.trim() },
    { key: 'class', label: 'Class', render: (s) => text(s.className) || classNames.get(text(s.classId)) || '—' },
    {
      key: 'status',
      label: 'Status',
      render: (s) => {
        const id = text(s._id);
        const chosen = statusOf(marks, id);
        return (
          <Stack direction="row" spacing={1}>
            {ATTENDANCE_STATUSES.map((st) => (
              <Chip
                key={st.id}
                size="small"
                label={st.label}
                color={st.color}
                variant={chosen === st.id ? 'filled' : 'outlined'}
                onClick={() => mark(id, st.id)}
                data-status={st.id}
                data-chosen={chosen === st.id ? 'true' : 'false'}
              />
            ))}
          </Stack>
        );
      },
    },
  ];

  const fourth = fourthCard(term, day);
  return (
    <Box sx={{ width: '100%', display: 'flex', flexDirection: 'column', alignItems: 'center' }} data-testid="attendance-page">
      <ModuleWorkspace
        overline="Academics"
        title="Attendance"
        subtitle="Mark daily class attendance — manual entry with offline sync support."
        heroIcon={<EventAvailableOutlined fontSize="large" />}
        statCards={[
          { label: 'Present', value: day.present, icon: <CheckCircleOutlineOutlined fontSize="small" /> },
          { label: 'Absent', value: day.absent, icon: <HighlightOff fontSize="small" /> },
          { label: 'Late', value: day.late, icon: <ScheduleOutlined fontSize="small" /> },
          {
            label: fourth.label,
            icon: <InsightsOutlined fontSize="small" />,
            value: (
              <>
                {fourth.value}
                {fourth.caption && (
                  <Typography component="span" variant="caption" color="text.secondary" sx={{ display: 'block' }} data-testid="term-label">
                    {fourth.caption}
                  </Typography>
                )}
              </>
            ),
          },
        ]}
        alertSlot={<PageFailureAlert />}
        tabs={TABS}
        tabIndex={0}
        onTabChange={() => undefined}
      >
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ mb: 2, alignItems: { md: 'center' } }} useFlexGap>
          <LevelPicker compact />
          <TextField
            size="small"
            type="date"
            label="Date"
            name="date"
            value={date}
            onChange={(e) => setDate(e.target.value)}
            slotProps={{ inputLabel: { shrink: true } }}
          />
          <TextField
            select
            size="small"
            label="Class (optional)"
            name="class-filter"
            value={classId}
            onChange={(e) => setClassId(e.target.value)}
            sx={{ minWidth: 220 }}
            slotProps={{ select: { displayEmpty: true }, inputLabel: { shrink: true } }}
          >
            <MenuItem value="">All students</MenuItem>
            {classes.map((c) => (
              <MenuItem key={text(c._id)} value={text(c._id)}>
                {text(c.name)}
              </MenuItem>
            ))}
          </TextField>
          <Box sx={{ flex: 1 }} />
          <Button variant="contained" onClick={() => void save()} disabled={saving || listed.length === 0}>
            {saving ? 'Saving…' : 'Save attendance'}
          </Button>
        </Stack>
        <VirtualTable
          rows={listed}
          columns={columns}
          rowKey={(s, i) => text(s._id) || String(i)}
          rowProps={(s) => ({ 'data-testid': 'register-row', 'data-student': text(s.studentNumber) })}
          empty={<Typography color="text.secondary">{emptyRegisterText(classId !== '')}</Typography>}
          scrollerProps={{ 'data-testid': 'register' }}
        />
        {stored.records.length > 0 && (
          <Typography variant="body2" color="text.secondary" sx={{ mt: 1.5 }} data-testid="saved-caption">
            {savedCaption(stored.records.length, stored.date)}
          </Typography>
        )}
      </ModuleWorkspace>
    </Box>
  );
}
