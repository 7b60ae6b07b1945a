// The receipt design as the pages use it: the nineteen show switches grouped
// for the editor, their defaults, the branding block, and the lines a receipt
// is drawn with.
import { methodName } from './finance/payments';
import { formatCurrency } from './page-utils';

export type ReceiptSettings = Record<string, boolean>;

export interface ReceiptBranding {
  companyName: string;
  logoUrl: string;
  tagline: string;
  phone?: string;
  email?: string;
  address?: string;
  footerText: string;
}

export interface ReceiptDesignConfig {
  settings: ReceiptSettings;
  branding: ReceiptBranding;
}

export interface ReceiptFeature {
  key: string;
  label: string;
}

export interface ReceiptSection {
  id: string;
  title: string;
  features: ReceiptFeature[];
}

/** The tagline of an organisation that set none (the native side answers the same). */
export const DEFAULT_RECEIPT_TAGLINE = 'Powered by Quorin Zelk';

export const RECEIPT_SECTIONS: ReceiptSection[] = [
  {
    id: 'header',
    title: 'Header & branding',
    features: [
      { key: 'showLogo', label: 'Company logo' },
      { key: 'showCompanyName', label: 'Company name' },
      { key: 'showTagline', label: 'Tagline' },
      { key: 'showPhone', label: 'Phone number' },
      { key: 'showEmail', label: 'Email address' },
      { key: 'showAddress', label: 'Address' },
    ],
  },
  {
    id: 'order',
    title: 'Order details',
    features: [
      { key: 'showTable', label: 'Table number' },
      { key: 'showReceiptId', label: 'Receipt ID' },
      { key: 'showDate', label: 'Date & time' },
    ],
  },
  {
    id: 'totals',
    title: 'Totals',
    features: [
      { key: 'showSubtotal', label: 'Subtotal' },
      { key: 'showTax', label: 'Tax line' },
    ],
  },
  {
    id: 'payment',
    title: 'Payment',
    features: [
      { key: 'showPaidAmount', label: 'Amount paid' },
      { key: 'showChange', label: 'Change' },
      { key: 'showPaymentReference', label: 'Payment reference' },
      { key: 'showPaynowNumber', label: 'PayNow / mobile' },
      { key: 'showCardReference', label: 'Card reference' },
      { key: 'showPaymentMethod', label: 'Payment method' },
    ],
  },
  {
    id: 'footer',
    title: 'Footer',
    features: [
      { key: 'showQrCode', label: 'QR code' },
      { key: 'showFooterMessage', label: 'Thank-you message' },
    ],
  },
];

export const RECEIPT_FEATURES: ReceiptFeature[] = RECEIPT_SECTIONS.flatMap((s) => s.features);

const OFF_BY_DEFAULT = new Set(['showEmail', 'showAddress']);

export const DEFAULT_RECEIPT_SETTINGS: ReceiptSettings = Object.fromEntries(
  RECEIPT_FEATURES.map((f) => [f.key, !OFF_BY_DEFAULT.has(f.key)]),
);

/** The defaults overlaid with every key of `given` (other keys kept in this copy). */
export function mergeReceiptSettings(given: unknown): ReceiptSettings {
  const extra = given && typeof given === 'object' && !Array.isArray(given) ? (given as ReceiptSettings) : {};
  return { ...DEFAULT_RECEIPT_SETTINGS, ...extra };
}

function filled(v: unknown): string | undefined {
  if (typeof v !== 'string') return undefined;
  const t = v.trim();
  return t === '' ? undefined : t;
}

/** The design of an organisation document, as the native side builds it. */
export function buildReceiptDesignConfig(org: unknown): ReceiptDesignConfig {
  const doc = org && typeof org === 'object' ? (org as Record<string, unknown>) : {};
  const raw = doc.orgSettings;
  const s = raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const branding: ReceiptBranding = {
    companyName: filled(doc.name) ?? 'Quorin Zelk',
    logoUrl: filled(doc.logoUrl) ?? '/logo.png',
    tagline: filled(s.tagline) ?? DEFAULT_RECEIPT_TAGLINE,
    footerText: filled(s.receiptFooter) ?? 'Thank you!',
  };
  const phone = filled(s.phone);
  const email = filled(doc.email);
  const address = filled(doc.address);
  if (phone) branding.phone = phone;
  if (email) branding.email = email;
  if (address) branding.address = address;
  return { settings: mergeReceiptSettings(doc.receiptDesignSettings), branding };
}

// ---- receipts -----------------------------------------------------------------------

export interface ReceiptEntry {
  item: { id: string; name: string; price: number; img?: string };
  qty: number;
}

export interface ReceiptRecord {
  id: string;
  date: string;
  table?: string;
  cashierName?: string;
  entries: ReceiptEntry[];
  subtotal: number;
  tax: number;
  total: number;
  payment: {
    method: string;
    paidAmount?: number;
    changeAmount?: number;
    reference?: string;
    paynowNumber?: string;
    cardReference?: string;
  };
  /** The currency of the amounts (US dollars when absent). */
  currency?: string;
  schoolFee?: {
    /** The currency of the term figures, the school's (the receipt's when absent). */
    currency?: string;
    studentNumber?: string;
    studentName?: string;
    className?: string;
    termLabel?: string;
    termFeesTotal: number;
    paidThisTerm: number;
    remainingBalance: number;
    percentPaid: number;
  };
}

/** One line of a drawn receipt, in order. */
export type ReceiptLine =
  | { kind: 'title' | 'small' | 'text'; text: string }
  | { kind: 'divider' }
  | { kind: 'entry'; label: string; amount: string }
  | { kind: 'amount'; label: string; amount: string; bold?: boolean }
  | {
      kind: 'schoolFee';
      heading: string;
      student?: string;
      percent: number;
      paid: string;
      balance: string;
    };


/** The lines of a receipt under a design; a line whose switch is off, or whose value is absent, is left out. */
export function receiptLines(receipt: ReceiptRecord, design: ReceiptDesignConfig, dateText: (iso: string) => string): ReceiptLine[] {
  const on = (key: string) => design.settings[key] === true;
  const b = design.branding;
  const p = receipt.payment;
  const money = (n: unknown, currency = receipt.currency) => formatCurrency(n, currency ?? 'USD', { magnitude: false });
  const lines: ReceiptLine[] = [];
  if (on('showCompanyName')) lines.push({ kind: 'title', text: b.companyName });
  if (on('showTagline') && b.tagline) lines.push({ kind: 'small', text: b.tagline });
  if (on('showPhone') && b.phone) lines.push({ kind: 'small', text: b.phone });
  lines.push({ kind: 'divider' });
  if (on('showReceiptId')) lines.push({ kind: 'text', text: `Receipt: ${receipt.id}` });
  if (on('showDate')) lines.push({ kind: 'text', text: dateText(receipt.date) });
  if (receipt.cashierName) lines.push({ kind: 'text', text: `Cashier: ${receipt.cashierName}` });
  for (const e of receipt.entries) {
    const prefix = e.qty > 1 ? `${e.qty}\u00d7 ` : '';
    lines.push({ kind: 'entry', label: `${prefix}${e.item.name}`, amount: money(e.item.price * e.qty) });
  }
  lines.push({ kind: 'divider' });
  if (on('showSubtotal')) lines.push({ kind: 'amount', label: 'Subtotal', amount: money(receipt.subtotal) });
  if (on('showTax') && receipt.tax > 0) lines.push({ kind: 'amount', label: 'Tax', amount: money(receipt.tax) });
  lines.push({ kind: 'amount', label: 'Total', amount: money(receipt.total), bold: true });
  if (on('showPaymentMethod')) lines.push({ kind: 'text', text: `Payment: ${methodName(p.method)}` });
  if (on('showPaidAmount') && p.paidAmount !== undefined && p.paidAmount !== null)
    lines.push({ kind: 'amount', label: 'Paid: ', amount: money(p.paidAmount) });
  if (on('showChange') && typeof p.changeAmount === 'number' && p.changeAmount > 0)
    lines.push({ kind: 'amount', label: 'Change: ', amount: money(p.changeAmount) });
  const fee = receipt.schoolFee;
  if (fee) {
    const student = fee.studentName ? (fee.className ? `${fee.studentName} · ${fee.className}` : fee.studentName) : undefined;
    lines.push({
      kind: 'schoolFee',
      heading: `Term fee statement — ${fee.termLabel ?? ''}`,
      student,
      percent: fee.percentPaid,
      paid: `${money(fee.paidThisTerm, fee.currency ?? receipt.currency)} / ${money(fee.termFeesTotal, fee.currency ?? receipt.currency)}`,
      balance: money(fee.remainingBalance, fee.currency ?? receipt.currency),
    });
  }
  if (on('showFooterMessage') && b.footerText) lines.push({ kind: 'small', text: b.footerText });
  return lines;
}

/** The receipt the designer previews. */
export function sampleReceipt(now: Date): ReceiptRecord {
  return {
    id: 'POS-2026-00042',
    date: now.toISOString(),
    table: 'Table 4',
    entries: [
      { item: { id: '1', name: 'Espresso', price: 3.5, img: '' }, qty: 2 },
      { item: { id: '2', name: 'Croissant', price: 2.25, img: '' }, qty: 1 },
    ],
    subtotal: 9.25,
    tax: 0.49,
    total: 9.74,
    payment: {
      method: 'cash',
      paidAmount: 10,
      changeAmount: 0.26,
      reference: 'REF-88421',
      paynowNumber: '263771234567',
      cardReference: 'AUTH-9921',
    },
  };
}
