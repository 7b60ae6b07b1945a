import { describe, expect, it } from 'vitest';
import {
  assetFigures,
  assetFormFrom,
  assetPayload,
  canSaveAsset,
  assetSearchFields,
  inTab,
  loadedAssets,
  newAssetForm,
  type AssetTab,
} from './assets-page';
import { searchRows } from '@/lib/records/common';

const today = '2026-03-10';
const register = [
  { _id: 'a', name: 'Dell laptop', tag: 'IT-1', category: 'IT equipment', status: 'available', serialNumber: 'SN9' },
  { _id: 'b', name: 'Microscope', tag: 'LAB-1', category: 'Lab equipment', status: 'maintenance', location: 'Lab 2' },
  { _id: 'c', name: 'Desk', category: 'Furniture', status: 'assigned', nextMaintenanceDate: '2026-03-10T00:00:00.000Z' },
  { _id: 'd', name: 'Bench', category: 'Furniture', status: 'available', nextMaintenanceDate: '2026-03-11' },
  { _id: 'e', name: 'Chalk', category: 'Consumables', status: 'available' },
  { _id: 'f', name: 'Old PCs', category: 'computers', status: 'retired' },
  { _id: 'g', name: 'Beakers', category: 'Science lab', status: 'lost' },
  { _id: 'h', name: 'Split', category: 'Splitters', status: 'available' },
];
const ids = (rows: readonly { _id?: unknown }[]) => rows.map((r) => r._id);

describe('the figures', () => {
  it('count IT, lab and maintenance due by wording and date', () => {
    // Due today counts, tomorrow does not; "Splitters" holds "it" only inside a word.
    expect(assetFigures(register, today)).toEqual({ total: 8, it: 2, lab: 2, maintenance: 2 });
    expect(assetFigures([], today)).toEqual({ total: 0, it: 0, lab: 0, maintenance: 0 });
  });
});

describe('the tabs and search', () => {
  const tabs: [AssetTab, string[]][] = [
    ['register', ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h']],
    ['itlab', ['a', 'b', 'f', 'g']],
    ['consumables', ['e']],
    ['maintenance', ['b', 'c', 'd']],
  ];
  it.each(tabs)('tab %s holds %j', (tab, expected) => {
    expect(ids(register.filter((r) => inTab(r, tab)))).toEqual(expected);
  });
  it.each([
    ['  LAPTOP ', ['a']],
    ['lab 2', ['b']],
    ['sn9', ['a']],
    ['furn', ['c', 'd']],
    ['nothing', []],
  ])('search "%s" finds %j', (query, expected) => {
    expect(ids(searchRows(register, query, assetSearchFields))).toEqual(expected);
  });
});

describe('the form', () => {
  it('starts with the defaults and the local date', () => {
    const form = newAssetForm(new Date(2026, 0, 5, 23, 30));
    expect(form).toMatchObject({ category: 'IT equipment', status: 'available', purchaseDate: '2026-01-05', purchaseCost: '0', condition: 'good', name: '' });
  });

  it('reads a record with its fall-backs', () => {
    expect(assetFormFrom({ name: 'Desk', purchaseDate: '2025-02-01T00:00:00.000Z', purchaseCost: 12.5 })).toEqual({
      name: 'Desk', tag: '', serialNumber: '', category: 'Other', status: 'available', location: '',
      purchaseDate: '2025-02-01', purchaseCost: '12.5', condition: 'good', nextMaintenanceDate: '', notes: '',
    });
  });

  it('sends trimmed texts, leaves out empty ones on create and clears them on an edit', () => {
    const form = { ...newAssetForm(), name: '  Laptop ', tag: ' IT-7 ', location: ' ', purchaseCost: '12.5', purchaseDate: '' };
    expect(assetPayload(form, null)).toEqual({
      name: 'Laptop', tag: 'IT-7', category: 'IT equipment', status: 'available', condition: 'good', purchaseCost: 12.5,
    });
    const stored = { _id: 'x', name: 'Laptop', location: 'Lab 2', purchaseDate: '2025-01-01', notes: 'old' };
    expect(assetPayload({ ...assetFormFrom(stored), location: '', notes: ' ', purchaseDate: '' }, stored)).toEqual({
      name: 'Laptop', location: null, notes: null, category: 'Other', status: 'available', purchaseDate: null,
      condition: 'good', purchaseCost: 0,
    });
  });

  it('saves only with a name and a readable cost', () => {
    const form = { ...newAssetForm(), name: 'Desk' };
    expect(canSaveAsset(form)).toBe(true);
    expect(canSaveAsset({ ...form, name: '   ' })).toBe(false);
    expect(canSaveAsset({ ...form, purchaseCost: '' })).toBe(true);
    expect(assetPayload({ ...form, purchaseCost: '' }, null).purchaseCost).toBe(0);
    for (const bad of ['abc', '1e400', 'Infinity']) expect(canSaveAsset({ ...form, purchaseCost: bad })).toBe(false);
  });
});

describe('the loaded list', () => {
  it('keeps the newest 500 and says when it is cut', () => {
    const many = Array.from({ length: 501 }, (_, i) => ({ _id: `a${i}` }));
    const cut = loadedAssets(many);
    expect(cut.cut).toBe(true);
    expect(cut.rows).toHaveLength(500);
    expect(cut.rows[0]._id).toBe('a1');
    expect(loadedAssets(many.slice(0, 500))).toMatchObject({ cut: false });
    expect(loadedAssets(undefined)).toEqual({ rows: [], cut: false });
  });
});
