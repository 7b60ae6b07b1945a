import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  csvCell,
  csvText,
  downloadCsv,
  countOf,
  COUNT_AXIS,
  formatCount,
  formatCurrency,
  formatDateFields,
  formatUsdAmount,
  localDate,
  MONEY_AXIS,
  memberDisplayName,
  memberInitial,
} from './page-utils';

describe('csvCell', () => {
  it.each([
    [null, '""'],
    [undefined, '""'],
    ['say "hi"', '"say ""hi"""'],
    [12.5, '"12.5"'],
    [false, '"false"'],
    ['a,b\nc', '"a,b\nc"'],
    // A text a spreadsheet would run as a formula is defused; a negative number is a number.
    ['=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ['+1', '"\'+1"'],
    ['-2', '"\'-2"'],
    ['@SUM(A1)', '"\'@SUM(A1)"'],
    ['\tcmd', '"\'\tcmd"'],
    [-2, '"-2"'],
  ])('%j becomes %s', (value, cell) => {
    expect(csvCell(value)).toBe(cell);
  });
});

describe('csvText', () => {
  it('joins quoted cells by commas and lines by a bare line feed, with no final break', () => {
    expect(csvText(['Name'], [['Ada'], ['Bo']])).toBe('"Name"\n"Ada"\n"Bo"');
  });
});

describe('downloadCsv', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  function fakeDocument() {
    const clicked: { href: string; download: string }[] = [];
    const doc = {
      createElement: () => {
        const link = {
          href: '',
          download: '',
          click: () => clicked.push({ href: link.href, download: link.download }),
          remove: () => {},
        };
        return link;
      },
      body: { appendChild: () => {} },
    };
    vi.stubGlobal('document', doc);
    return clicked;
  }

  it('refuses an empty header list and an empty row list without downloading', () => {
    const clicked = fakeDocument();
    expect(downloadCsv('a.csv', [], [['x']])).toEqual({ success: false, error: 'CSV headers are required' });
    expect(downloadCsv('a.csv', ['A'], [])).toEqual({ success: false, error: 'No rows to export' });
    expect(clicked).toEqual([]);
  });

  it('offers the text as a file under the given name and releases its address', async () => {
    const clicked = fakeDocument();
    const blobs: Blob[] = [];
    const revoked: string[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => {
      blobs.push(b as Blob);
      return 'blob:zelk://localhost/1';
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u) => void revoked.push(u));

    expect(downloadCsv('fees-2024-01-31.csv', ['A', 'B'], [[1, null], ['x', 'y']])).toEqual({
      success: true,
      filename: 'fees-2024-01-31.csv',
      rowCount: 2,
    });
    expect(clicked).toEqual([{ href: 'blob:zelk://localhost/1', download: 'fees-2024-01-31.csv' }]);
    expect(revoked).toEqual(['blob:zelk://localhost/1']);
    expect(blobs[0].type).toBe('text/csv;charset=utf-8');
    expect(await blobs[0].text()).toBe('"A","B"\n"1",""\n"x","y"');
  });

  it('answers the failure of the download with its message', () => {
    vi.stubGlobal('document', {
      createElement: () => {
        throw new Error('no links here');
      },
    });
    expect(downloadCsv('a.csv', ['A'], [['1']])).toEqual({ success: false, error: 'no links here' });
  });
});

describe('formatCurrency', () => {
  it.each([
    [() => formatUsdAmount(-1234.5), '-$1,234.50'],
    [() => formatUsdAmount(-1234.5, { magnitude: true }), '$1,234.50'],
    [() => formatUsdAmount(-895040.18), '-$895,040.18'],
    [() => formatUsdAmount('abc'), '$0.00'],
    [() => formatUsdAmount('1200.456'), '$1,200.46'],
    [() => formatUsdAmount(Number.POSITIVE_INFINITY), '$0.00'],
    [() => formatUsdAmount(-0), '$0.00'],
    [() => formatUsdAmount(-0.004), '$0.00'],
    [() => formatUsdAmount(0.125), '$0.13'],
    [() => formatUsdAmount(null), '$0.00'],
    [() => formatUsdAmount(1000), '$1,000.00'],
    [() => formatUsdAmount(-1234.5, { whole: true }), '-$1,235'],
    [() => formatUsdAmount(400000, { compact: true }), '$400K'],
    [() => formatUsdAmount(1250000, { compact: true }), '$1.3M'],
    [() => formatCurrency(5, 'EUR'), '€5.00'],
    [() => formatCurrency(-5, 'ZAR'), '-ZAR\u00a05.00'],
    [() => formatCurrency(-1234.5, 'ZAR', { symbol: 'R' }), '-R1,234.50'],
    [() => formatCurrency(5, 'not a code'), 'not a code 5.00'],
    [() => formatCurrency(5, 'not a code', { symbol: '¤' }), '¤5.00'],
  ])('%s gives %j', (format, text) => {
    expect(format()).toBe(text);
  });
});

describe('formatDateFields', () => {
  // Its formatters are kept between calls: each set of fields still writes what toLocaleString does.
  const fieldSets: Intl.DateTimeFormatOptions[] = [
    { month: 'short', day: 'numeric', year: 'numeric' },
    { hour: '2-digit', minute: '2-digit' },
    { month: 'short', day: 'numeric' },
    { weekday: 'short', month: 'long', day: 'numeric', year: 'numeric', hour: '2-digit', minute: '2-digit' },
  ];
  it('writes each date as toLocaleString does with the same fields', () => {
    for (const iso of ['2026-03-04T10:11:12Z', '2025-12-31T23:59:00Z', '2026-07-01T00:00:00Z'])
      for (const fields of [...fieldSets, ...fieldSets]) expect(formatDateFields(new Date(iso), fields)).toBe(new Date(iso).toLocaleString('en-US', fields));
  });
});

describe('the money axis', () => {
  it('writes its ticks short enough to fit', () => {
    expect([400000, 40000, 1000, -1250000, 0].map((v) => MONEY_AXIS.valueFormatter(v))).toEqual(['$400K', '$40K', '$1K', '-$1.3M', '$0']);
  });
});

describe('the count axis', () => {
  it('gives a series of zeros a baseline from 0 to 1 and writes its ticks as counts', () => {
    expect(COUNT_AXIS.domainLimit(0, 0)).toEqual({ min: 0, max: 1 });
    expect(COUNT_AXIS.domainLimit(3, 4750)).toEqual({ min: 0, max: 4750 });
    expect(COUNT_AXIS.domainLimit(-2, 5)).toEqual({ min: -2, max: 5 });
    expect([0, 1, 4750, null].map((v) => COUNT_AXIS.valueFormatter(v))).toEqual(['0', '1', '4,750', '0']);
  });
});

describe('formatCount and countOf', () => {
  it.each([
    [formatCount(100000), '100,000'],
    [formatCount('5000'), '5,000'],
    [formatCount(Number.NaN), '0'],
    [countOf(1, 'payment'), '1 payment'],
    [countOf(20000, 'payment'), '20,000 payments'],
    [countOf(0, 'payment'), '0 payments'],
    [countOf(2, 'entry', 'entries'), '2 entries'],
  ])('%j', (shown, text) => {
    expect(shown).toBe(text);
  });
});

describe('memberDisplayName and memberInitial', () => {
  it.each([
    ['the full name', { fullName: '  Ada Lovelace ' }, 'Ada Lovelace', 'A'],
    ['first and last name', { firstName: 'Ada', lastName: 'Byron' }, 'Ada Byron', 'A'],
    ['a last name alone', { lastName: 'Byron' }, 'Byron', 'B'],
    ['the user name past an "undefined" first name', { firstName: 'undefined', username: 'ada' }, 'ada', 'A'],
    ['names from the metadata', { metadata: { firstName: 'Grace', lastName: 'Hopper' } }, 'Grace Hopper', 'G'],
    ['names from the public metadata', { public_metadata: { username: 'gh' } }, 'gh', 'G'],
    ['only the first metadata present', { metadata: {}, publicMetadata: { username: 'no' }, email: 'x@y.z' }, 'x', 'X'],
    ['the e-mail before the at sign', { email: 'zed@school.test' }, 'zed', 'Z'],
    ['the first e-mail address', { emailAddresses: [{ emailAddress: 'bo@x.y' }] }, 'bo', 'B'],
    ['an e-mail without an at sign', { email: 'local' }, 'local', 'L'],
    ['an empty record', {}, 'Unknown User', 'U'],
    ['nothing', null, 'Unknown User', 'U'],
  ])('%s', (_label, record, name, initial) => {
    expect(memberDisplayName(record)).toBe(name);
    expect(memberInitial(record)).toBe(initial);
  });

  it('answers "U" when the e-mail has nothing before the at sign', () => {
    expect(memberInitial({ email: '@school.test' })).toBe('U');
  });
});

describe('localDate', () => {
  it('gives the local calendar date, padded', () => {
    expect(localDate(new Date(2025, 0, 6, 23, 59))).toBe('2025-01-06');
    expect(localDate(new Date(2024, 11, 31, 0, 0))).toBe('2024-12-31');
  });
});
