import { describe, expect, it } from 'vitest';

import { counter, localToday, putOptional, searchRows, serverFilters, studentLabel, studentsOfLevel, typedNumber } from './common';

describe('the record-page pattern', () => {
  it('searches the trimmed, lower-cased query in any field', () => {
    const rows = [{ a: 'Tendai Moyo', b: 'ST1' }, { a: 'Rudo', b: 7 }, { a: 'x', b: 'st2' }];
    const fields = (r: Record<string, unknown>) => [r.a, r.b];
    expect(searchRows(rows, '  ST ', fields)).toEqual([rows[0], rows[2]]);
    expect(searchRows(rows, '', fields)).toEqual(rows);
    expect(searchRows(rows, '7', fields)).toEqual([]);  // a number is no text
  });

  it('reads counters as numbers and sends filters other than "all"', () => {
    expect(counter({ total: 3, open: '2', x: Number.NaN }, 'total')).toBe(3);
    for (const key of ['open', 'x', 'missing']) expect(counter({ open: '2', x: Number.NaN }, key)).toBe(0);
    expect(counter(null, 'total')).toBe(0);
    expect(serverFilters({ recordType: 'all', status: 'appealed' })).toEqual({ status: 'appealed' });
  });

  it('offers the students of the active level by name and number', () => {
    const students = [
      { _id: 'a', firstName: 'Tendai', lastName: 'Moyo', studentNumber: 'ST251234A', educationLevel: 'high_school' },
      { _id: 'b', firstName: 'Rudo', lastName: '', educationLevel: 'Tertiary' },
    ];
    expect(studentsOfLevel(students, 'primary').map((s) => s._id)).toEqual(['b']);
    expect(studentsOfLevel(students, 'high_school').map((s) => s._id)).toEqual(['a']);
    expect(studentLabel(students[0])).toBe('Tendai Moyo (ST251234A)');
    expect(studentLabel(students[1])).toBe('Rudo');
  });

  it('defaults dates to the local date and clears edited fields with null', () => {
    expect(localToday(new Date(2025, 0, 5, 23, 59))).toBe('2025-01-05');
    const payload: Record<string, unknown> = {};
    putOptional(payload, 'a', '  x ', null);
    putOptional(payload, 'b', '  ', null);
    putOptional(payload, 'c', '', { c: 'stored' });
    putOptional(payload, 'd', '', { d: null });
    putOptional(payload, 'e', '', {});
    expect(payload).toEqual({ a: 'x', c: null });
    expect([typedNumber(''), typedNumber(' -3 '), typedNumber('abc'), typedNumber('1e400')]).toEqual([null, -3, null, null]);
  });
});
