'use client';

import { useState } from 'react';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { usePageFailure } from '@/components/school/PageFailure';
import { useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { feesCreateStructure, feesDeleteStructure, feesUpdateStructure, schoolUpdateClass } from '@/lib/api';
import {
  canSaveStructure,
  classFeeInput,
  classOption,
  FEE_TYPES,
  feeTypeLabel,
  money,
  newStructureForm,
  searchStructures,
  structureFormFrom,
  structureInput,
  type StructureForm,
} from '@/lib/fees/fees-page';
import type { FeesData } from './FeesPage';
import FeeDialog from './FeeDialog';
import { EmptyRow, HeaderRow, RowActions, useRecordEditor } from './RecordTable';
import { text, type Doc } from '@/lib/records/common';


interface Props {
  data: FeesData;
  search: string;
  termLabel: string;
  adding: boolean;
  onAddClosed: () => void;
  reload: () => Promise<void>;
}

export default function StructuresTab({ data, search, termLabel, adding, onAddClosed, reload }: Props) {
  const editor = useRecordEditor(adding, onAddClosed, reload);
  const rows = searchStructures(data.structures, search);

  return (
    <Stack spacing={3}>
      <ClassTermFee classes={data.classes} reload={reload} />
      <Table size="small">
        <HeaderRow columns={['Name', 'Type', 'Amount>', 'Term', 'Active', 'Actions>']} />
        <TableBody>
          {rows.length === 0 && <EmptyRow colSpan={6} text="No fee types yet. Add tuition, transport, or other catalogue items." />}
          {rows.map((s) => (
            <TableRow key={text(s._id)} data-testid="structure-row">
              <TableCell sx={{ fontWeight: 700 }}>{text(s.name)}</TableCell>
              <TableCell>{feeTypeLabel(s.feeType)}</TableCell>
              <TableCell align="right">{money(s.amount)}</TableCell>
              <TableCell>{text(s.term) || '—'}</TableCell>
              <TableCell>{s.active === false ? <Chip size="small" label="Off" /> : <Chip size="small" color="success" label="On" />}</TableCell>
              <RowActions onEdit={() => editor.edit(s)} onDelete={() => void editor.ask('Delete this fee type?', () => feesDeleteStructure(text(s._id)))} />
            </TableRow>
          ))}
        </TableBody>
      </Table>
      {editor.open && <StructureDialog structure={editor.editing} termLabel={termLabel} {...editor.dialog} />}
    </Stack>
  );
}

// The class term fee that cashier receipts and the debtors list measure payments against.
function ClassTermFee({ classes, reload }: { classes: Doc[]; reload: () => Promise<void> }) {
  const { attempt } = usePageFailure();
  const [classId, setClassId] = useState('');
  const [fee, setFee] = useState('');
  const [saving, setSaving] = useState(false);
  const input = classFeeInput(fee);

  const choose = (id: string) => {
    setClassId(id);
    const klass = classes.find((c) => text(c._id) === id);
    setFee(String(typeof klass?.feesPerTerm === 'number' ? klass.feesPerTerm : 0));
  };

  const update = async () => {
    if (!input) return;
    setSaving(true);
    try {
      const answer = await attempt(() => schoolUpdateClass(classId, input));
      if (answer?.success) {
        setClassId('');
        setFee('');
        await reload();
      }
    } finally {
      setSaving(false);
    }
  };

  return (
    <Paper variant="outlined" sx={{ p: 2.5 }} data-testid="class-term-fee">
      <Typography variant="h6">Class term fee</Typography>
      <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
        Sets the term fee used by cashier receipts and the debtors list.
      </Typography>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TextField select label="Class" value={classId} onChange={(e) => choose(e.target.value)} sx={{ minWidth: 280 }} slotProps={{ htmlInput: { 'data-testid': 'class-fee-class' } }}>
          {classes.map((c) => (
            <MenuItem key={text(c._id)} value={text(c._id)}>
              {classOption(c)}
            </MenuItem>
          ))}
        </TextField>
        <TextField label="Fees / term" type="number" value={fee} onChange={(e) => setFee(e.target.value)} slotProps={{ htmlInput: { name: 'feesPerTerm' } }} />
        <Button variant="contained" onClick={() => void update()} disabled={!classId || saving || !input}>
          Update
        </Button>
      </Stack>
    </Paper>
  );
}

function StructureDialog({ structure, termLabel, onClose, onSaved }: { structure: Doc | null; termLabel: string; onClose: () => void; onSaved: () => void }) {
  const { activeLevel } = useSchoolLevel();
  const [form, setForm] = useState<StructureForm>(() => (structure ? structureFormFrom(structure) : newStructureForm(termLabel)));
  const set = (key: keyof StructureForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const field = (key: keyof StructureForm) => ({ value: form[key], onChange: set(key), slotProps: { htmlInput: { name: key } } });

  const save = () => {
    const input = structureInput(form, activeLevel, structure !== null);
    if (!input) return null;
    return structure ? feesUpdateStructure(text(structure._id), input) : feesCreateStructure(input);
  };

  return (
    <FeeDialog title={structure ? 'Edit fee type' : 'Add fee type'} canSave={canSaveStructure(form)} save={save} onClose={onClose} onSaved={onSaved} testId="structure-dialog">
      <TextField label="Name" required {...field('name')} />
      <TextField select label="Type" {...field('feeType')}>
        {FEE_TYPES.map(([value, label]) => (
          <MenuItem key={value} value={value}>
            {label}
          </MenuItem>
        ))}
      </TextField>
      <TextField label="Amount" type="number" {...field('amount')} />
      <TextField label="Term" {...field('term')} />
      <TextField label="Notes" multiline minRows={2} {...field('notes')} />
    </FeeDialog>
  );
}
