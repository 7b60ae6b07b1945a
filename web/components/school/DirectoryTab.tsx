'use client';

import { useCallback, useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { schoolDeleteStudent, schoolGetClasses, schoolGetStudents } from '@/lib/api';
import { visibleStudents, type Doc } from '@/lib/school/directory';
import { usePageFailure } from './PageFailure';
import { useSchoolLevel } from './SchoolLevelProvider';
import StudentDialog from './StudentDialog';

const STATUS_COLOURS: Record<string, 'success' | 'default' | 'warning'> = {
  active: 'success',
  graduated: 'default',
  withdrawn: 'warning',
};

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

export default function DirectoryTab() {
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

  useEffect(() => {
    void load();
  }, [load]);

  const remove = async (student: Doc) => {
    if (!window.confirm('Remove this student?')) return;
    await attempt(() => schoolDeleteStudent(str(student._id)));
    await load();
  };

  const shown = visibleStudents(students, activeLevel, query);
  const studentWord = levelConfig.studentLabel.toLowerCase();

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
      <Table size="small">
        <TableHead>
          <TableRow>
            <TableCell>Student #</TableCell>
            <TableCell>Name</TableCell>
            <TableCell>{levelConfig.classLabel}</TableCell>
            <TableCell>Guardian</TableCell>
            <TableCell>Status</TableCell>
            <TableCell align="right">Actions</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {shown.length === 0 ? (
            <TableRow>
              <TableCell colSpan={6}>
                <Typography color="text.secondary">No students yet. Add your first enrolment.</Typography>
              </TableCell>
            </TableRow>
          ) : (
            shown.map((s) => (
              <TableRow key={str(s._id)} data-testid="student-row">
                <TableCell>
                  <Chip size="small" variant="outlined" label={str(s.studentNumber)} />
                </TableCell>
                <TableCell>
                  {str(s.firstName)} {str(s.lastName)}
                </TableCell>
                <TableCell>{str(s.className) || '—'}</TableCell>
                <TableCell>
                  {str(s.guardianName) || '—'}
                  {str(s.guardianPhone) && (
                    <Typography variant="caption" color="text.secondary" component="div">
                      {str(s.guardianPhone)}
                    </Typography>
                  )}
                </TableCell>
                <TableCell>
                  <Chip size="small" label={str(s.status)} color={STATUS_COLOURS[str(s.status)] ?? 'default'} />
                </TableCell>
                <TableCell align="right">
                  <Button size="small" onClick={() => setDialog({ open: true, student: s })}>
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
      {dialog.open && (
        <StudentDialog
          student={dialog.student}
          classes={classes}
          onClose={() => setDialog({ open: false, student: null })}
          onSaved={() => {
            setDialog({ open: false, student: null });
            void load();
          }}
        />
      )}
    </Box>
  );
}
