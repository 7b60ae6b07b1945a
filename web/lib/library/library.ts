// The library page: the catalogue's and the loans' rows, the book, loan and
// return dialogs' forms, and what each sends. Availability, overdue loans and
// the counts' bounds are the service's; the page only shows them.
import { localToday, putOptional, text, typedNumber, type Doc } from '@/lib/records/common';
import type { ChipColour } from '@/lib/welfare/discipline';

export const LOAN_STATUSES = [
  ['active', 'Active'],
  ['overdue', 'Overdue'],
  ['returned', 'Returned'],
] as const;

export const LOAN_STATUS_COLOURS: Readonly<Record<string, ChipColour>> = {
  active: 'info',
  returned: 'success',
  overdue: 'error',
};

/** A stored count: the number, or null when it is none. */
export const countOf = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function bookSearchFields(row: Doc): unknown[] {
  return [row.title, row.author, row.isbn, row.category];
}

/**
 * The category filter: "All", then the distinct trimmed categories of the loaded
 * books in order; the chosen one stays offered when no loaded book has it.
 */
export function categoryOptions(books: readonly Doc[], chosen: string): (readonly [string, string])[] {
  const found = new Set<string>();
  for (const b of books) {
    const c = text(b.category).trim();
    if (c !== '') found.add(c);
  }
  if (chosen !== 'all') found.add(chosen);
  const sorted = [...found].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [['all', 'All'], ...sorted.map((c) => [c, c] as const)];
}

/** The books a loan may take: those with a copy on the shelf. */
export function lendableBooks(books: readonly Doc[]): Doc[] {
  return books.filter((b) => (countOf(b.available) ?? 0) > 0);
}

/** A book in the loan dialog: its title and how many copies are on the shelf. */
export function lendableLabel(book: Doc): string {
  return `${text(book.title)} (${countOf(book.available) ?? 0} available)`;
}

/** A whole number typed into a field, at least `least`; null otherwise. */
function wholeNumber(value: string, least: number): number | null {
  const n = typedNumber(value);
  return n !== null && Number.isInteger(n) && n >= least ? n : null;
}

export interface BookForm {
  title: string;
  author: string;
  isbn: string;
  barcode: string;
  category: string;
  publisher: string;
  notes: string;
  copies: string;
  /** Empty: as many as the copies. */
  available: string;
}

const BOOK_TEXTS = ['author', 'isbn', 'barcode', 'category', 'publisher', 'notes'] as const;

/** A new book: one copy, and on the shelf as many as its copies until another count is typed. */
export function newBookForm(): BookForm {
  return { title: '', author: '', isbn: '', barcode: '', category: '', publisher: '', notes: '', copies: '1', available: '' };
}

// A book's optional keys are stored as sent: an ISBN or barcode may be a number.
const shownText = (v: unknown): string => (typeof v === 'number' && Number.isFinite(v) ? String(v) : text(v));

export function bookFormFrom(row: Doc): BookForm {
  const copies = countOf(row.copies);
  const available = countOf(row.available);
  return {
    title: text(row.title),
    author: shownText(row.author),
    isbn: shownText(row.isbn),
    barcode: shownText(row.barcode),
    category: shownText(row.category),
    publisher: shownText(row.publisher),
    notes: shownText(row.notes),
    copies: copies !== null ? String(copies) : '1',
    available: available !== null ? String(available) : '',
  };
}

/** What the copies field holds after a change: a cleared or zero entry is 1 at once. */
export const copiesEntry = (value: string): string => (value.trim() === '' || Number(value) === 0 ? '1' : value);
/** What the available field holds after a change: a cleared entry is 0. */
export const availableEntry = (value: string): string => (value.trim() === '' ? '0' : value);
/** What the available field shows: the form's count, else the copies. */
export const availableShown = (form: BookForm): string => (form.available !== '' ? form.available : form.copies);

/** A title, whole copies of at least one, and whole copies on the shelf (none or more). */
export function canSaveBook(form: BookForm): boolean {
  return form.title.trim() !== '' && wholeNumber(form.copies, 1) !== null && wholeNumber(availableShown(form), 0) !== null;
}

export function bookPayload(form: BookForm, editing: Doc | null): Doc {
  const copies = wholeNumber(form.copies, 1) ?? 1;
  const payload: Doc = { title: form.title.trim() };
  for (const key of BOOK_TEXTS) putOptional(payload, key, form[key], editing);
  payload.copies = copies;
  payload.available = form.available !== '' ? (wholeNumber(form.available, 0) ?? 0) : copies;
  return payload;
}

export interface LoanForm {
  bookId: string;
  borrowerId: string;
  dueDate: string;
  notes: string;
}

/** The machine's local date `days` days after `now`. */
export function daysAfter(days: number, now: Date = new Date()): string {
  const later = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days);
  return localToday(later);
}

export function newLoanForm(now: Date = new Date()): LoanForm {
  return { bookId: '', borrowerId: '', dueDate: daysAfter(14, now), notes: '' };
}

export const canSaveLoan = (form: LoanForm): boolean => form.bookId !== '' && form.borrowerId !== '' && form.dueDate !== '';

export function loanPayload(form: LoanForm): Doc {
  const payload: Doc = { bookId: form.bookId, borrowerId: form.borrowerId, borrowerType: 'student', dueDate: form.dueDate };
  putOptional(payload, 'notes', form.notes, null);
  return payload;
}

export interface ReturnForm {
  fine: string;
}

/** A fine left blank (the loan keeps the fine it has) or a number. */
export const canReturn = (form: ReturnForm): boolean => form.fine.trim() === '' || typedNumber(form.fine) !== null;

/** The fine sent with a return: null when blank, else the number typed. */
export const returnFine = (form: ReturnForm): number | null => typedNumber(form.fine);

/** The return dialog's line: the book's title and the borrower's name. */
export function returnLine(loan: Doc): string {
  return `${text(loan.bookTitle)} \u2014 ${text(loan.borrowerName) || text(loan.borrowerId)}`;
}
