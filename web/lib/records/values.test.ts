import { describe, expect, it } from 'vitest';

import { numberEntry, shown } from './values';
import { studentLabel } from './common';

describe('the shared record helpers', () => {
  it.each([
    ['', null],
    ['  ', null],
    ['12', 12],
    [' 2.5 ', 2.5],
    ['abc', undefined],
    ['1e400', undefined],
    ['Infinity', undefined],
  ])('reads the number entry %j as %j', (raw, value) => {
    expect(numberEntry(raw)).toBe(value);
  });

  it('refuses a fraction where a whole number is needed', () => {
    expect(numberEntry('2.5', { whole: true })).toBeUndefined();
    expect(numberEntry('30', { whole: true })).toBe(30);
  });

  it('label students and empty cells', () => {
    expect(studentLabel({ firstName: 'Tendai', lastName: 'Moyo', studentNumber: 'ST241234A' })).toBe('Tendai Moyo (ST241234A)');
    expect(studentLabel({ firstName: 'Rudo' })).toBe('Rudo');
    expect([shown(''), shown(undefined), shown(' x '), shown(0)]).toEqual(['—', '—', 'x', '0']);
  });
});
