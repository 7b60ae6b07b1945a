'use client';

import Chip from '@mui/material/Chip';
import Typography from '@mui/material/Typography';
import AssignmentTurnedInOutlined from '@mui/icons-material/AssignmentTurnedInOutlined';
import EventOutlined from '@mui/icons-material/EventOutlined';
import FactCheckOutlined from '@mui/icons-material/FactCheckOutlined';
import GradingOutlined from '@mui/icons-material/GradingOutlined';
import PublishedWithChangesOutlined from '@mui/icons-material/PublishedWithChangesOutlined';
import QuizOutlined from '@mui/icons-material/QuizOutlined';
import RecordPage, { recordTab, type RecordCommands } from '@/components/records/RecordPage';
import {
  academicsGetSubjects,
  examsDelete,
  examsDeleteResult,
  examsGet,
  examsGetResults,
  examsGetStats,
  examsUpdate,
  schoolGetClasses,
} from '@/lib/api';
import { shown } from '@/lib/records/values';
import { PART_ROWS } from '@/lib/list-window';
import { text, type Doc } from '@/lib/records/common';
import { classesOfLevel } from '@/lib/academics/academics';
import { EXAM_KINDS, EXAM_STATUSES, examSearchFields, kindLabel, scoreText, statusChip, statusShortcut, studentName } from '@/lib/exams/exams';
import type { EducationLevel } from '@/lib/school/levels';
import { AssessmentDialog, ScoreDialog } from './ExamDialogs';

const stats = () => examsGetStats();
const ofLevel = (level: EducationLevel | null) => (level ? { educationLevel: level } : {});

const EXAM_COMMANDS: RecordCommands = {
  list: (filters, level) => examsGet({ ...ofLevel(level), ...filters }),
  stats,
  update: examsUpdate,
  remove: examsDelete,
};

// A result is entered by its dialog (one per assessment and student) and never edited here.
const RESULT_COMMANDS: RecordCommands = {
  list: (filters, _level, part) => examsGetResults(typeof filters.examId === 'string' ? { examId: filters.examId } : {}, part ?? { limit: PART_ROWS }),
  stats,
  remove: examsDeleteResult,
};

const EXAM_LOOKUPS = {
  classes: async (level: EducationLevel | null) => {
    const answer = await schoolGetClasses(ofLevel(level));
    return answer.success && Array.isArray(answer.data) && level ? { ...answer, data: classesOfLevel(answer.data, level) } : answer;
  },
  subjects: (level: EducationLevel | null) => academicsGetSubjects(ofLevel(level)),
};
const RESULT_LOOKUPS = { exams: (level: EducationLevel | null) => examsGet(ofLevel(level)) };

const EXAM_COLUMNS = [
  { label: 'Title', sx: { fontWeight: 700 }, cell: (e: Doc) => shown(e.title) },
  { label: 'Kind', cell: (e: Doc) => shown(kindLabel(e.kind)) },
  { label: 'Date', cell: (e: Doc) => shown(text(e.examDate).slice(0, 10)) },
  { label: 'Class', cell: (e: Doc) => shown(e.className) },
  { label: 'Subject', cell: (e: Doc) => shown(e.subjectName) },
  {
    label: 'Status',
    cell: (e: Doc) => {
      const chip = statusChip(e.status);
      return <Chip size="small" label={chip.label} color={chip.colour} variant={chip.colour === 'default' ? 'outlined' : 'filled'} />;
    },
  },
];

const RESULT_COLUMNS = [
  {
    label: 'Student',
    cell: (r: Doc) => (
      <Typography variant="body2" sx={{ fontWeight: 700 }}>
        {studentName(r).trim() || '\u2014'}
      </Typography>
    ),
  },
  { label: 'Number', cell: (r: Doc) => shown(r.studentNumber) },
  { label: 'Exam', cell: (r: Doc) => shown(r.examTitle) },
  { label: 'Score', align: 'right' as const, cell: (r: Doc) => scoreText(r) },
  { label: 'Grade', cell: (r: Doc) => <Chip size="small" label={text(r.grade)} data-grade="" /> },
];

const TABS = [
  recordTab<never, null>({
    key: 'assessments',
    label: 'Assessments',
    icon: <QuizOutlined fontSize="small" />,
    commands: EXAM_COMMANDS,
    lookups: EXAM_LOOKUPS,
    filters: [
      { key: 'kind', label: 'Kind', name: 'kind-filter', minWidth: 200, options: [['all', 'All kinds'], ...EXAM_KINDS.map((k) => [k.id, k.label] as const)] },
      { key: 'status', label: 'Status', name: 'status-filter', minWidth: 160, options: [['all', 'All'], ...EXAM_STATUSES.map((s) => [s.id, s.label] as const)] },
    ],
    search: { placeholder: 'Search assessments\u2026', fields: examSearchFields, name: 'exams-search' },
    columns: EXAM_COLUMNS,
    quickActions: [
      (e: Doc) => {
        const shortcut = statusShortcut(e.status);
        return shortcut ? { label: shortcut.label, patch: { status: shortcut.status } } : null;
      },
    ],
    actionWords: true,
    rowTestId: 'exam-row',
    deleteQuestion: 'Delete this exam and its results?',
    empty: { text: 'No assessments yet. Create a test, CA, or exam.' },
    newButtons: [{ label: 'New assessment', preset: null }],
    editor: {
      dialog: ({ ctx, onClose, onSaved }) => (
        <AssessmentDialog
          exam={ctx.editing}
          classes={ctx.lookups.classes ?? []}
          subjects={ctx.lookups.subjects ?? []}
          onClose={onClose}
          onSaved={onSaved}
        />
      ),
    },
  }),
  recordTab<never, null>({
    key: 'results',
    label: 'Results',
    icon: <FactCheckOutlined fontSize="small" />,
    commands: RESULT_COMMANDS,
    lookups: RESULT_LOOKUPS,
    filters: [
      {
        key: 'examId',
        label: 'Exam',
        name: 'exam-filter',
        minWidth: 240,
        options: (results, chosen, lookups) => {
          const exams = lookups.exams ?? [];
          // The chosen exam is of another level or filtered out: it stays chosen.
          const kept = chosen !== 'all' && !exams.some((e) => text(e._id) === chosen) ? [[chosen, text(results[0]?.examTitle) || 'Chosen exam'] as const] : [];
          return [['all', 'All exams'], ...kept, ...exams.map((e) => [text(e._id), text(e.title)] as const)];
        },
      },
    ],
    search: { placeholder: 'Search results\u2026', name: 'exams-search' },
    part: { limit: PART_ROWS, narrow: 'choose an exam or search by student' },
    columns: RESULT_COLUMNS,
    actionsTitle: '',
    actionWords: true,
    rowTestId: 'result-row',
    tableTestId: 'results-table',
    deleteQuestion: 'Delete this result?',
    empty: { text: 'No results yet. Enter scores against an assessment.' },
    newButtons: [{ label: 'Enter score', preset: null }],
    editor: {
      dialog: ({ ctx, onClose, onSaved }) => <ScoreDialog exams={ctx.lookups.exams ?? []} students={ctx.students} onClose={onClose} onSaved={onSaved} />,
    },
  }),
];

const COUNTERS = [
  { label: 'Upcoming', key: 'upcoming', icon: <EventOutlined fontSize="small" /> },
  { label: 'Pending grading', key: 'pendingGrading', icon: <GradingOutlined fontSize="small" /> },
  { label: 'Published', key: 'published', icon: <PublishedWithChangesOutlined fontSize="small" /> },
  { label: 'Results', key: 'results', icon: <AssignmentTurnedInOutlined fontSize="small" /> },
];

// The exams page: the active level's assessments through their statuses, and the students'
// scores (the newest of them), graded on the native side from the school's grading settings.
export default function ExamsPage() {
  return (
    <RecordPage
      testId="exams"
      overline="Examinations"
      title="Exams & results"
      description="Schedule assessments, capture scores, and publish results from live student and subject data."
      workspace={{ heroIcon: <QuizOutlined fontSize="large" /> }}
      picksStudents
      counters={COUNTERS}
      views={TABS}
    />
  );
}
