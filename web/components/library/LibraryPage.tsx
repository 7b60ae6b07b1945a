'use client';

import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import LibraryBooksRoundedIcon from '@mui/icons-material/LibraryBooksRounded';
import SwapHorizRoundedIcon from '@mui/icons-material/SwapHorizRounded';
import {
  libraryCreateBook,
  libraryCreateLoan,
  libraryDeleteBook,
  libraryDeleteLoan,
  libraryGetBooks,
  libraryGetLoans,
  libraryGetStats,
  libraryReturnLoan,
  libraryUpdateBook,
} from '@/lib/api';
import { formatUsdAmount } from '@/lib/page-utils';
import { DASH, firstTen, text, type Doc } from '@/lib/records/common';
import {
  availableEntry,
  availableShown,
  bookFormFrom,
  bookPayload,
  bookSearchFields,
  canReturn,
  canSaveBook,
  canSaveLoan,
  categoryOptions,
  copiesEntry,
  countOf,
  lendableBooks,
  lendableLabel,
  loanPayload,
  LOAN_STATUS_COLOURS,
  LOAN_STATUSES,
  newBookForm,
  newLoanForm,
  returnFine,
  returnLine,
  type BookForm,
  type LoanForm,
  type ReturnForm,
} from '@/lib/library/library';
import { PART_ROWS } from '@/lib/list-window';
import RecordPage, { recordTab, type RecordCommands, type RecordEditor } from '@/components/records/RecordPage';
import { StudentSelect, TextInput, TypedInput } from '@/components/records/fields';

const stats = () => libraryGetStats();

const BOOK_COMMANDS: RecordCommands = {
  list: (filters) => libraryGetBooks(typeof filters.category === 'string' ? { category: filters.category } : null),
  stats,
  create: libraryCreateBook,
  update: libraryUpdateBook,
  remove: libraryDeleteBook,
};

// A loan is never edited: it changes only by its return, which has its own dialog. The loans
// grow with the school: the newest are asked for, with the search.
const LOAN_COMMANDS: RecordCommands = {
  list: (filters, _level, part) =>
    libraryGetLoans(typeof filters.status === 'string' ? { status: filters.status } : null, part ?? { limit: PART_ROWS }),
  stats,
  create: libraryCreateLoan,
  remove: libraryDeleteLoan,
};

const LOAN_LOOKUPS = { books: () => libraryGetBooks(null) };

const COUNTERS = [
  { label: 'Titles', key: 'titles' },
  { label: 'Available copies', key: 'available' },
  { label: 'Active loans', key: 'activeLoans' },
  { label: 'Overdue fines', key: 'fines', format: formatUsdAmount },
];

const BOOK_EDITOR: RecordEditor<BookForm, null> = {
  newTitle: 'Add book',
  editTitle: 'Edit book',
  newForm: newBookForm,
  formFrom: bookFormFrom,
  canSave: canSaveBook,
  payload: (form, { editing }) => bookPayload(form, editing),
  saveLabels: { create: 'Save', update: 'Save' },
  fields: (form, set) => (
    <>
      <TextInput required name="title" label="Title" value={form.title} onChange={(title) => set({ title })} />
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TextInput name="author" label="Author" value={form.author} onChange={(author) => set({ author })} />
        <TextInput name="category" label="Category" value={form.category} onChange={(category) => set({ category })} />
      </Stack>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TextInput name="isbn" label="ISBN" value={form.isbn} onChange={(isbn) => set({ isbn })} />
        <TextInput name="barcode" label="Barcode" value={form.barcode} onChange={(barcode) => set({ barcode })} />
      </Stack>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <TypedInput type="number" name="copies" label="Copies" value={form.copies} onChange={(v) => set({ copies: copiesEntry(v) })} />
        <TypedInput
          type="number"
          name="available"
          label="Available"
          value={availableShown(form)}
          onChange={(v) => set({ available: availableEntry(v) })}
        />
      </Stack>
      <TextInput name="publisher" label="Publisher" value={form.publisher} onChange={(publisher) => set({ publisher })} />
      <TextInput multiline rows={2} name="notes" label="Notes" value={form.notes} onChange={(notes) => set({ notes })} />
    </>
  ),
};

const LOAN_EDITOR: RecordEditor<LoanForm, null> = {
  newTitle: 'Issue loan',
  editTitle: 'Issue loan',
  newForm: () => newLoanForm(),
  formFrom: () => newLoanForm(),
  canSave: canSaveLoan,
  payload: (form) => loanPayload(form),
  saveLabels: { create: 'Issue', update: 'Issue' },
  fields: (form, set, { students, lookups }) => (
    <>
      <TextField
        select
        fullWidth
        required
        name="bookId"
        label="Book"
        value={form.bookId}
        onChange={(e) => set({ bookId: e.target.value })}
        slotProps={{ select: { SelectDisplayProps: { 'data-select': 'bookId' } as object } }}
      >
        {lendableBooks(lookups.books ?? []).map((b) => (
          <MenuItem key={text(b._id)} value={text(b._id)}>
            {lendableLabel(b)}
          </MenuItem>
        ))}
        {form.bookId !== '' && !lendableBooks(lookups.books ?? []).some((b) => text(b._id) === form.bookId) && (
          <MenuItem value={form.bookId}>{form.bookId}</MenuItem>
        )}
      </TextField>
      <StudentSelect
        required
        name="borrowerId"
        value={form.borrowerId}
        onChange={(borrowerId) => set({ borrowerId })}
        students={students}
        emptyLabel="No active students"
      />
      <TypedInput type="date" name="dueDate" label="Due date" required value={form.dueDate} onChange={(dueDate) => set({ dueDate })} />
      <TextInput multiline rows={2} name="notes" label="Notes" value={form.notes} onChange={(notes) => set({ notes })} />
    </>
  ),
};

const RETURN_EDITOR: RecordEditor<ReturnForm, null> = {
  newTitle: 'Return book',
  editTitle: 'Return book',
  newForm: () => ({ fine: '' }),
  formFrom: () => ({ fine: '' }),
  canSave: canReturn,
  payload: () => ({}),
  save: (form, { editing }) => libraryReturnLoan(text(editing?._id), returnFine(form)),
  saveLabels: { create: 'Confirm return', update: 'Confirm return', saving: 'Processing\u2026' },
  fields: (form, set, { editing }) => (
    <>
      <Typography sx={{ fontWeight: 600 }}>{editing ? returnLine(editing) : DASH}</Typography>
      <TypedInput type="number" name="fine" label="Fine (optional)" value={form.fine} onChange={(fine) => set({ fine })} />
    </>
  ),
};

const BOOK_COLUMNS = [
  {
    label: 'Title',
    cell: (r: Doc) => (
      <>
        <Typography variant="body2" sx={{ fontWeight: 600 }}>
          {text(r.title) || DASH}
        </Typography>
        {text(r.isbn) && (
          <Typography variant="caption" sx={{ color: 'text.secondary' }}>
            ISBN {text(r.isbn)}
          </Typography>
        )}
      </>
    ),
  },
  { label: 'Author', cell: (r: Doc) => text(r.author) || DASH },
  { label: 'Category', cell: (r: Doc) => text(r.category) || DASH },
  { label: 'Copies', cell: (r: Doc) => countOf(r.copies) ?? DASH },
  {
    label: 'Available',
    cell: (r: Doc) => {
      const available = countOf(r.available) ?? 0;
      return <Chip size="small" label={available} color={available > 0 ? 'success' : 'default'} data-available />;
    },
  },
];

const LOAN_COLUMNS = [
  { label: 'Book', cell: (r: Doc) => text(r.bookTitle) || DASH },
  {
    label: 'Borrower',
    cell: (r: Doc) => (
      <>
        <Typography variant="body2" sx={{ fontWeight: 600 }}>
          {text(r.borrowerName) || text(r.borrowerId) || DASH}
        </Typography>
        {text(r.borrowerNumber) && (
          <Typography variant="caption" sx={{ color: 'text.secondary' }}>
            {text(r.borrowerNumber)}
          </Typography>
        )}
      </>
    ),
  },
  { label: 'Loan date', cell: (r: Doc) => firstTen(r.loanDate) || DASH },
  { label: 'Due', cell: (r: Doc) => firstTen(r.dueDate) || DASH },
  {
    label: 'Status',
    cell: (r: Doc) => <Chip size="small" label={text(r.status) || DASH} color={LOAN_STATUS_COLOURS[text(r.status)] ?? 'default'} />,
  },
  {
    label: 'Fine',
    cell: (r: Doc) => {
      const fine = countOf(r.fine);
      return fine ? formatUsdAmount(fine) : DASH;
    },
  },
];

const TABS = [
  recordTab<BookForm, null>({
    key: 'catalogue',
    label: 'Catalogue',
    commands: BOOK_COMMANDS,
    filters: [{ key: 'category', label: 'Category', options: categoryOptions }],
    search: { placeholder: 'Search\u2026', fields: bookSearchFields },
    columns: BOOK_COLUMNS,
    deleteQuestion: 'Delete this book?',
    empty: { icon: <LibraryBooksRoundedIcon />, text: 'No books in the catalogue yet.' },
    newButtons: [{ label: 'Add book', preset: null }],
    editor: BOOK_EDITOR,
  }),
  recordTab<LoanForm, null>({
    key: 'loans',
    label: 'Loans',
    commands: LOAN_COMMANDS,
    lookups: LOAN_LOOKUPS,
    filters: [{ key: 'status', label: 'Status', options: [['all', 'All'], ...LOAN_STATUSES] }],
    search: { placeholder: 'Search\u2026' },
    part: { limit: PART_ROWS, narrow: 'narrow by status or search' },
    columns: LOAN_COLUMNS,
    quickActions: [(r: Doc) => (r.status !== 'returned' ? { label: 'Return', dialog: RETURN_EDITOR } : null)],
    deleteQuestion: 'Delete this loan record?',
    empty: { icon: <SwapHorizRoundedIcon />, text: 'No loans yet.' },
    newButtons: [{ label: 'Issue loan', preset: null }],
    editor: LOAN_EDITOR,
  }),
];

// The catalogue, loans of the books on the shelf to students, and returns with a fine or none.
export default function LibraryPage() {
  return (
    <RecordPage
      testId="library"
      overline="Campus services"
      title="Library"
      description="Manage the catalogue, issue loans to students, and process returns with overdue fines."
      levelScoped={false}
      picksStudents
      counters={COUNTERS}
      views={TABS}
    />
  );
}
