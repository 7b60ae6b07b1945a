import { describe, expect, it } from 'vitest';
import type { CollectionFile } from './api/app-info';
import { backendNotice, collectionFilesLine } from './settings-page';

const file = (exists: boolean, doc_count: number): CollectionFile => ({
  collection: 'students',
  file_name: 'students.json',
  file_path: '/d/students.json',
  exists,
  encrypted: true,
  doc_count,
});

describe('the backend card', () => {
  it('names the backend and its version', () => {
    expect(backendNotice({ backend: 'zelk-shell', version: '0.1.0' })).toBe('Backend zelk-shell v0.1.0 — OK');
  });

  it.each([
    [[], null],
    [[file(false, 0)], null],
    [[file(true, 3), file(false, 9), file(true, 4)], '2 collection file(s) on disk (7 documents)'],
  ])('counts only the files on disk: %#', (collections, line) => {
    expect(collectionFilesLine(collections)).toBe(line);
  });
});
