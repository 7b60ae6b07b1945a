// The organisation's finance settings as the money pages use them: the built-in defaults,
// the rules that sort payment types into school fees and the rest, and the new rows the
// cashier-register section adds.
import { text } from '@/lib/records/common';

export interface AccountCategory {
  id: string;
  name: string;
  slug: string;
  enabled: boolean;
  /** How the money of this category comes in: one of CATEGORY_METHODS. */
  method?: string;
}

/** The ways money comes in at the till, as the payments and the receipt name them. */
export const CATEGORY_METHODS: readonly { value: string; label: string }[] = [
  { value: 'cash', label: 'Cash' },
  { value: 'card', label: 'Card' },
  { value: 'bank_transfer', label: 'Bank transfer' },
  { value: 'check', label: 'Cheque' },
];

/**
 * How a category's money comes in: its own `method`, else what its slug or name says (a
 * category saved before categories had a method), else cash. Only cash is cash on hand.
 */
export function categoryMethod(category: Pick<AccountCategory, 'slug' | 'name' | 'method'>): string {
  if (CATEGORY_METHODS.some((m) => m.value === category.method)) return category.method as string;
  const words = `${text(category.slug)} ${text(category.name)}`.toLowerCase();
  if (/card|visa|mastercard/.test(words)) return 'card';
  if (/cheque|check/.test(words)) return 'check';
  if (/bank|transfer/.test(words)) return 'bank_transfer';
  return 'cash';
}

export interface PaymentType {
  id: string;
  name: string;
  enabled?: boolean;
}

export interface FinanceSettings {
  defaultCurrency?: string;
  reportingCurrency?: string;
  accountCategories?: AccountCategory[];
  paymentTypes?: PaymentType[];
  [key: string]: unknown;
}

const category = (id: string, name: string, method: string): AccountCategory => ({ id, name, slug: id, enabled: true, method });
const paymentType = (id: string, name: string): PaymentType => ({ id, name, enabled: true });

export const DEFAULT_ACCOUNT_CATEGORIES: readonly AccountCategory[] = [
  category('cash', 'Cash', 'cash'),
  category('bank', 'Bank', 'bank_transfer'),
  category('other', 'Other', 'cash'),
];

export const DEFAULT_PAYMENT_TYPES: readonly PaymentType[] = [
  paymentType('tuition-fees', 'Tuition Fees'),
  paymentType('transport', 'Transport'),
  paymentType('uniform-fee', 'Uniform Fee'),
  paymentType('general-sale', 'General Sale'),
  paymentType('supplies', 'Supplies'),
  paymentType('services', 'Services'),
  paymentType('misc', 'Miscellaneous'),
];

/** A fresh copy of the built-in settings (the native side answers the same ones). */
export function defaultFinanceSettings(): FinanceSettings {
  return {
    defaultCurrency: 'USD',
    accountCategories: DEFAULT_ACCOUNT_CATEGORIES.map((c) => ({ ...c })),
    paymentTypes: DEFAULT_PAYMENT_TYPES.map((t) => ({ ...t })),
  };
}

const SCHOOL_FEE_IDS = ['tuition-fees', 'transport', 'uniform-fee'];
// Whole words only: "School fees" and "Transportation" are not school-fee names.
const SCHOOL_FEE_WORDS = /(?:^|[^\p{L}\p{N}_])(?:tuition|transport|uniform|school\s*fee|enrolment|enrollment)(?![\p{L}\p{N}_])/iu;

type TypeLike = { id?: unknown; name?: unknown };

export function isSchoolFeeType(type: TypeLike): boolean {
  if (SCHOOL_FEE_IDS.includes(text(type.id))) return true;
  return SCHOOL_FEE_WORDS.test(text(type.name));
}

/** Which school payments reduce a student's term fee balance: transport and uniform never do. */
export function countsTowardTermFees(type: TypeLike): boolean {
  const id = text(type.id).toLowerCase();
  const name = text(type.name).toLowerCase();
  if (id === 'transport' || id === 'uniform-fee' || name.includes('transport') || name.includes('uniform')) return false;
  return id === 'tuition-fees' || name.includes('tuition') || isSchoolFeeType(type);
}

export function splitPaymentTypes(types: readonly PaymentType[]): { school: PaymentType[]; general: PaymentType[] } {
  const enabled = types.filter((t) => t.enabled === true);
  let school = enabled.filter((t) => isSchoolFeeType(t));
  let general = enabled.filter((t) => !isSchoolFeeType(t));
  if (school.length === 0) school = DEFAULT_PAYMENT_TYPES.filter((t) => isSchoolFeeType(t)).map((t) => ({ ...t }));
  if (general.length === 0) general = DEFAULT_PAYMENT_TYPES.filter((t) => !isSchoolFeeType(t)).map((t) => ({ ...t }));
  return { school, general };
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

function idSuffix(now: number, random: () => number): string {
  let tail = '';
  for (let i = 0; i < 5; i += 1) tail += BASE36[Math.floor(random() * 36) % 36];
  return `${now.toString(36)}_${tail}`;
}

/** The slug of a category name: trimmed, lower case, each run of white space one "_". */
export function categorySlug(name: string): string {
  return name.trim().toLowerCase().replace(/\s+/g, '_');
}

/** A new account category from the typed name (its method as the name says); null when nothing but blanks was typed. */
export function newAccountCategory(name: string, now = Date.now(), random = Math.random): AccountCategory | null {
  const trimmed = name.trim();
  if (trimmed === '') return null;
  const slug = categorySlug(trimmed);
  return { id: `cat_${idSuffix(now, random)}`, name: trimmed, slug, enabled: true, method: categoryMethod({ slug, name: trimmed }) };
}

export function newPaymentType(name: string, now = Date.now(), random = Math.random): PaymentType | null {
  const trimmed = name.trim();
  if (trimmed === '') return null;
  return { id: `fee_${idSuffix(now, random)}`, name: trimmed, enabled: true };
}

/** The settings an answer carries, else the built-in ones. */
export function settingsFromAnswer(answer: { success?: boolean; data?: unknown } | null | undefined): FinanceSettings {
  if (answer?.success && answer.data && typeof answer.data === 'object') return answer.data as FinanceSettings;
  return defaultFinanceSettings();
}
