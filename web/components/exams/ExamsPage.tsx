'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import AssignmentTurnedInOutlined from '@mui/icons-material/AssignmentTurnedInOutlined';
import EventOutlined from '@mui/icons-material/EventOutlined';
import FactCheckOutlined from '@mui/icons-material/FactCheckOutlined';
import GradingOutlined from '@mui/icons-material/GradingOutlined';
import PublishedWithChangesOutlined from '@mui/icons-material/PublishedWithChangesOutlined';
import QuizOutlined from '@mui/icons-material/QuizOutlined';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import LevelPicker from '@/components/school/LevelPicker';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import {
  academicsGetSubjects,
  examsDelete,
  examsDeleteResult,
  examsGet,
  examsGetResults,
  examsGetStats,
  examsUpdate,
  schoolGetClasses,
  schoolGetStudents,
} from '@/lib/api';
import { classesOfLevel } from '@/lib/school/academics';
import { count, shown, text, type Doc } from '@/lib/campus/records';
import {
  EXAM_KINDS,
  EXAM_STATUSES,
  kindLabel,
  scoreText,
  searchExams,
  searchResults,
  statusChip,
  statusShortcut,
  studentName,
  studentsOfLevel,
} from '@/lib/school/exams';
import { AssessmentDialog, ScoreDialog } from './ExamDialogs';

const TABS = [
  { id: 'assessments', label: 'Assessments', icon: <QuizOutlined fontSize="small" /> },
  { id: 'results', label: 'Results', icon: <FactCheckOutlined fontSize="small" /> },
] as const;

type Dialog = { kind: 'assessment'; exam: Doc | null } | { kind: 'score' } | null;
type Answer = { success: boolean; error?: string };

// The exams page: the active level's assessments through their statuses, and the students'
// scores, graded on the native side from the school's grading settings.
export default function ExamsPage() {
  return (
    <SchoolLevelProvider>
      <PageFailureProvider>
        <ExamsBody />
      </PageFailureProvider>
    </SchoolLevelProvider>
  );
}

function ExamsBody() {
  const { activeLevel } = useSchoolLevel();
  const { attempt } = usePageFailure();
  const [tab, setTab] = useState(0);
  const [query, setQuery] = useState('');
  const [kind, setKind] = useState('all');
  const [status, setStatus] = useState('all');
  const [examFilter, setExamFilter] = useState('all');
  const [stats, setStats] = useState<Doc>({});
  const [exams, setExams] = useState<Doc[]>([]);
  const [results, setResults] = useState<Doc[]>([]);
  const [classes, setClasses] = useState<Doc[]>([]);
  const [subjects, setSubjects] = useState<Doc[]>([]);
  const [students, setStudents] = useState<Doc[]>([]);
  const [dialog, setDialog] = useState<Dialog>(null);

  const load = useCallback(async () => {
    // Each part is replaced only by a successful answer; a failure shows in the page.
    const [list, figures, scores, cls, subj, active] = await Promise.all([
      attempt(() =>
        examsGet({ educationLevel: activeLevel, ...(kind === 'all' ? {} : { kind }), ...(status === 'all' ? {} : { status }) }),
      ),
      attempt(() => examsGetStats()),
      attempt(() => examsGetResults(examFilter === 'all' ? {} : { examId: examFilter })),
      attempt(() => schoolGetClasses({ educationLevel: activeLevel })),
      attempt(() => academicsGetSubjects({ educationLevel: activeLevel })),
      attempt(() => schoolGetStudents({ status: 'active' })),
    ]);
    if (list?.success && Array.isArray(list.data)) setExams(list.data);
    if (figures?.success && figures.data) setStats(figures.data);
    if (scores?.success && Array.isArray(scores.data)) setResults(scores.data);
    if (cls?.success && Array.isArray(cls.data)) setClasses(classesOfLevel(cls.data, activeLevel));
    if (subj?.success && Array.isArray(subj.data)) setSubjects(subj.data);
    if (active?.success && Array.isArray(active.data)) setStudents(studentsOfLevel(active.data, activeLevel));
  }, [attempt, activeLevel, kind, status, examFilter]);

  useEffect(() => {
    void load();
  }, [load]);

  // A refused change shows its error in the page; a successful one reloads.
  const change = async (call: () => Promise<Answer>) => {
    const answer = await attempt(call);
    if (answer?.success) await load();
  };
  const moveTo = (exam: Doc, next: string) => void change(() => examsUpdate(text(exam._id), { status: next }));
  const deleteExam = (exam: Doc) => {
    if (window.confirm('Delete this exam and its results?')) void change(() => examsDelete(text(exam._id)));
  };
  const deleteResult = (result: Doc) => {
    if (window.confirm('Delete this result?')) void change(() => examsDeleteResult(text(result._id)));
  };
  const closeAndReload = () => {
    setDialog(null);
    void load();
  };

  const onAssessments = tab === 0;
  const shownExams = useMemo(() => searchExams(exams, query), [exams, query]);
  const shownResults = useMemo(() => searchResults(results, query), [results, query]);

  return (
    <Box sx={{ width: '100%', display: 'flex', flexDirection: 'column', alignItems: 'center' }} data-testid="exams-page">
      <ModuleWorkspace
        overline="Examinations"
        title="Exams & results"
        subtitle="Schedule assessments, capture scores, and publish results from live student and subject data."
        heroIcon={<QuizOutlined fontSize="large" />}
        heroChips={
          <Stack direction="row" spacing={2} sx={{ alignItems: 'center', flexWrap: 'wrap' }} useFlexGap>
            <LevelPicker compact />
            <Button
              variant="contained"
              onClick={() => setDialog(onAssessments ? { kind: 'assessment', exam: null } : { kind: 'score' })}
            >
              {onAssessments ? 'New assessment' : 'Enter score'}
            </Button>
          </Stack>
        }
        statCards={[
          { label: 'Upcoming', value: count(stats.upcoming), icon: <EventOutlined fontSize="small" /> },
          { label: 'Pending grading', value: count(stats.pendingGrading), icon: <GradingOutlined fontSize="small" /> },
          { label: 'Published', value: count(stats.published), icon: <PublishedWithChangesOutlined fontSize="small" /> },
          { label: 'Results', value: count(stats.results), icon: <AssignmentTurnedInOutlined fontSize="small" /> },
        ]}
        alertSlot={<PageFailureAlert />}
        tabs={TABS}
        tabIndex={tab}
        onTabChange={setTab}
      >
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ mb: 2 }}>
          <TextField
            size="small"
            placeholder={onAssessments ? 'Search assessments…' : 'Search results…'}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            name="exams-search"
            sx={{ flex: 1 }}
          />
          {onAssessments ? (
            <>
              <TextField select size="small" label="Kind" value={kind} onChange={(e) => setKind(e.target.value)} sx={{ minWidth: 200 }} name="kind-filter">
                <MenuItem value="all">All kinds</MenuItem>
                {EXAM_KINDS.map((k) => (
                  <MenuItem key={k.id} value={k.id}>
                    {k.label}
                  </MenuItem>
                ))}
              </TextField>
              <TextField select size="small" label="Status" value={status} onChange={(e) => setStatus(e.target.value)} sx={{ minWidth: 160 }} name="status-filter">
                <MenuItem value="all">All</MenuItem>
                {EXAM_STATUSES.map((s) => (
                  <MenuItem key={s.id} value={s.id}>
                    {s.label}
                  </MenuItem>
                ))}
              </TextField>
            </>
          ) : (
            <TextField
              select
              size="small"
              label="Exam"
              value={examFilter}
              onChange={(e) => setExamFilter(e.target.value)}
              sx={{ minWidth: 240 }}
              name="exam-filter"
            >
              <MenuItem value="all">All exams</MenuItem>
              {examFilter !== 'all' && !exams.some((e) => text(e._id) === examFilter) && (
                // The chosen exam is of another level or filtered out: it stays chosen.
                <MenuItem value={examFilter}>{text(results[0]?.examTitle) || 'Chosen exam'}</MenuItem>
              )}
              {exams.map((e) => (
                <MenuItem key={text(e._id)} value={text(e._id)}>
                  {text(e.title)}
                </MenuItem>
              ))}
            </TextField>
          )}
        </Stack>
        {onAssessments ? (
          <AssessmentsTable
            exams={shownExams}
            onShortcut={moveTo}
            onEdit={(exam) => setDialog({ kind: 'assessment', exam })}
            onDelete={deleteExam}
          />
        ) : (
          <ResultsTable results={shownResults} onDelete={deleteResult} />
        )}
      </ModuleWorkspace>
      {dialog?.kind === 'assessment' && (
        <AssessmentDialog exam={dialog.exam} classes={classes} subjects={subjects} onClose={() => setDialog(null)} onSaved={closeAndReload} />
      )}
      {dialog?.kind === 'score' && (
        <ScoreDialog exams={exams} students={students} onClose={() => setDialog(null)} onSaved={closeAndReload} />
      )}
    </Box>
  );
}

function AssessmentsTable({
  exams,
  onShortcut,
  onEdit,
  onDelete,
}: {
  exams: Doc[];
  onShortcut: (exam: Doc, status: string) => void;
  onEdit: (exam: Doc) => void;
  onDelete: (exam: Doc) => void;
}) {
  return (
    <TableContainer>
      <Table size="small">
        <TableHead>
          <TableRow>
            <TableCell>Title</TableCell>
            <TableCell>Kind</TableCell>
            <TableCell>Date</TableCell>
            <TableCell>Class</TableCell>
            <TableCell>Subject</TableCell>
            <TableCell>Status</TableCell>
            <TableCell align="right">Actions</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {exams.length === 0 ? (
            <TableRow>
              <TableCell colSpan={7}>
                <Typography color="text.secondary" sx={{ py: 3, textAlign: 'center' }}>
                  No assessments yet. Create a test, CA, or exam.
                </Typography>
              </TableCell>
            </TableRow>
          ) : (
            exams.map((e, i) => {
              const chip = statusChip(e.status);
              const shortcut = statusShortcut(e.status);
              return (
                <TableRow key={text(e._id) || i} hover data-testid="exam-row">
                  <TableCell sx={{ fontWeight: 700 }}>{shown(e.title)}</TableCell>
                  <TableCell>{shown(kindLabel(e.kind))}</TableCell>
                  <TableCell>{shown(text(e.examDate).slice(0, 10))}</TableCell>
                  <TableCell>{shown(e.className)}</TableCell>
                  <TableCell>{shown(e.subjectName)}</TableCell>
                  <TableCell>
                    <Chip size="small" label={chip.label} color={chip.colour} variant={chip.colour === 'default' ? 'outlined' : 'filled'} />
                  </TableCell>
                  <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                    {shortcut && (
                      <Button size="small" onClick={() => onShortcut(e, shortcut.status)}>
                        {shortcut.label}
                      </Button>
                    )}
                    <Button size="small" onClick={() => onEdit(e)}>
                      Edit
                    </Button>
                    <Button size="small" color="error" onClick={() => onDelete(e)}>
                      Delete
                    </Button>
                  </TableCell>
                </TableRow>
              );
            })
          )}
        </TableBody>
      </Table>
    </TableContainer>
  );
}

function ResultsTable({ results, onDelete }: { results: Doc[]; onDelete: (result: Doc) => void }) {
  const columns = useMemo<VirtualColumn<Doc>[]>(
    () => [
      {
        key: 'student',
        label: 'Student',
        render: (r) => (
          <Typography variant="body2" sx={{ fontWeight: 700 }}>
            {studentName(r).trim() || '—'}
          </Typography>
        ),
      },
      { key: 'number', label: 'Number', render: (r) => shown(r.studentNumber) },
      { key: 'exam', label: 'Exam', render: (r) => shown(r.examTitle) },
      { key: 'score', label: 'Score', align: 'right', render: (r) => scoreText(r) },
      { key: 'grade', label: 'Grade', render: (r) => <Chip size="small" label={text(r.grade)} data-grade="" /> },
      {
        key: 'actions',
        label: '',
        align: 'right',
        render: (r) => (
          <Button size="small" color="error" onClick={() => onDelete(r)}>
            Delete
          </Button>
        ),
      },
    ],
    [onDelete],
  );
  return (
    <VirtualTable
      rows={results}
      columns={columns}
      rowKey={(r, i) => text(r._id) || String(i)}
      rowProps={() => ({ 'data-testid': 'result-row' })}
      empty={
        <Typography color="text.secondary" sx={{ py: 3, textAlign: 'center' }}>
          No results yet. Enter scores against an assessment.
        </Typography>
      }
      scrollerProps={{ 'data-testid': 'results-table' }}
    />
  );
}
