import { describe, expect, it } from 'vitest';
import { cutText, firstPart, PART_ROWS, windowOf } from './list-window';

describe('a long list on a page', () => {
  it('draws the first part of a list the page filters itself, and counts all of it', () => {
    const rows = Array.from({ length: PART_ROWS + 2 }, (_, i) => i);
    expect(firstPart(rows)).toEqual({ rows: rows.slice(0, PART_ROWS), total: PART_ROWS + 2 });
    const few = [3, 1];
    expect(firstPart(few)).toEqual({ rows: few, total: 2 });
    expect(firstPart(rows, 1)).toEqual({ rows: [0], total: PART_ROWS + 2 });
  });

  it('says it is cut, in the order of the list, only when it is', () => {
    expect(cutText(500, 20_000, 'narrow by date')).toBe('Showing the newest 500 of 20,000 \u2014 narrow by date');
    expect(cutText(500, 4_812, 'search by name', 'largest')).toBe('Showing the largest 500 of 4,812 \u2014 search by name');
    expect(cutText(500, 500, 'narrow by date')).toBeNull();
    expect(cutText(0, 0, 'narrow by date')).toBeNull();
  });

  it('reads a window or a whole list', () => {
    expect(windowOf({ rows: [{ _id: 'a' }], total: 7 })).toEqual({ rows: [{ _id: 'a' }], total: 7 });
    expect(windowOf([{ _id: 'a' }, { _id: 'b' }])).toEqual({ rows: [{ _id: 'a' }, { _id: 'b' }], total: 2 });
    expect(windowOf(null)).toEqual({ rows: [], total: 0 });
  });
});
