'use client';

import { useState } from 'react';
import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import AddRoundedIcon from '@mui/icons-material/AddRounded';
import { recordTab, type RecordColumn } from '@/components/records/RecordPage';
import { useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { feesCreateInvoice, feesDeleteInvoice, feesGetInvoices, feesGetStructures, feesUpdateInvoice } from '@/lib/api';
import {
  canSaveInvoice,
  chooseStructure,
  FEE_TYPES,
  feeTypeLabel,
  INVOICE_STATUSES,
  invoiceFormFrom,
  invoiceInput,
  invoiceStatusColour,
  markPaidInput,
  markPaidQuestion,
  money,
  newInvoiceForm,
  structureOption,
  studentOption,
  type InvoiceForm,
} from '@/lib/fees/fees-page';
import { PART_ROWS } from '@/lib/list-window';
import { text, type Doc } from '@/lib/records/common';
import FeeDialog, { useTermLabel } from './FeeDialog';
import { activeStudentsOfLevel, feesFigures, statusFilter } from './feeLists';

// Eight columns and three actions fit beside the menu at 1280 pixels with half the usual side padding.
const tight = (columns: RecordColumn[]) => columns.map((c) => ({ ...c, sx: { px: 1, ...c.sx } }));

// The invoices of the active level: they grow with the school, so the newest of the level that
// hold the search are asked for.
export const INVOICES = recordTab<never, null>({
  key: 'invoices',
  label: 'Invoices',
  commands: {
    list: (filters, level, part) => feesGetInvoices(filters, { educationLevel: level, search: part?.search, limit: part?.limit ?? PART_ROWS }),
    stats: feesFigures,
    update: feesUpdateInvoice,
    remove: feesDeleteInvoice,
  },
  lookups: { students: activeStudentsOfLevel, structures: (level) => feesGetStructures({ educationLevel: level }) },
  lookupFailuresShown: true,
  filters: [statusFilter(INVOICE_STATUSES)],
  search: { placeholder: 'Search\u2026', testId: 'fees-search' },
  part: { limit: PART_ROWS, narrow: 'narrow by status, level or search' },
  columns: tight([
    { label: 'Invoice', sx: { fontWeight: 700, whiteSpace: 'nowrap' }, cell: (inv) => text(inv.invoiceNumber) || '\u2014' },
    {
      label: 'Student',
      cell: (inv) => (
        <>
          {text(inv.studentFirstName)} {text(inv.studentLastName)}
          <Typography variant="caption" color="text.secondary" component="div">
            {text(inv.studentNumber)}
          </Typography>
        </>
      ),
    },
    { label: 'Type', cell: (inv) => feeTypeLabel(inv.feeType) },
    { label: 'Amount', align: 'right', cell: (inv) => money(inv.amount) },
    { label: 'Paid', align: 'right', cell: (inv) => money(inv.paidAmount) },
    { label: 'Due', sx: { whiteSpace: 'nowrap' }, cell: (inv) => text(inv.dueDate).slice(0, 10) || '\u2014' },
    { label: 'Status', cell: (inv) => <Chip size="small" color={invoiceStatusColour(inv.status)} label={text(inv.status)} /> },
  ]),
  quickActions: [(inv) => (inv.status !== 'paid' ? { label: 'Mark paid', patch: markPaidInput(inv), confirm: markPaidQuestion(inv) } : null)],
  deleteQuestion: 'Delete this invoice?',
  empty: { text: 'No invoices yet.' },
  narrowActions: true,
  rowTestId: 'invoice-row',
  newButtons: [{ label: 'New invoice', preset: null, icon: <AddRoundedIcon /> }],
  editor: {
    dialog: ({ ctx, onClose, onSaved }) => (
      <InvoiceDialog invoice={ctx.editing} students={ctx.lookups.students ?? []} structures={ctx.lookups.structures ?? []} onClose={onClose} onSaved={onSaved} />
    ),
  },
});

interface DialogProps {
  invoice: Doc | null;
  students: readonly Doc[];
  structures: readonly Doc[];
  onClose: () => void;
  onSaved: () => void;
}

function InvoiceDialog({ invoice, students, structures, onClose, onSaved }: DialogProps) {
  const { activeLevel } = useSchoolLevel();
  const termLabel = useTermLabel();
  const editing = invoice !== null;
  const [form, setForm] = useState<InvoiceForm>(() => (invoice ? invoiceFormFrom(invoice, termLabel) : newInvoiceForm(termLabel)));
  const set = (key: keyof InvoiceForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const field = (key: keyof InvoiceForm) => ({ value: form[key], onChange: set(key), slotProps: { htmlInput: { name: key } } });

  const save = () => {
    const input = invoiceInput(form, activeLevel, termLabel, editing);
    if (!input) return null;
    return invoice ? feesUpdateInvoice(text(invoice._id), input) : feesCreateInvoice(input);
  };

  return (
    <FeeDialog title={editing ? 'Edit invoice' : 'New invoice'} canSave={canSaveInvoice(form, editing)} save={save} onClose={onClose} onSaved={onSaved} testId="invoice-dialog">
      {!editing && (
        <TextField select label="Student" required {...field('studentId')} data-testid="invoice-student">
          {students.map((s) => (
            <MenuItem key={text(s._id)} value={text(s._id)}>
              {studentOption(s)}
            </MenuItem>
          ))}
        </TextField>
      )}
      <TextField select label="Type" {...field('feeType')}>
        {FEE_TYPES.map(([value, label]) => (
          <MenuItem key={value} value={value}>
            {label}
          </MenuItem>
        ))}
      </TextField>
      <TextField
        select
        label="From catalogue"
        value={structures.some((s) => text(s._id) === form.structureId) ? form.structureId : ''}
        onChange={(e) => setForm((f) => chooseStructure(f, structures.find((s) => text(s._id) === e.target.value)))}
        data-testid="invoice-catalogue"
      >
        <MenuItem value="">Manual</MenuItem>
        {structures.map((s) => (
          <MenuItem key={text(s._id)} value={text(s._id)}>
            {structureOption(s)}
          </MenuItem>
        ))}
      </TextField>
      <TextField label="Amount" type="number" required {...field('amount')} />
      <TextField label="Paid" type="number" {...field('paidAmount')} />
      <TextField label="Due date" type="date" {...field('dueDate')} slotProps={{ htmlInput: { name: 'dueDate' }, inputLabel: { shrink: true } }} />
      <TextField label="Description" {...field('description')} />
    </FeeDialog>
  );
}
