import { describe, expect, it } from 'vitest';
import {
  DEFAULT_RECEIPT_SETTINGS,
  DEFAULT_RECEIPT_TAGLINE,
  RECEIPT_FEATURES,
  RECEIPT_SECTIONS,
  buildReceiptDesignConfig,
  mergeReceiptSettings,
  receiptLines,
  sampleReceipt,
  type ReceiptDesignConfig,
  type ReceiptLine,
  type ReceiptRecord,
} from './receipt-design';

const ORDER = [
  'showLogo', 'showCompanyName', 'showTagline', 'showPhone', 'showEmail', 'showAddress', 'showTable',
  'showReceiptId', 'showDate', 'showSubtotal', 'showTax', 'showPaidAmount', 'showChange', 'showPaymentReference',
  'showPaynowNumber', 'showCardReference', 'showPaymentMethod', 'showQrCode', 'showFooterMessage',
];

const text = (lines: ReceiptLine[]) =>
  lines.map((l) => {
    switch (l.kind) {
      case 'divider':
        return '--';
      case 'entry':
      case 'amount':
        return `${l.label}|${l.amount}`;
      case 'schoolFee':
        return `fee:${l.heading}|${l.student ?? ''}|${l.paid}|${l.balance}`;
      default:
        return l.text;
    }
  });

const design = (settings: Record<string, boolean> = {}): ReceiptDesignConfig => ({
  settings: mergeReceiptSettings(settings),
  branding: { ...buildReceiptDesignConfig({ name: 'Hill', orgSettings: { phone: '077' } }).branding },
});

describe('receipt design settings', () => {
  it('has nineteen switches in section order, all on but e-mail and address', () => {
    expect(RECEIPT_FEATURES.map((f) => f.key)).toEqual(ORDER);
    expect(RECEIPT_SECTIONS.map((s) => s.id)).toEqual(['header', 'order', 'totals', 'payment', 'footer']);
    expect(Object.keys(DEFAULT_RECEIPT_SETTINGS)).toEqual(ORDER);
    expect(Object.entries(DEFAULT_RECEIPT_SETTINGS).filter(([, on]) => !on).map(([k]) => k)).toEqual([
      'showEmail',
      'showAddress',
    ]);
  });

  it('overlays the given keys and keeps a further key in its copy', () => {
    const merged = mergeReceiptSettings({ showTax: false, extra: true });
    expect(merged.showTax).toBe(false);
    expect(merged.extra).toBe(true);
    expect(mergeReceiptSettings(null)).toEqual(DEFAULT_RECEIPT_SETTINGS);
    expect(mergeReceiptSettings(['x'])).toEqual(DEFAULT_RECEIPT_SETTINGS);
  });

  it('brands from the trimmed organisation texts with the fall-backs', () => {
    expect(buildReceiptDesignConfig({ name: '  ' }).branding).toEqual({
      companyName: 'Quorin Zelk',
      logoUrl: '/logo.png',
      tagline: DEFAULT_RECEIPT_TAGLINE,
      footerText: 'Thank you!',
    });
    const b = buildReceiptDesignConfig({
      name: ' Hill ',
      phone: 'top-level',
      email: ' a@b ',
      address: '',
      orgSettings: { tagline: ' Learn ', phone: ' 077 ', receiptFooter: ' Bye ' },
    }).branding;
    expect(b).toEqual({ companyName: 'Hill', logoUrl: '/logo.png', tagline: 'Learn', phone: '077', email: 'a@b', footerText: 'Bye' });
  });
});

describe('receipt lines', () => {
  const receipt = (over: Partial<ReceiptRecord> = {}): ReceiptRecord => ({ ...sampleReceipt(new Date(0)), ...over });

  it('draws the sample receipt with every default switch', () => {
    expect(text(receiptLines(receipt(), design(), () => 'DATE'))).toEqual([
      'Hill',
      DEFAULT_RECEIPT_TAGLINE,
      '077',
      '--',
      'Receipt: POS-2026-00042',
      'DATE',
      '2\u00d7 Espresso|$7.00',
      'Croissant|$2.25',
      '--',
      'Subtotal|$9.25',
      'Tax|$0.49',
      'Total|$9.74',
      'Payment: Cash',
      'Paid: |$10.00',
      'Change: |$0.26',
      'Thank you!',
    ]);
  });

  it('leaves out switched-off lines, a zero tax and a zero change', () => {
    const lines = text(
      receiptLines(
        receipt({ tax: 0, payment: { method: 'card', paidAmount: 9.74, changeAmount: 0 }, cashierName: 'Ann' }),
        design({ showCompanyName: false, showDate: false, showFooterMessage: false, showPaymentMethod: false }),
        () => 'DATE',
      ),
    );
    expect(lines).not.toContain('Hill');
    expect(lines).not.toContain('DATE');
    expect(lines.some((l) => l.startsWith('Tax'))).toBe(false);
    expect(lines.some((l) => l.startsWith('Change'))).toBe(false);
    expect(lines).toContain('Cashier: Ann');
    expect(lines).toContain('Total|$9.74');
  });

  it('prefixes quantities above one and draws the school fee with every switch off', () => {
    const allOff = Object.fromEntries(ORDER.map((k) => [k, false]));
    const lines = text(
      receiptLines(
        receipt({
          entries: [{ item: { id: 'a', name: 'Pen', price: 2.5 }, qty: 3 }],
          schoolFee: {
            studentName: 'Tariro',
            className: 'Form 1',
            termLabel: 'Term 1 2026',
            termFeesTotal: 1250,
            paidThisTerm: 500,
            remainingBalance: 750,
            percentPaid: 40,
          },
        }),
        design(allOff),
        () => 'DATE',
      ),
    );
    expect(lines).toEqual([
      '--',
      '3\u00d7 Pen|$7.50',
      '--',
      'Total|$9.74',
      'fee:Term fee statement — Term 1 2026|Tariro · Form 1|$500.00 / $1,250.00|$750.00',
    ]);
  });
});
