'use client';

import { useCallback, useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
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
import { academicsGetSubjects, lmsDelete, lmsGet, lmsGetStats, lmsUpdate, schoolGetClasses } from '@/lib/api';
import { shown, text, type Doc } from '@/lib/campus/records';
import { classesOfLevel } from '@/lib/school/academics';
import {
  canPublish,
  dueText,
  LMS_KINDS,
  LMS_STATUSES,
  lmsKindLabel,
  NO_LMS_FIGURES,
  statusColour,
  visibleItems,
  type LmsFigures,
} from '@/lib/teaching/lms';
import ItemDialog from './ItemDialog';
import TeachingHeader from './TeachingHeader';

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// The learning items of the active level: courses, assignments, quizzes, forums and
// materials, taken from draft to published.
export default function LmsPage() {
  return (
    <SchoolLevelProvider>
      <PageFailureProvider>
        <LmsBody />
      </PageFailureProvider>
    </SchoolLevelProvider>
  );
}

function LmsBody() {
  const { activeLevel } = useSchoolLevel();
  const { attempt } = usePageFailure();
  const [query, setQuery] = useState('');
  const [kind, setKind] = useState('all');
  const [status, setStatus] = useState('all');
  const [items, setItems] = useState<Doc[]>([]);
  const [figures, setFigures] = useState<LmsFigures>(NO_LMS_FIGURES);
  const [classes, setClasses] = useState<Doc[]>([]);
  const [subjects, setSubjects] = useState<Doc[]>([]);
  const [dialog, setDialog] = useState<{ item: Doc | null } | null>(null);

  const load = useCallback(async () => {
    // Each part is replaced only by an answer that succeeded.
    const [list, stats, cls, subj] = await Promise.all([
      attempt(() => lmsGet({ ...(kind !== 'all' ? { kind } : {}), ...(status !== 'all' ? { status } : {}) })),
      attempt(() => lmsGetStats()),
      attempt(() => schoolGetClasses({ educationLevel: activeLevel })),
      attempt(() => academicsGetSubjects({ educationLevel: activeLevel })),
    ]);
    if (list?.success && Array.isArray(list.data)) setItems(list.data);
    if (stats?.success && stats.data) {
      const d = stats.data;
      setFigures({
        total: count(d.total),
        course: count(d.course),
        assignment: count(d.assignment),
        quiz: count(d.quiz),
        forum: count(d.forum),
        material: count(d.material),
        published: count(d.published),
      });
    }
    if (cls?.success && Array.isArray(cls.data)) setClasses(classesOfLevel(cls.data, activeLevel));
    if (subj?.success && Array.isArray(subj.data)) setSubjects(subj.data);
  }, [attempt, activeLevel, kind, status]);

  useEffect(() => {
    void load();
  }, [load]);

  // A refused change shows its error in the page; a successful one reloads.
  const change = async (call: () => Promise<{ success: boolean; error?: string }>) => {
    const answer = await attempt(call);
    if (answer?.success) await load();
  };
  const publish = (item: Doc) => void change(() => lmsUpdate(text(item._id), { status: 'published' }));
  const remove = (item: Doc) => {
    if (window.confirm('Delete this LMS item?')) void change(() => lmsDelete(text(item._id)));
  };

  const shownItems = visibleItems(items, activeLevel, query);
  return (
    <Box sx={{ width: '100%', maxWidth: 1400 }} data-testid="lms-page">
      <TeachingHeader
        title="Learning management"
        text="Publish courses, assignments, quizzes, forums, and materials linked to live classes and subjects."
        action={
          <Button variant="contained" onClick={() => setDialog({ item: null })}>
            New item
          </Button>
        }
        figures={[
          ['Courses', figures.course],
          ['Assignments', figures.assignment],
          ['Quizzes', figures.quiz],
          ['Published', figures.published],
        ]}
      />
      <PageFailureAlert />
      <Paper sx={{ p: { xs: 2, md: 3 }, minHeight: 400 }}>
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ mb: 2 }}>
          <TextField
            size="small"
            fullWidth
            placeholder="Search title, class, subject…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            name="lms-search"
          />
          <TextField select size="small" label="Kind" value={kind} onChange={(e) => setKind(e.target.value)} sx={{ minWidth: 180 }} name="kind-filter">
            <MenuItem value="all">All kinds</MenuItem>
            {LMS_KINDS.map((k) => (
              <MenuItem key={k.id} value={k.id}>
                {k.label}
              </MenuItem>
            ))}
          </TextField>
          <TextField select size="small" label="Status" value={status} onChange={(e) => setStatus(e.target.value)} sx={{ minWidth: 160 }} name="status-filter">
            <MenuItem value="all">All</MenuItem>
            {LMS_STATUSES.map((s) => (
              <MenuItem key={s.id} value={s.id}>
                {s.label}
              </MenuItem>
            ))}
          </TextField>
        </Stack>
        <TableContainer>
          <Table size="small">
            <TableHead>
              <TableRow>
                {['Title', 'Kind', 'Status', 'Class', 'Subject', 'Due'].map((h) => (
                  <TableCell key={h}>{h}</TableCell>
                ))}
                <TableCell align="right">Actions</TableCell>
              </TableRow>
            </TableHead>
            <TableBody>
              {shownItems.length === 0 ? (
                <TableRow>
                  <TableCell colSpan={7}>
                    <Typography color="text.secondary">No LMS items yet. Create a course, assignment, or quiz.</Typography>
                  </TableCell>
                </TableRow>
              ) : (
                shownItems.map((item, i) => (
                  <TableRow key={text(item._id) || i} data-testid="lms-row">
                    <TableCell sx={{ fontWeight: 700 }}>{shown(item.title)}</TableCell>
                    <TableCell>{lmsKindLabel(item.kind) || '—'}</TableCell>
                    <TableCell>
                      <Chip size="small" label={shown(item.status)} color={statusColour(item.status)} />
                    </TableCell>
                    <TableCell>{shown(item.className)}</TableCell>
                    <TableCell>{shown(item.subjectName)}</TableCell>
                    <TableCell>{dueText(item) || '—'}</TableCell>
                    <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                      {canPublish(item) && (
                        <Button size="small" color="success" onClick={() => publish(item)}>
                          Publish
                        </Button>
                      )}
                      <Button size="small" onClick={() => setDialog({ item })}>
                        Edit
                      </Button>
                      <Button size="small" color="error" onClick={() => remove(item)}>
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
        <ItemDialog
          item={dialog.item}
          level={activeLevel}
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
