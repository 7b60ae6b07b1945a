'use client';

import { useCallback, useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Tab from '@mui/material/Tab';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import Tabs from '@mui/material/Tabs';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import LevelPicker from '@/components/school/LevelPicker';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import {
  academicsDeleteProgramme,
  academicsDeleteSubject,
  academicsGetProgrammes,
  academicsGetStats,
  academicsGetSubjects,
  schoolGetClasses,
} from '@/lib/api';
import { num, type Doc } from '@/lib/records/common';
import {
  classesOfLevel,
  kindLabel,
  searchClasses,
  searchStructure,
  searchSubjects,
  STRUCTURE_KINDS,
} from '@/lib/academics/academics';
import { StructureDialog, SubjectDialog } from './CatalogueDialogs';

const TABS = [
  { id: 'subjects', label: 'Subjects', placeholder: 'Search subjects…' },
  { id: 'structure', label: 'Structure', placeholder: 'Search structure…' },
  { id: 'classes', label: 'Classes', placeholder: 'Search classes…' },
] as const;

type Figures = Record<'classes' | 'subjects' | 'programmes' | 'faculties', number>;
const NO_FIGURES: Figures = { classes: 0, subjects: 0, programmes: 0, faculties: 0 };
const cell = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : typeof v === 'string' && v.trim() !== '' ? v : '—');

// The academics page: the active level's subjects, its structure of faculties,
// departments, programmes and courses, and a read-only view of its classes.
export default function AcademicsPage() {
  return (
    <SchoolLevelProvider>
      <PageFailureProvider>
        <AcademicsBody />
      </PageFailureProvider>
    </SchoolLevelProvider>
  );
}

function AcademicsBody() {
  const { activeLevel } = useSchoolLevel();
  const { attempt } = usePageFailure();
  const [tab, setTab] = useState(0);
  const [query, setQuery] = useState('');
  const [kind, setKind] = useState('all');
  const [figures, setFigures] = useState<Figures>(NO_FIGURES);
  const [subjects, setSubjects] = useState<Doc[]>([]);
  const [structure, setStructure] = useState<Doc[]>([]);
  const [classes, setClasses] = useState<Doc[]>([]);
  const [subjectDialog, setSubjectDialog] = useState<{ open: boolean; item: Doc | null }>({ open: false, item: null });
  const [structureDialog, setStructureDialog] = useState<{ open: boolean; item: Doc | null }>({ open: false, item: null });

  const load = useCallback(async () => {
    // Each part is replaced only by an answer that succeeded.
    const [stats, subj, prog, cls] = await Promise.all([
      attempt(() => academicsGetStats(null)),
      attempt(() => academicsGetSubjects({ educationLevel: activeLevel })),
      attempt(() => academicsGetProgrammes({ educationLevel: activeLevel, ...(kind === 'all' ? {} : { kind }) })),
      attempt(() => schoolGetClasses({ educationLevel: activeLevel })),
    ]);
    if (stats?.success && stats.data) {
      const d = stats.data;
      setFigures({ classes: num(d.classes), subjects: num(d.subjects), programmes: num(d.programmes), faculties: num(d.faculties) });
    }
    if (subj?.success && Array.isArray(subj.data)) setSubjects(subj.data);
    if (prog?.success && Array.isArray(prog.data)) setStructure(prog.data);
    if (cls?.success && Array.isArray(cls.data)) setClasses(classesOfLevel(cls.data, activeLevel));
  }, [attempt, activeLevel, kind]);

  useEffect(() => {
    void load();
  }, [load]);

  const remove = async (what: 'subject' | 'structure item', id: string) => {
    if (!window.confirm(`Delete this ${what}?`)) return;
    const answer = await attempt(() => (what === 'subject' ? academicsDeleteSubject(id) : academicsDeleteProgramme(id)));
    if (answer?.success) await load();
  };
  const saved = (close: () => void) => () => {
    close();
    void load();
  };

  const current = TABS[tab].id;

  return (
    <Box sx={{ width: '100%' }} data-testid="academics-page">
      <Paper sx={{ p: { xs: 2, md: 3 }, mb: 2 }}>
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ justifyContent: 'space-between', alignItems: { md: 'center' } }}>
          <Box>
            <Typography variant="overline" sx={{ color: 'primary.dark', fontWeight: 700, letterSpacing: '0.1em' }}>
              Academics
            </Typography>
            <Typography variant="h4" component="h1" sx={{ fontWeight: 800 }}>
              Academic structure
            </Typography>
            <Typography color="text.secondary" sx={{ maxWidth: 640 }}>
              Manage subjects, faculties, departments, programmes, and courses against live school data for the selected
              education level.
            </Typography>
          </Box>
          <Stack direction="row" spacing={2} sx={{ alignItems: 'center', flexWrap: 'wrap' }} useFlexGap>
            <LevelPicker compact />
            {current === 'subjects' && (
              <Button variant="contained" onClick={() => setSubjectDialog({ open: true, item: null })}>
                New subject
              </Button>
            )}
            {current === 'structure' && (
              <Button variant="contained" onClick={() => setStructureDialog({ open: true, item: null })}>
                Add structure
              </Button>
            )}
          </Stack>
        </Stack>
        <Stack direction="row" spacing={2} sx={{ mt: 2, flexWrap: 'wrap' }} useFlexGap>
          {(
            [
              ['Classes', figures.classes],
              ['Subjects', figures.subjects],
              ['Programmes', figures.programmes],
              ['Faculties', figures.faculties],
            ] as const
          ).map(([label, value]) => (
            <Paper key={label} variant="outlined" sx={{ px: 2.5, py: 1.5, minWidth: 140 }}>
              <Typography variant="caption" color="text.secondary">
                {label}
              </Typography>
              <Typography variant="h5" sx={{ fontWeight: 700 }} data-testid={`figure-${label}`}>
                {value}
              </Typography>
            </Paper>
          ))}
        </Stack>
      </Paper>

      <PageFailureAlert />

      <Paper>
        <Tabs value={tab} onChange={(_, v: number) => setTab(v)} variant="scrollable" sx={{ borderBottom: 1, borderColor: 'divider' }}>
          {TABS.map((t) => (
            <Tab key={t.id} label={t.label} />
          ))}
        </Tabs>
        <Box sx={{ p: { xs: 2, md: 3 }, minHeight: 400 }}>
          <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ mb: 2 }}>
            <TextField
              size="small"
              fullWidth
              placeholder={TABS[tab].placeholder}
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              name="academics-search"
            />
            {current === 'structure' && (
              <TextField select size="small" label="Kind" value={kind} onChange={(e) => setKind(e.target.value)} sx={{ minWidth: 180 }} name="kind-filter">
                <MenuItem value="all">All kinds</MenuItem>
                {STRUCTURE_KINDS.map((k) => (
                  <MenuItem key={k.id} value={k.id}>
                    {k.label}
                  </MenuItem>
                ))}
              </TextField>
            )}
          </Stack>

          {current === 'subjects' && (
            <ListTable
              columns={['Subject', 'Code', 'Department', 'Teacher', 'Credits']}
              rows={searchSubjects(subjects, query).map((s) => ({
                id: String(s._id),
                cells: [s.name, s.code, cell(s.department) !== '—' ? s.department : s.faculty, s.teacherName, s.credits],
                onEdit: () => setSubjectDialog({ open: true, item: s }),
                onDelete: () => void remove('subject', String(s._id)),
              }))}
              empty="No subjects yet. Add your first subject for this level."
              rowTestId="subject-row"
              numeric={4}
            />
          )}
          {current === 'structure' && (
            <ListTable
              columns={['Name', 'Kind', 'Code', 'Parent', 'Head']}
              rows={searchStructure(structure, query).map((p) => ({
                id: String(p._id),
                cells: [p.name, kindLabel(p.kind), p.code, p.parentName, p.headName],
                onEdit: () => setStructureDialog({ open: true, item: p }),
                onDelete: () => void remove('structure item', String(p._id)),
              }))}
              empty="No faculties, departments, programmes, or courses yet."
              rowTestId="structure-row"
            />
          )}
          {current === 'classes' && (
            <ListTable
              columns={['Class', 'Grade / level', 'Stream', 'Capacity']}
              rows={searchClasses(classes, query).map((c) => ({
                id: String(c._id),
                cells: [c.name, cell(c.gradeLevel) !== '—' ? c.gradeLevel : c.program, c.stream, c.capacity],
              }))}
              empty="No classes for this level. Create classes in the Students workspace."
              rowTestId="class-row"
            />
          )}
        </Box>
      </Paper>

      {subjectDialog.open && (
        <SubjectDialog
          item={subjectDialog.item}
          onClose={() => setSubjectDialog({ open: false, item: null })}
          onSaved={saved(() => setSubjectDialog({ open: false, item: null }))}
        />
      )}
      {structureDialog.open && (
        <StructureDialog
          item={structureDialog.item}
          items={structure}
          onClose={() => setStructureDialog({ open: false, item: null })}
          onSaved={saved(() => setStructureDialog({ open: false, item: null }))}
        />
      )}
    </Box>
  );
}

interface Row {
  id: string;
  cells: unknown[];
  onEdit?: () => void;
  onDelete?: () => void;
}

// A table whose first cell is bold, "—" for empty values, with Edit and Delete when the rows offer them.
function ListTable({
  columns,
  rows,
  empty,
  rowTestId,
  numeric,
}: {
  columns: string[];
  rows: Row[];
  empty: string;
  rowTestId: string;
  numeric?: number;
}) {
  const actions = rows.some((r) => r.onEdit || r.onDelete);
  const width = columns.length + (actions ? 1 : 0);
  return (
    <TableContainer>
      <Table size="small">
        <TableHead>
          <TableRow>
            {columns.map((c, i) => (
              <TableCell key={c} align={i === numeric ? 'right' : 'left'}>
                {c}
              </TableCell>
            ))}
            {actions && <TableCell align="right">Actions</TableCell>}
          </TableRow>
        </TableHead>
        <TableBody>
          {rows.length === 0 ? (
            <TableRow>
              <TableCell colSpan={width}>
                <Typography color="text.secondary" sx={{ py: 3, textAlign: 'center' }}>
                  {empty}
                </Typography>
              </TableCell>
            </TableRow>
          ) : (
            rows.map((r) => (
              <TableRow key={r.id} hover data-testid={rowTestId}>
                {r.cells.map((v, i) => (
                  <TableCell key={i} align={i === numeric ? 'right' : 'left'} sx={i === 0 ? { fontWeight: 700 } : undefined}>
                    {cell(v)}
                  </TableCell>
                ))}
                {actions && (
                  <TableCell align="right">
                    <Button size="small" onClick={r.onEdit}>
                      Edit
                    </Button>
                    <Button size="small" color="error" onClick={r.onDelete}>
                      Delete
                    </Button>
                  </TableCell>
                )}
              </TableRow>
            ))
          )}
        </TableBody>
      </Table>
    </TableContainer>
  );
}
