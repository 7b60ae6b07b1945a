'use client';

import { useCallback, useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { academicsGetSubjects, lmsDelete, lmsGet, lmsGetStats, lmsUpdate, schoolGetClasses } from '@/lib/api';
import { shown } from '@/lib/records/values';
import { text, type Doc } from '@/lib/records/common';
import { classesOfLevel } from '@/lib/academics/academics';
import { figuresFrom } from '@/lib/teaching/figures';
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
import TeachingList from './TeachingList';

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
    if (stats?.success && stats.data) setFigures(figuresFrom(NO_LMS_FIGURES, stats.data));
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
    <Box sx={{ width: '100%' }} data-testid="lms-page">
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
      <TeachingList
        search={{ placeholder: 'Search title, class, subject…', name: 'lms-search', value: query, onChange: setQuery }}
        filters={[
          { label: 'Kind', name: 'kind-filter', value: kind, onChange: setKind, options: [{ value: 'all', label: 'All kinds' }, ...LMS_KINDS.map((k) => ({ value: k.id, label: k.label }))] },
          { label: 'Status', name: 'status-filter', value: status, onChange: setStatus, options: [{ value: 'all', label: 'All' }, ...LMS_STATUSES.map((st) => ({ value: st.id, label: st.label }))] },
        ]}
        columns={[
          { label: 'Title', render: (i) => shown(i.title), bold: true },
          { label: 'Kind', render: (i) => lmsKindLabel(i.kind) || '—' },
          { label: 'Status', render: (i) => <Chip size="small" label={shown(i.status)} color={statusColour(i.status)} /> },
          { label: 'Class', render: (i) => shown(i.className) },
          { label: 'Subject', render: (i) => shown(i.subjectName) },
          { label: 'Due', render: (i) => dueText(i) || '—' },
        ]}
        rows={shownItems}
        rowTestId="lms-row"
        empty="No LMS items yet. Create a course, assignment, or quiz."
        actions={(item) => (
          <>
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
          </>
        )}
      />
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
