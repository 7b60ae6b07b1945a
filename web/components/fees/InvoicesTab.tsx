'use client';

import { useMemo, useState } from 'react';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import ListCutNote from '@/components/common/ListCutNote';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import { useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { feesCreateInvoice, feesDeleteInvoice, feesUpdateInvoice } from '@/lib/api';
import {
  canSaveInvoice,
  chooseStructure,
  FEE_TYPES,
  feeTypeLabel,
  invoiceFormFrom,
  invoiceInput,
  invoiceStatusColour,
  markPaidInput,
  markPaidQuestion,
  money,
  newInvoiceForm,
  structureOption,
  studentOption,
  type Doc,
  type InvoiceForm,
} from '@/lib/fees/fees-page';
import { cutText } from '@/lib/list-window';
import FeeDialog from './FeeDialog';
import { RowActionButtons, useRecordEditor } from './RecordTable';

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

interface Props {
  /** The newest invoices of the level that hold the page's search; `total` passed them. */
  invoices: Doc[];
  total: number;
  students: Doc[];
  structures: Doc[];
  termLabel: string;
  adding: boolean;
  onAddClosed: () => void;
  reload: () => Promise<void>;
}

// The invoices of the active level, the newest part of them as a window over the rows.
export default function InvoicesTab({ invoices, total, students, structures, termLabel, adding, onAddClosed, reload }: Props) {
  const editor = useRecordEditor(adding, onAddClosed, reload);
  const { edit, ask } = editor;
  const columns = useMemo<VirtualColumn<Doc>[]>(
    () => [
      { key: 'invoice', label: 'Invoice', sx: { fontWeight: 700, whiteSpace: 'nowrap' }, render: (inv) => str(inv.invoiceNumber) || '\u2014' },
      {
        key: 'student',
        label: 'Student',
        render: (inv) => (
          <>
            {str(inv.studentFirstName)} {str(inv.studentLastName)}
            <Typography variant="caption" color="text.secondary" component="div">
              {str(inv.studentNumber)}
            </Typography>
          </>
        ),
      },
      { key: 'type', label: 'Type', render: (inv) => feeTypeLabel(inv.feeType) },
      { key: 'amount', label: 'Amount', align: 'right', render: (inv) => money(inv.amount) },
      { key: 'paid', label: 'Paid', align: 'right', render: (inv) => money(inv.paidAmount) },
      { key: 'due', label: 'Due', render: (inv) => str(inv.dueDate).slice(0, 10) || '\u2014' },
      { key: 'status', label: 'Status', render: (inv) => <Chip size="small" color={invoiceStatusColour(inv.status)} label={str(inv.status)} /> },
      {
        key: 'actions',
        label: 'Actions',
        align: 'right',
        sx: { whiteSpace: 'nowrap' },
        render: (inv) => (
          <RowActionButtons onEdit={() => edit(inv)} onDelete={() => void ask('Delete this invoice?', () => feesDeleteInvoice(str(inv._id)))}>
            {inv.status !== 'paid' && (
              <Button size="small" onClick={() => void ask(markPaidQuestion(inv), () => feesUpdateInvoice(str(inv._id), markPaidInput(inv)))}>
                Mark paid
              </Button>
            )}
          </RowActionButtons>
        ),
      },
    ],
    [edit, ask],
  );

  return (
    <>
      <ListCutNote text={cutText(invoices.length, total, 'narrow by status, level or search')} />
      <VirtualTable
        rows={invoices}
        columns={columns}
        rowKey={(inv, i) => str(inv._id) || String(i)}
        rowProps={invoiceRow}
        flat
        empty={<Typography color="text.secondary">No invoices yet.</Typography>}
      />
      {editor.open && <InvoiceDialog invoice={editor.editing} students={students} structures={structures} termLabel={termLabel} {...editor.dialog} />}
    </>
  );
}

const invoiceRow = () => ({ 'data-testid': 'invoice-row' });

interface DialogProps {
  invoice: Doc | null;
  students: Doc[];
  structures: Doc[];
  termLabel: string;
  onClose: () => void;
  onSaved: () => void;
}

function InvoiceDialog({ invoice, students, structures, termLabel, onClose, onSaved }: DialogProps) {
  const { activeLevel } = useSchoolLevel();
  const editing = invoice !== null;
  const [form, setForm] = useState<InvoiceForm>(() => (invoice ? invoiceFormFrom(invoice, termLabel) : newInvoiceForm(termLabel)));
  const set = (key: keyof InvoiceForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const field = (key: keyof InvoiceForm) => ({ value: form[key], onChange: set(key), slotProps: { htmlInput: { name: key } } });

  const save = () => {
    const input = invoiceInput(form, activeLevel, termLabel, editing);
    if (!input) return null;
    return invoice ? feesUpdateInvoice(str(invoice._id), input) : feesCreateInvoice(input);
  };

  return (
    <FeeDialog title={editing ? 'Edit invoice' : 'New invoice'} canSave={canSaveInvoice(form, editing)} save={save} onClose={onClose} onSaved={onSaved} testId="invoice-dialog">
      {!editing && (
        <TextField select label="Student" required {...field('studentId')} data-testid="invoice-student">
          {students.map((s) => (
            <MenuItem key={str(s._id)} value={str(s._id)}>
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
        value={structures.some((s) => str(s._id) === form.structureId) ? form.structureId : ''}
        onChange={(e) => setForm((f) => chooseStructure(f, structures.find((s) => str(s._id) === e.target.value)))}
        data-testid="invoice-catalogue"
      >
        <MenuItem value="">Manual</MenuItem>
        {structures.map((s) => (
          <MenuItem key={str(s._id)} value={str(s._id)}>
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
