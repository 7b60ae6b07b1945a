'use client';

import { useState } from 'react';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import AddRoundedIcon from '@mui/icons-material/AddRounded';
import { recordTab } from '@/components/records/RecordPage';
import { usePageFailure } from '@/components/school/PageFailure';
import { useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { feesCreateStructure, feesDeleteStructure, feesGetStructures, feesUpdateStructure, schoolGetClasses, schoolUpdateClass } from '@/lib/api';
import {
  canSaveStructure,
  classFeeInput,
  classOption,
  FEE_TYPES,
  feeTypeLabel,
  money,
  newStructureForm,
  structureFields,
  structureFormFrom,
  structureInput,
  type StructureForm,
} from '@/lib/fees/fees-page';
import { text, type Doc } from '@/lib/records/common';
import FeeDialog, { useTermLabel } from './FeeDialog';
import { feesFigures } from './feeLists';

// The fee catalogue of the active level.
export const STRUCTURES = recordTab<never, null>({
  key: 'structures',
  label: 'Structures',
  commands: {
    list: (_filters, level) => feesGetStructures({ educationLevel: level }),
    stats: feesFigures,
    update: feesUpdateStructure,
    remove: feesDeleteStructure,
  },
  lookups: { classes: (level) => schoolGetClasses({ educationLevel: level }) },
  lookupFailuresShown: true,
  search: { placeholder: 'Search\u2026', fields: structureFields, testId: 'fees-search' },
  columns: [
    { label: 'Name', sx: { fontWeight: 700 }, cell: (s) => text(s.name) },
    { label: 'Type', cell: (s) => feeTypeLabel(s.feeType) },
    { label: 'Amount', align: 'right', cell: (s) => money(s.amount) },
    { label: 'Term', cell: (s) => text(s.term) || '\u2014' },
    { label: 'Active', cell: (s) => (s.active === false ? <Chip size="small" label="Off" /> : <Chip size="small" color="success" label="On" />) },
  ],
  deleteQuestion: 'Delete this fee type?',
  empty: { text: 'No fee types yet. Add tuition, transport, or other catalogue items.' },
  narrowActions: true,
  drawn: true,
  rowTestId: 'structure-row',
  newButtons: [{ label: 'Add fee type', preset: null, icon: <AddRoundedIcon /> }],
  editor: { dialog: ({ ctx, onClose, onSaved }) => <StructureDialog structure={ctx.editing} onClose={onClose} onSaved={onSaved} /> },
});

// The class term fee that cashier receipts and the debtors list measure payments against.
export function ClassTermFee({ classes, reload }: { classes: readonly Doc[]; reload: () => Promise<void> }) {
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

function StructureDialog({ structure, onClose, onSaved }: { structure: Doc | null; onClose: () => void; onSaved: () => void }) {
  const { activeLevel } = useSchoolLevel();
  const termLabel = useTermLabel();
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
