import { describe, expect, it } from 'vitest';
import {
  canSaveInvoice,
  canSaveScholarship,
  canSaveStructure,
  chooseStructure,
  classFeeInput,
  classOption,
  invoiceFormFrom,
  invoiceInput,
  invoiceStatusColour,
  markPaidInput,
  markPaidQuestion,
  newInvoiceForm,
  newScholarshipForm,
  newStructureForm,
  ofLevel,
  scholarshipFormFrom,
  scholarshipInput,
  scholarshipValue,
  searchStructures,
  structureFormFrom,
  structureInput,
  structureOption,
} from './fees-page';

const TERM = 'Term 3 · Sep–Dec 2026';

describe('invoices', () => {
  it('marks the whole amount paid, after saying what that does and does not record', () => {
    const partial = { amount: 300, paidAmount: 120, status: 'partial', invoiceNumber: 'FEE-1A2B3C4D', studentFirstName: 'Tendai', studentLastName: 'Moyo' };
    expect(markPaidInput(partial)).toEqual({ paidAmount: 300, status: 'paid' });
    expect(markPaidQuestion(partial)).toBe(
      'Mark FEE-1A2B3C4D of Tendai Moyo as paid? Its $180.00 still unpaid is counted as settled on the student\'s balance. ' +
        'No money is recorded at the cash office, so the ledger and finance revenue do not change: to take the payment, record it at the cash office.',
    );
    expect(markPaidQuestion({ amount: 50 })).toMatch(/^Mark this invoice as paid\? Its \$50\.00 still unpaid/);
  });

  it('needs a student and an amount above 0', () => {
    const form = { ...newInvoiceForm(TERM), studentId: 's1' };
    expect(canSaveInvoice(form, false)).toBe(false);  // the amount is left at 0
    expect(canSaveInvoice({ ...form, amount: '350' }, false)).toBe(true);
    expect(canSaveInvoice({ ...form, amount: '350', studentId: '' }, false)).toBe(false);
    expect(canSaveInvoice({ ...form, amount: '350', studentId: '' }, true)).toBe(true);
    expect(canSaveInvoice({ ...form, amount: 'abc' }, false)).toBe(false);
    expect(canSaveInvoice({ ...form, amount: '350', paidAmount: '1e999' }, false)).toBe(false);
  });

  it('keeps the catalogue item when its amount is edited', () => {
    const chosen = chooseStructure(newInvoiceForm(TERM), { _id: 'st1', name: 'Tuition Grade 1', feeType: 'examination', amount: 350 });
    expect(chosen).toMatchObject({ feeType: 'examination', amount: '350', description: 'Tuition Grade 1', structureId: 'st1' });
    const edited = { ...chosen, studentId: 's1', amount: '300' };
    expect(invoiceInput(edited, 'primary', TERM, false)).toEqual({
      studentId: 's1',
      feeType: 'examination',
      structureId: 'st1',
      amount: 300,
      paidAmount: 0,
      description: 'Tuition Grade 1',
      termLabel: TERM,
      educationLevel: 'primary',
    });
    expect(chooseStructure(edited, undefined)).toMatchObject({ structureId: '', amount: '300', description: 'Tuition Grade 1' });
  });

  it('leaves empty optional fields out of a create and clears them on an edit', () => {
    const form = { ...newInvoiceForm(''), studentId: 's1', amount: '100', paidAmount: '', description: '  ' };
    expect(invoiceInput(form, 'tertiary', TERM, false)).toEqual({ studentId: 's1', feeType: 'tuition', amount: 100, paidAmount: 0, termLabel: TERM, educationLevel: 'tertiary' });
    const stored = { _id: 'i1', studentId: 's1', feeType: 'misc', amount: 80, paidAmount: 20, dueDate: '2026-10-01T00:00:00Z', description: 'Trip' };
    const editForm = invoiceFormFrom(stored, TERM);
    expect(editForm).toMatchObject({ dueDate: '2026-10-01', termLabel: TERM, amount: '80', paidAmount: '20' });
    expect(invoiceInput({ ...editForm, dueDate: '', description: '' }, 'primary', TERM, true)).toEqual({
      feeType: 'misc',
      amount: 80,
      paidAmount: 20,
      dueDate: null,
      description: null,
      termLabel: TERM,
      educationLevel: 'primary',
    });
  });

  it('shows status colours', () => {
    expect(['pending', 'partial', 'paid', 'overdue', 'cancelled', 'odd'].map(invoiceStatusColour)).toEqual(['warning', 'info', 'success', 'error', 'default', 'default']);
  });
});

describe('fee structures and class fees', () => {
  it('sends the trimmed form with the active level', () => {
    const form = { ...newStructureForm(TERM), name: '  Bus ', feeType: 'transport', amount: '' };
    expect(canSaveStructure(form)).toBe(true);
    expect(structureInput(form, 'high_school', false)).toEqual({ name: 'Bus', feeType: 'transport', amount: 0, active: true, educationLevel: 'high_school', term: TERM });
    expect(canSaveStructure({ ...form, name: ' ' })).toBe(false);
    expect(canSaveStructure({ ...form, amount: 'x' })).toBe(false);
    const edit = structureFormFrom({ name: 'Lab', feeType: 'misc', amount: 20, active: false, notes: 'x' });
    expect(structureInput({ ...edit, notes: '' }, 'primary', true)).toEqual({ name: 'Lab', feeType: 'misc', amount: 20, active: false, educationLevel: 'primary', notes: null, term: null });
  });

  it('searches by name or type label and shows options with money', () => {
    const structures = [{ name: 'Grade 1 fees', feeType: 'tuition' }, { name: 'Bus', feeType: 'transport' }];
    expect(searchStructures(structures, 'TRANSPORT')).toEqual([structures[1]]);
    expect(structureOption({ name: 'Bus', amount: 40 })).toBe('Bus · $40.00');
    expect(classOption({ name: 'Grade 1 Blue', feesPerTerm: 350 })).toBe('Grade 1 Blue ($350.00/term)');
    expect(classOption({ name: 'Grade 2' })).toBe('Grade 2 ($0.00/term)');
    expect(classFeeInput('')).toEqual({ feesPerTerm: 0 });
    expect(classFeeInput('420.5')).toEqual({ feesPerTerm: 420.5 });
    expect(classFeeInput('abc')).toBeNull();
  });
});

describe('scholarships', () => {
  it('shows the percent even when there is a fixed amount', () => {
    expect(scholarshipValue({ percent: 50, amount: 100 })).toBe('50%');
    expect(scholarshipValue({ amount: 100 })).toBe('$100.00');
    expect(scholarshipValue({})).toBe('$0.00');
  });

  it('sends numbers only when given and needs a student and an award name', () => {
    const form = { ...newScholarshipForm(), studentId: 's1', name: ' Merit ', sponsor: '' };
    expect(canSaveScholarship({ ...form, name: '  ' }, false)).toBe(false);
    expect(canSaveScholarship({ ...form, studentId: '' }, false)).toBe(false);
    expect(scholarshipInput(form, 'primary', false)).toEqual({ studentId: 's1', name: 'Merit', percent: 50, status: 'active', educationLevel: 'primary' });
    const edit = scholarshipFormFrom({ studentId: 's1', name: 'Merit', percent: 25, sponsor: 'Rotary', status: 'expired' });
    expect(scholarshipInput({ ...edit, percent: '', amount: '200', sponsor: '' }, 'primary', true)).toEqual({
      name: 'Merit',
      percent: null,
      amount: 200,
      sponsor: null,
      status: 'expired',
      educationLevel: 'primary',
    });
  });
});

describe('levels and debtors', () => {
  it('keeps records without a level or of the active level', () => {
    const docs = [{ _id: 'a' }, { _id: 'b', educationLevel: 'tertiary' }, { _id: 'c', educationLevel: 'primary' }, { _id: 'd', educationLevel: 'Primary' }];
    expect(ofLevel(docs, 'primary').map((d) => d._id)).toEqual(['a', 'c', 'd']);  // an unknown level counts as primary
    expect(ofLevel(docs, 'tertiary').map((d) => d._id)).toEqual(['a', 'b']);
  });

});
