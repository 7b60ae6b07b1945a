'use client';

import { useState } from 'react';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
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
  money,
  newInvoiceForm,
  searchInvoices,
  structureOption,
  studentOption,
  type Doc,
  type InvoiceForm,
} from '@/lib/fees/fees-page';
import FeeDialog from './FeeDialog';
import { EmptyRow, HeaderRow, RowActions, useRecordEditor } from './RecordTable';

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

interface Props {
  invoices: Doc[];
  students: Doc[];
  structures: Doc[];
  search: string;
  termLabel: string;
  adding: boolean;
  onAddClosed: () => void;
  reload: () => Promise<void>;
}

// The invoices of the active level. A long list: a plain table until the shared
// virtualised table is available.
export default function InvoicesTab({ invoices, students, structures, search, termLabel, adding, onAddClosed, reload }: Props) {
  const editor = useRecordEditor(adding, onAddClosed, reload);
  const rows = searchInvoices(invoices, search);

  return (
    <>
      <Table size="small">
        <HeaderRow columns={['Invoice', 'Student', 'Type', 'Amount>', 'Paid>', 'Due', 'Status', 'Actions>']} />
        <TableBody>
          {rows.length === 0 && <EmptyRow colSpan={8} text="No invoices yet." />}
          {rows.map((inv) => (
            <TableRow key={str(inv._id)} data-testid="invoice-row">
              <TableCell sx={{ fontWeight: 700, whiteSpace: 'nowrap' }}>{str(inv.invoiceNumber) || '—'}</TableCell>
              <TableCell>
                {str(inv.studentFirstName)} {str(inv.studentLastName)}
                <Typography variant="caption" color="text.secondary" component="div">
                  {str(inv.studentNumber)}
                </Typography>
              </TableCell>
              <TableCell>{feeTypeLabel(inv.feeType)}</TableCell>
              <TableCell align="right">{money(inv.amount)}</TableCell>
              <TableCell align="right">{money(inv.paidAmount)}</TableCell>
              <TableCell>{str(inv.dueDate).slice(0, 10) || '—'}</TableCell>
              <TableCell>
                <Chip size="small" color={invoiceStatusColour(inv.status)} label={str(inv.status)} />
              </TableCell>
              <RowActions onEdit={() => editor.edit(inv)} onDelete={() => void editor.remove('Delete this invoice?', () => feesDeleteInvoice(str(inv._id)))}>
                {inv.status !== 'paid' && (
                  <Button size="small" onClick={() => void editor.change(() => feesUpdateInvoice(str(inv._id), markPaidInput(inv)))}>
                    Mark paid
                  </Button>
                )}
              </RowActions>
            </TableRow>
          ))}
        </TableBody>
      </Table>
      {editor.open && <InvoiceDialog invoice={editor.editing} students={students} structures={structures} termLabel={termLabel} {...editor.dialog} />}
    </>
  );
}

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
