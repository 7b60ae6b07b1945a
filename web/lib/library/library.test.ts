import { describe, expect, it } from 'vitest';

import {
  alumniFormFrom,
  alumniPayload,
  alumniSearchFields,
  canSaveAlumni,
  donorOf,
  employmentLabel,
  jobLine,
  newAlumniForm,
} from './alumni';
import { canSaveGraduation, graduationFormFrom, graduationPayload, newGraduationForm, nextStep } from './graduation';
import {
  availableEntry,
  availableShown,
  bookFormFrom,
  bookPayload,
  canReturn,
  canSaveBook,
  categoryOptions,
  copiesEntry,
  daysAfter,
  lendableBooks,
  lendableLabel,
  loanPayload,
  newBookForm,
  newLoanForm,
  returnFine,
  returnLine,
} from './library';

describe('the library page', () => {
  it('keeps the counts of the book form whole and within reach', () => {
    expect(copiesEntry('')).toBe('1');
    expect(copiesEntry('0')).toBe('1');
    expect(copiesEntry('4')).toBe('4');
    expect(availableEntry('')).toBe('0');
    const form = { ...newBookForm(), title: '  Weep Not, Child ', copies: '3' };
    expect(availableShown(form)).toBe('3');
    expect(bookPayload(form, null)).toEqual({ title: 'Weep Not, Child', copies: 3, available: 3 });
    const cases: [Partial<typeof form>, boolean][] = [
      [{}, true],
      [{ title: '  ' }, false],
      [{ copies: '2.5' }, false],
      [{ copies: '-1' }, false],
      [{ available: '-1' }, false],
      [{ available: 'x' }, false],
      [{ available: '0' }, true],
    ];
    for (const [change, ok] of cases) expect(canSaveBook({ ...form, ...change }), JSON.stringify(change)).toBe(ok);
  });

  it('keeps a book with every copy out at none on the shelf when it is edited', () => {
    const row = { _id: 'b1', title: 'Lent out', author: 'A', copies: 2, available: 0, isbn: 978 };
    const form = bookFormFrom(row);
    expect(form.available).toBe('0');
    expect(form.isbn).toBe('978');  // stored as a number: shown, and so not cleared by the save
    const payload = bookPayload({ ...form, author: 'Another' }, row);
    expect(payload).toEqual({ title: 'Lent out', author: 'Another', isbn: '978', copies: 2, available: 0 });
    // A cleared field goes as null, so the stored value goes too.
    expect(bookPayload({ ...form, author: '' }, row).author).toBeNull();
    expect(bookFormFrom({ title: 'Bare' })).toMatchObject({ copies: '1', available: '' });
  });

  it('offers the categories of the loaded books, and the chosen one', () => {
    const books = [{ category: ' Fiction ' }, { category: 'Biography' }, { category: 'Fiction' }, { category: '' }, { category: 5 }];
    expect(categoryOptions(books, 'all')).toEqual([['all', 'All'], ['Biography', 'Biography'], ['Fiction', 'Fiction']]);
    expect(categoryOptions([], 'all')).toHaveLength(1);
    expect(categoryOptions([], 'Poetry')).toEqual([['all', 'All'], ['Poetry', 'Poetry']]);
  });

  it('lends only books with a copy on the shelf, and sends the fine typed', () => {
    const books = [{ _id: 'a', title: 'Shelf', available: 2 }, { _id: 'b', title: 'Out', available: 0 }, { _id: 'c', title: 'Odd' }];
    expect(lendableBooks(books).map((b) => b._id)).toEqual(['a']);
    expect(lendableLabel(books[0])).toBe('Shelf (2 available)');
    expect(daysAfter(14, new Date(2025, 1, 20, 23, 30))).toBe('2025-03-06');
    expect(newLoanForm(new Date(2025, 11, 25)).dueDate).toBe('2026-01-08');
    expect(loanPayload({ bookId: 'a', borrowerId: 's', dueDate: '2025-03-06', notes: '  ' })).toEqual({
      bookId: 'a',
      borrowerId: 's',
      borrowerType: 'student',
      dueDate: '2025-03-06',
    });
    expect(returnFine({ fine: ' ' })).toBeNull();
    expect(returnFine({ fine: '2.5' })).toBe(2.5);
    expect(returnFine({ fine: '-3' })).toBe(-3);  // the service stores a negative fine as 0
    expect(canReturn({ fine: '' })).toBe(true);
    expect(canReturn({ fine: 'five' })).toBe(false);
    expect(returnLine({ bookTitle: 'Shelf', borrowerName: '', borrowerId: 'T-17' })).toBe('Shelf \u2014 T-17');
  });
});

describe('the alumni page', () => {
  const now = new Date(2025, 5, 1);

  it('starts each kind with its own form and needs what the kind needs', () => {
    const profile = newAlumniForm('profile', now);
    expect(profile).toMatchObject({ kind: 'profile', graduationYear: 2025, employmentStatus: 'unknown' });
    expect(canSaveAlumni(profile)).toBe(false);
    expect(canSaveAlumni({ ...profile, firstName: ' Chipo ', lastName: 'Banda' })).toBe(true);
    expect(canSaveAlumni({ ...newAlumniForm('event', now), title: ' ' })).toBe(false);
    const gift = newAlumniForm('donation', now);
    expect(gift).toMatchObject({ amount: '0', donationDate: '2025-06-01' });
    expect(canSaveAlumni(gift)).toBe(false);  // an amount of 0 cannot be saved
    expect(canSaveAlumni({ ...gift, amount: '' })).toBe(false);
    expect(canSaveAlumni({ ...gift, amount: '12.5' })).toBe(true);
  });

  it('sends the form trimmed, for the active level', () => {
    const form = { ...newAlumniForm('profile', now), firstName: ' Chipo ', lastName: 'Banda', email: ' c@b.test ' };
    expect(alumniPayload(form, 'profile', 'tertiary', null)).toEqual({
      kind: 'profile',
      firstName: 'Chipo',
      lastName: 'Banda',
      email: 'c@b.test',
      employmentStatus: 'unknown',
      graduationYear: 2025,
      educationLevel: 'tertiary',
    });
    const gift = { ...newAlumniForm('donation', now), amount: '50' };
    expect(alumniPayload(gift, 'donation', 'primary', null)).toEqual({
      kind: 'donation',
      donationDate: '2025-06-01',
      amount: 50,
      educationLevel: 'primary',
    });

    // An edit takes the typed year as text, and clears with null.
    const row = { _id: 'a1', kind: 'profile', firstName: 'Chipo', lastName: 'Banda', graduationYear: 2019, employer: 'Mine' };
    const edited = alumniFormFrom(row);
    expect(edited.graduationYear).toBe(2019);
    const payload = alumniPayload({ ...edited, graduationYear: '2020', employer: '' }, 'profile', 'primary', row);
    expect(payload.graduationYear).toBe('2020');
    expect(payload.employer).toBeNull();
    expect(alumniPayload({ ...edited, graduationYear: '' }, 'profile', 'primary', row).graduationYear).toBeNull();
  });

  it('shows employment, donors and the search fields', () => {
    expect(employmentLabel('self_employed')).toBe('Self-employed');
    expect(employmentLabel(undefined)).toBe('Unknown');
    expect(jobLine({ jobTitle: 'Nurse', employer: 'Parirenyatwa' })).toBe('Nurse \u00b7 Parirenyatwa');
    expect(jobLine({ employer: 'Mine' })).toBe('Mine');
    expect(donorOf({ donorName: '' })).toBe('Anonymous');
    expect(alumniSearchFields({ firstName: 'Chipo', title: 'Gala', program: 'BSc' })).toEqual(['Chipo   Gala', 'BSc', undefined, undefined]);
  });
});

describe('the graduation page', () => {
  it('steps a candidate towards graduation', () => {
    expect(nextStep({ status: 'eligible' })).toEqual({ label: 'Start clearance', status: 'pending_clearance' });
    expect(nextStep({ status: 'pending_clearance' })).toEqual({ label: 'Clear', status: 'cleared' });
    expect(nextStep({ status: 'cleared' })).toEqual({ label: 'Graduate', status: 'graduated' });
    for (const status of ['graduated', 'deferred', 'Eligible', undefined]) expect(nextStep({ status })).toBeNull();
  });

  it('sends the fields it holds, for the active level', () => {
    const form = newGraduationForm();
    expect(canSaveGraduation(form)).toBe(false);
    expect(graduationPayload({ ...form, studentId: 's1', program: ' BSc ', gownSize: 'M' }, 'tertiary', null)).toEqual({
      studentId: 's1',
      status: 'eligible',
      program: 'BSc',
      gownSize: 'M',
      educationLevel: 'tertiary',
    });
    const row = { _id: 'g1', studentId: 's1', status: 'graduated', certificateNumber: 'CERT-X', ceremonyDate: '2025-11-30T00:00:00.000Z' };
    const edited = graduationFormFrom(row);
    expect(edited.ceremonyDate).toBe('2025-11-30');
    expect(graduationPayload({ ...edited, certificateNumber: '' }, 'primary', row).certificateNumber).toBeNull();
  });
});
