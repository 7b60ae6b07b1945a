// The fee management page's own logic: the fee types, the three forms and what
// they send, the searches and the level narrowing.
import { formatUsdAmount } from '@/lib/page-utils';
import { normalizeLevel, type EducationLevel } from '@/lib/school/levels';
import { searchRows, text, type Doc } from '@/lib/records/common';


export const FEE_TYPES = [
  ['tuition', 'Tuition'],
  ['registration', 'Registration'],
  ['examination', 'Examination'],
  ['hostel', 'Hostel'],
  ['transport', 'Transport'],
  ['library', 'Library'],
  ['graduation', 'Graduation'],
  ['misc', 'Misc'],
] as const;

export const INVOICE_STATUSES = ['pending', 'partial', 'paid', 'overdue', 'cancelled'] as const;
export const SCHOLARSHIP_STATUSES = ['active', 'expired', 'revoked'] as const;

export type ChipColour = 'warning' | 'info' | 'success' | 'error' | 'default';
const STATUS_COLOURS: Record<string, ChipColour> = { pending: 'warning', partial: 'info', paid: 'success', overdue: 'error', cancelled: 'default' };
export const invoiceStatusColour = (status: unknown): ChipColour => STATUS_COLOURS[String(status)] ?? 'default';

const numberOr = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export const feeTypeLabel = (type: unknown): string => FEE_TYPES.find(([key]) => key === type)?.[1] ?? text(type);
export const money = (amount: unknown): string => formatUsdAmount(amount ?? 0);

/**
 * The figures strip beside the words that name the term: its money is the term's, by the one
 * balance rule the debtors follow (what the term's debtors owe and have paid), beside the counts
 * of the fee records.
 */
export function termFigures(stats: Doc, debtors: { totalDue: number; totalPaid: number }): Doc {
  return { ...stats, outstanding: debtors.totalDue, collected: debtors.totalPaid };
}

// ---- number fields -------------------------------------------------------------------------------

/** A number field's value: empty is `empty`, a finite number itself, anything else null (not sendable). */
export function fieldNumber(text: string, empty: number | undefined): number | undefined | null {
  const t = text.trim();
  if (t === '') return empty;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

// An optional text of a save: trimmed when filled; when empty, left out of a create and
// sent as null by an edit, so that clearing it is stored.
function putText(input: Doc, key: string, value: string, editing: boolean) {
  const t = value.trim();
  if (t !== '') input[key] = t;
  else if (editing) input[key] = null;
}

// ---- fee structures -------------------------------------------------------------------------------

export interface StructureForm {
  name: string;
  feeType: string;
  amount: string;
  active: boolean;
  term: string;
  notes: string;
}

export const newStructureForm = (termLabel: string): StructureForm => ({ name: '', feeType: 'tuition', amount: '0', active: true, term: termLabel, notes: '' });

export const structureFormFrom = (s: Doc): StructureForm => ({
  name: text(s.name),
  feeType: text(s.feeType) || 'tuition',
  amount: String(numberOr(s.amount, 0)),
  active: s.active !== false,
  term: text(s.term),
  notes: text(s.notes),
});

export const canSaveStructure = (f: StructureForm) => f.name.trim() !== '' && fieldNumber(f.amount, 0) !== null;

export function structureInput(f: StructureForm, level: EducationLevel, editing: boolean): Doc | null {
  const amount = fieldNumber(f.amount, 0);
  if (amount === null || amount === undefined) return null;
  const input: Doc = { name: f.name.trim(), feeType: f.feeType, amount, active: f.active, educationLevel: level };
  putText(input, 'notes', f.notes, editing);
  putText(input, 'term', f.term, editing);
  return input;
}

// ---- invoices -----------------------------------------------------------------------------------

export interface InvoiceForm {
  studentId: string;
  feeType: string;
  structureId: string;
  amount: string;
  paidAmount: string;
  dueDate: string;
  termLabel: string;
  description: string;
}

export const newInvoiceForm = (termLabel: string): InvoiceForm => ({
  studentId: '',
  feeType: 'tuition',
  structureId: '',
  amount: '0',
  paidAmount: '0',
  dueDate: '',
  termLabel,
  description: '',
});

export const invoiceFormFrom = (inv: Doc, termLabel: string): InvoiceForm => ({
  studentId: text(inv.studentId),
  feeType: text(inv.feeType) || 'tuition',
  structureId: text(inv.structureId),
  amount: String(numberOr(inv.amount, 0)),
  paidAmount: String(numberOr(inv.paidAmount, 0)),
  dueDate: text(inv.dueDate).slice(0, 10),
  termLabel: text(inv.termLabel) || termLabel,
  description: text(inv.description),
});

/** The catalogue item's type, amount, name and id in the form; "Manual" ('') keeps what is typed. */
export function chooseStructure(f: InvoiceForm, structure: Doc | undefined): InvoiceForm {
  if (!structure) return { ...f, structureId: '' };
  return {
    ...f,
    feeType: text(structure.feeType) || f.feeType,
    amount: String(numberOr(structure.amount, 0)),
    description: text(structure.name),
    structureId: text(structure._id),
  };
}

export function canSaveInvoice(f: InvoiceForm, editing: boolean): boolean {
  const amount = fieldNumber(f.amount, 0);
  return (editing || f.studentId !== '') && typeof amount === 'number' && amount > 0 && fieldNumber(f.paidAmount, 0) !== null;
}

export function invoiceInput(f: InvoiceForm, level: EducationLevel, currentTermLabel: string, editing: boolean): Doc | null {
  if (!canSaveInvoice(f, editing)) return null;
  const input: Doc = {};
  if (!editing) input.studentId = f.studentId;
  input.feeType = f.feeType;
  if (f.structureId) input.structureId = f.structureId;
  input.amount = fieldNumber(f.amount, 0);
  input.paidAmount = fieldNumber(f.paidAmount, 0);
  if (f.dueDate) input.dueDate = f.dueDate;
  else if (editing) input.dueDate = null;
  putText(input, 'description', f.description, editing);
  input.termLabel = f.termLabel || currentTermLabel;
  input.educationLevel = level;
  return input;
}

/** The "Mark paid" shortcut: the whole amount paid. */
export const markPaidInput = (inv: Doc): Doc => ({ paidAmount: numberOr(inv.amount, 0), status: 'paid' });

/**
 * What "Mark paid" asks first. It settles the invoice only: money is taken at the cash office,
 * which is what the till, the ledger and finance revenue count.
 */
export function markPaidQuestion(inv: Doc): string {
  const name = `${text(inv.studentFirstName)} ${text(inv.studentLastName)}`.trim();
  const unpaid = Math.max(0, numberOr(inv.amount, 0) - numberOr(inv.paidAmount, 0));
  return (
    `Mark ${text(inv.invoiceNumber) || 'this invoice'}${name ? ` of ${name}` : ''} as paid? ` +
    `Its ${money(unpaid)} still unpaid is counted as settled on the student's balance. ` +
    'No money is recorded at the cash office, so the ledger and finance revenue do not change: ' +
    'to take the payment, record it at the cash office.'
  );
}

// ---- scholarships -------------------------------------------------------------------------------

export interface ScholarshipForm {
  studentId: string;
  name: string;
  percent: string;
  amount: string;
  sponsor: string;
  status: string;
}

export const newScholarshipForm = (): ScholarshipForm => ({ studentId: '', name: '', percent: '50', amount: '', sponsor: '', status: 'active' });

export const scholarshipFormFrom = (s: Doc): ScholarshipForm => ({
  studentId: text(s.studentId),
  name: text(s.name),
  percent: typeof s.percent === 'number' ? String(s.percent) : '',
  amount: typeof s.amount === 'number' ? String(s.amount) : '',
  sponsor: text(s.sponsor),
  status: text(s.status) || 'active',
});

export const canSaveScholarship = (f: ScholarshipForm, editing: boolean) =>
  (editing || f.studentId !== '') && f.name.trim() !== '' && fieldNumber(f.percent, undefined) !== null && fieldNumber(f.amount, undefined) !== null;

export function scholarshipInput(f: ScholarshipForm, level: EducationLevel, editing: boolean): Doc | null {
  if (!canSaveScholarship(f, editing)) return null;
  const input: Doc = {};
  if (!editing) input.studentId = f.studentId;
  input.name = f.name.trim();
  for (const key of ['percent', 'amount'] as const) {
    const n = fieldNumber(f[key], undefined);
    if (typeof n === 'number') input[key] = n;
    else if (editing) input[key] = null;
  }
  putText(input, 'sponsor', f.sponsor, editing);
  input.status = f.status || 'active';
  input.educationLevel = level;
  return input;
}

/** A scholarship's value: its percent when it has one, else its fixed amount. */
export const scholarshipValue = (s: Doc): string => (typeof s.percent === 'number' ? `${s.percent}%` : money(numberOr(s.amount, 0)));

// ---- lists ----------------------------------------------------------------------------------------

/** Records without a level, or of the active level. */
export const ofLevel = (docs: readonly Doc[], level: EducationLevel) =>
  docs.filter((d) => d.educationLevel === undefined || d.educationLevel === null || normalizeLevel(d.educationLevel) === level);

/** An answered list kept to the records of the level (and those of none). */
export function answerOfLevel<A extends { success: boolean; data?: unknown }>(answer: A, level: EducationLevel | null): A {
  return answer.success && Array.isArray(answer.data) && level ? { ...answer, data: ofLevel(answer.data as Doc[], level) } : answer;
}

const fullName = (d: Doc) => `${text(d.studentFirstName)} ${text(d.studentLastName)}`;

/** What the search looks in: a fee type's name and type, a scholarship's student and award, a debtor's name, number and class. */
export const structureFields = (d: Doc) => [d.name, feeTypeLabel(d.feeType)];
export const scholarshipFields = (d: Doc) => [fullName(d), d.name];
export const debtorFields = (r: Doc) => [r.name, r.studentNumber, r.className];
export const searchStructures = (docs: readonly Doc[], q: string) => searchRows(docs, q, structureFields);
export const searchScholarships = (docs: readonly Doc[], q: string) => searchRows(docs, q, scholarshipFields);

/** A student in the pickers: first and last name, the number in brackets. */
export const studentOption = (s: Doc) => `${text(s.firstName)} ${text(s.lastName)}${text(s.studentNumber) ? ` (${text(s.studentNumber)})` : ''}`;
/** A class in the term-fee picker, with its fee. */
export const classOption = (c: Doc) => `${text(c.name)} (${money(numberOr(c.feesPerTerm, 0))}/term)`;
/** A catalogue item in the invoice dialog. */
export const structureOption = (s: Doc) => `${text(s.name)} · ${money(s.amount)}`;

/** The class term fee to send: 0 when empty; null when the field holds no number. */
export const classFeeInput = (text: string): Doc | null => {
  const n = fieldNumber(text, 0);
  return typeof n === 'number' ? { feesPerTerm: n } : null;
};
