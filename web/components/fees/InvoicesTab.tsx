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
  type InvoiceForm,
} from '@/lib/fees/fees-page';
import { cutText } from '@/lib/list-window';
import FeeDialog from './FeeDialog';
import { ROW_BUTTON, RowActionButtons, useRecordEditor } from './RecordTable';
import { text, type Doc } from '@/lib/records/common';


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
    () => tight([
      { key: 'invoice', label: 'Invoice', sx: { fontWeight: 700, whiteSpace: 'nowrap' }, render: (inv) => text(inv.invoiceNumber) || '\u2014' },
      {
        key: 'student',
        label: 'Student',
        render: (inv) => (
          <>
            {text(inv.studentFirstName)} {text(inv.studentLastName)}
            <Typography variant="caption" color="text.secondary" component="div">
              {text(inv.studentNumber)}
            </Typography>
          </>
        ),
      },
      { key: 'type', label: 'Type', render: (inv) => feeTypeLabel(inv.feeType) },
      { key: 'amount', label: 'Amount', align: 'right', render: (inv) => money(inv.amount) },
      { key: 'paid', label: 'Paid', align: 'right', render: (inv) => money(inv.paidAmount) },
      { key: 'due', label: 'Due', sx: { whiteSpace: 'nowrap' }, render: (inv) => text(inv.dueDate).slice(0, 10) || '\u2014' },
      { key: 'status', label: 'Status', render: (inv) => <Chip size="small" color={invoiceStatusColour(inv.status)} label={text(inv.status)} /> },
      {
        key: 'actions',
        label: 'Actions',
        align: 'right',
        sx: { whiteSpace: 'nowrap' },
        render: (inv) => (
          <RowActionButtons onEdit={() => edit(inv)} onDelete={() => void ask('Delete this invoice?', () => feesDeleteInvoice(text(inv._id)))}>
            {inv.status !== 'paid' && (
              <Button size="small" sx={ROW_BUTTON} onClick={() => void ask(markPaidQuestion(inv), () => feesUpdateInvoice(text(inv._id), markPaidInput(inv)))}>
                Mark paid
              </Button>
            )}
          </RowActionButtons>
        ),
      },
    ]),
    [edit, ask],
  );

  return (
    <>
      <ListCutNote text={cutText(invoices.length, total, 'narrow by status, level or search')} />
      <VirtualTable
        rows={invoices}
        columns={columns}
        rowKey={(inv, i) => text(inv._id) || String(i)}
        rowProps={invoiceRow}
        flat
        empty={<Typography color="text.secondary">No invoices yet.</Typography>}
      />
      {editor.open && <InvoiceDialog invoice={editor.editing} students={students} structures={structures} termLabel={termLabel} {...editor.dialog} />}
    </>
  );
}

const invoiceRow = () => ({ 'data-testid': 'invoice-row' });

// Eight columns and three actions fit beside the menu at 1280 pixels with half the usual side padding.
const tight = (columns: VirtualColumn<Doc>[]) => columns.map((c) => ({ ...c, sx: { px: 1, ...c.sx } }));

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
