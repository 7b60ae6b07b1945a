// The pure logic of the assets page: the form and its payload, the figures, the tabs
// and the search over the loaded register.
import { firstTen, localToday, putOptional, text, typedNumber, type Doc } from '@/lib/records/common';

export const CATEGORIES = [
  'IT equipment',
  'Lab equipment',
  'Furniture',
  'Sports',
  'Vehicles',
  'Consumables',
  'Other',
] as const;
export const STATUSES = ['available', 'assigned', 'maintenance', 'retired', 'lost'] as const;

/** How many assets the page shows; it asks for one more to learn that the list is cut. */
export const PAGE_LIMIT = 500;

export interface AssetForm {
  name: string;
  tag: string;
  serialNumber: string;
  category: string;
  status: string;
  location: string;
  purchaseDate: string;
  purchaseCost: string;
  condition: string;
  nextMaintenanceDate: string;
  notes: string;
}

export function newAssetForm(now: Date = new Date()): AssetForm {
  return {
    name: '',
    tag: '',
    serialNumber: '',
    category: 'IT equipment',
    status: 'available',
    location: '',
    purchaseDate: localToday(now),
    purchaseCost: '0',
    condition: 'good',
    nextMaintenanceDate: '',
    notes: '',
  };
}

export function assetFormFrom(row: Doc): AssetForm {
  const cost = row.purchaseCost;
  return {
    name: text(row.name),
    tag: text(row.tag),
    serialNumber: text(row.serialNumber),
    category: text(row.category) || 'Other',
    status: text(row.status) || 'available',
    location: text(row.location),
    purchaseDate: firstTen(row.purchaseDate),
    purchaseCost: typeof cost === 'number' && Number.isFinite(cost) ? String(cost) : '0',
    condition: text(row.condition) || 'good',
    nextMaintenanceDate: firstTen(row.nextMaintenanceDate),
    notes: text(row.notes),
  };
}

/** A blank cost counts as 0; anything else must be a finite number. */
export function costOf(form: AssetForm): number | null {
  return form.purchaseCost.trim() === '' ? 0 : typedNumber(form.purchaseCost);
}

export const canSaveAsset = (form: AssetForm) => form.name.trim() !== '' && costOf(form) !== null;

/**
 * What is sent on create and update: name, category, status and cost always; the other
 * fields when they are not empty. On an edit a field the user cleared is sent as null.
 */
export function assetPayload(form: AssetForm, editing: Doc | null): Doc {
  const payload: Doc = { name: form.name.trim() };
  putOptional(payload, 'tag', form.tag, editing);
  putOptional(payload, 'location', form.location, editing);
  putOptional(payload, 'serialNumber', form.serialNumber, editing);
  putOptional(payload, 'notes', form.notes, editing);
  payload.category = form.category || 'Other';
  payload.status = form.status || 'available';
  putOptional(payload, 'purchaseDate', form.purchaseDate, editing, false);
  putOptional(payload, 'condition', form.condition, editing, false);
  putOptional(payload, 'nextMaintenanceDate', form.nextMaintenanceDate, editing, false);
  payload.purchaseCost = costOf(form) ?? 0;
  return payload;
}

/** The loaded register: the newest PAGE_LIMIT of what arrived, and whether more exist. */
export function loadedAssets(list: unknown): { rows: Doc[]; cut: boolean } {
  const rows = Array.isArray(list) ? (list as Doc[]) : [];
  return rows.length > PAGE_LIMIT ? { rows: rows.slice(rows.length - PAGE_LIMIT), cut: true } : { rows, cut: false };
}

// ---- categories by their wording ------------------------------------------------------------

const lower = (v: unknown) => text(v).toLowerCase();

/** Computers and other IT: "IT equipment", "ICT", "Computers", "Laptops", "Information technology". */
export function namesComputers(category: unknown): boolean {
  return /comput|laptop|tablet/.test(lower(category));
}
export function isItCategory(category: unknown): boolean {
  const c = lower(category);
  return /\b(it|ict)\b/.test(c) || c.includes('information technology') || namesComputers(c);
}
/** "Lab equipment", "Science lab", "Laboratory", "Labs". */
export function isLabCategory(category: unknown): boolean {
  return /\blab/.test(lower(category));
}

const underMaintenance = (row: Doc) => text(row.status) === 'maintenance';

export interface AssetFigures {
  total: number;
  it: number;
  lab: number;
  maintenance: number;
}

/** `today` is the UTC date, year-month-day. */
export function assetFigures(rows: readonly Doc[], today: string): AssetFigures {
  const due = (row: Doc) => {
    const next = firstTen(row.nextMaintenanceDate);
    return next !== '' && next <= today;
  };
  return {
    total: rows.length,
    it: rows.filter((r) => isItCategory(r.category)).length,
    lab: rows.filter((r) => isLabCategory(r.category)).length,
    maintenance: rows.filter((r) => underMaintenance(r) || due(r)).length,
  };
}

export type AssetTab = 'register' | 'itlab' | 'consumables' | 'maintenance';

export function inTab(row: Doc, tab: AssetTab): boolean {
  switch (tab) {
    case 'register':
      return true;
    case 'itlab':
      return isItCategory(row.category) || isLabCategory(row.category) || namesComputers(row.category);
    case 'consumables':
      return lower(row.category).includes('consumable');
    case 'maintenance':
      return underMaintenance(row) || text(row.nextMaintenanceDate) !== '';
  }
}

/** What the search looks in: the name, tag, category, location and serial number. */
export const assetSearchFields = (r: Doc) => [r.name, r.tag, r.category, r.location, r.serialNumber];

export const utcToday = (now: Date = new Date()) => now.toISOString().slice(0, 10);
