'use client';

import { memo, useCallback, useEffect, useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { useReloadAfterSave } from '@/components/common/FiguresReload';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import { schoolDeleteStudent, schoolGetClasses, schoolGetStudents } from '@/lib/api';
import { text, type Doc } from '@/lib/records/common';
import { visibleStudents } from '@/lib/school/directory';
import { usePageFailure } from './PageFailure';
import { useSchoolLevel } from './SchoolLevelProvider';
import StudentDialog from './StudentDialog';

const STATUS_COLOURS: Record<string, 'success' | 'default' | 'warning'> = {
  active: 'success',
  graduated: 'default',
  withdrawn: 'warning',
};

const studentRow = () => ({ 'data-testid': 'student-row' });
const DIRECTORY_SCROLLER = { 'data-testid': 'student-list' };

// Memoised: the page's own state (its figures, reloaded on every tab change) does not
// render the directory again.
export default memo(function DirectoryTab() {
  const { activeLevel, levelConfig } = useSchoolLevel();
  const { attempt } = usePageFailure();
  const [students, setStudents] = useState<Doc[]>([]);
  const [classes, setClasses] = useState<Doc[]>([]);
  const [query, setQuery] = useState('');
  const [dialog, setDialog] = useState<{ open: boolean; student: Doc | null }>({ open: false, student: null });

  const load = useCallback(async () => {
    // A failed answer leaves the previous list.
    const [s, c] = await Promise.all([
      attempt(() => schoolGetStudents({})),
      attempt(() => schoolGetClasses({ educationLevel: activeLevel })),
    ]);
    if (s?.success && Array.isArray(s.data)) setStudents(s.data);
    if (c?.success && Array.isArray(c.data)) setClasses(c.data);
  }, [attempt, activeLevel]);

  const reloadAfterSave = useReloadAfterSave(load);

  useEffect(() => {
    void load();
  }, [load]);

  const remove = useCallback(
    async (student: Doc) => {
      if (!window.confirm('Remove this student?')) return;
      const answer = await attempt(() => schoolDeleteStudent(text(student._id)));
      await (answer?.success ? reloadAfterSave() : load());
    },
    [attempt, load, reloadAfterSave],
  );

  const shown = useMemo(() => visibleStudents(students, activeLevel, query), [students, activeLevel, query]);
  const studentWord = levelConfig.studentLabel.toLowerCase();

  const classLabel = levelConfig.classLabel;
  // The same columns from render to render, so the rows in view are not rendered again for nothing.
  const columns = useMemo<VirtualColumn<Doc>[]>(() => [
    { key: 'number', label: 'Student #', render: (s) => <Chip size="small" variant="outlined" label={text(s.studentNumber)} /> },
    { key: 'name', label: 'Name', render: (s) => `${text(s.firstName)} ${text(s.lastName)}` },
    { key: 'class', label: classLabel, render: (s) => text(s.className) || '—' },
    {
      key: 'guardian',
      label: 'Guardian',
      render: (s) => (
        <>
          {text(s.guardianName) || '—'}
          {text(s.guardianPhone) && (
            <Typography variant="caption" color="text.secondary" component="div">
              {text(s.guardianPhone)}
            </Typography>
          )}
        </>
      ),
    },
    {
      key: 'status',
      label: 'Status',
      render: (s) => <Chip size="small" label={text(s.status)} color={STATUS_COLOURS[text(s.status)] ?? 'default'} />,
    },
    {
      key: 'actions',
      label: 'Actions',
      align: 'right',
      sx: { whiteSpace: 'nowrap' },
      render: (s) => (
        <>
          <Button size="small" onClick={() => setDialog({ open: true, student: s })}>
            Edit
          </Button>
          <Button size="small" color="error" onClick={() => void remove(s)}>
            Delete
          </Button>
        </>
      ),
    },
  ], [classLabel, remove]);

  return (
    <Box data-testid="directory-tab">
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ mb: 2, justifyContent: 'space-between' }}>
        <Typography variant="h6">
          {levelConfig.studentLabel} directory {'\u00b7'} <strong>{levelConfig.label}</strong>
        </Typography>
        <Button variant="contained" onClick={() => setDialog({ open: true, student: null })} data-testid="enrol-button">
          Enrol {studentWord}
        </Button>
      </Stack>
      <TextField
        fullWidth
        size="small"
        placeholder="Search by name, number, class…"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        sx={{ mb: 2 }}
        name="student-search"
      />
      <VirtualTable
        rows={shown}
        columns={columns}
        rowKey={(s) => text(s._id)}
        rowProps={studentRow}
        scrollerProps={DIRECTORY_SCROLLER}
        empty={<Typography color="text.secondary">No students yet. Add your first enrolment.</Typography>}
      />
      {dialog.open && (
        <StudentDialog
          student={dialog.student}
          classes={classes}
          onClose={() => setDialog({ open: false, student: null })}
          onSaved={() => {
            setDialog({ open: false, student: null });
            void reloadAfterSave();
          }}
        />
      )}
    </Box>
  );
});
