// The administration page's Settings and Local users tabs: the organisation
// settings form with the patches each card saves, and the rows of the accounts,
// member documents and organisations kept on this device.
import { memberDisplayName } from '@/lib/page-utils';
import { DEFAULT_RECEIPT_TAGLINE } from '@/lib/receipt-design';
import { doc, optionalText, type Doc } from '@/lib/records/common';


export const TIMEZONES: readonly { value: string; label: string }[] = [
  { value: 'Africa/Harare', label: 'Harare (CAT)' },
  { value: 'Africa/Johannesburg', label: 'Johannesburg (SAST)' },
  { value: 'Africa/Lagos', label: 'Lagos (WAT)' },
  { value: 'Africa/Nairobi', label: 'Nairobi (EAT)' },
  { value: 'UTC', label: 'UTC' },
  { value: 'Europe/London', label: 'London (GMT/BST)' },
  { value: 'America/New_York', label: 'New York (ET)' },
  { value: 'Asia/Dubai', label: 'Dubai (GST)' },
];

export const DATE_FORMATS: readonly { value: string; label: string }[] = [
  { value: 'mdy', label: 'MM/DD/YYYY' },
  { value: 'dmy', label: 'DD/MM/YYYY' },
  { value: 'ymd', label: 'YYYY-MM-DD' },
];

export const CURRENCIES: readonly string[] = ['USD', 'ZWL', 'ZAR', 'EUR', 'GBP'];

// The receipt's default tagline, offered by the settings form.
export { DEFAULT_RECEIPT_TAGLINE };
export const DEFAULT_PRIMARY_COLOR = '#0AA775';

export interface SettingsForm {
  timezone: string;
  dateFormat: string;
  currency: string;
  emailNotifications: boolean;
  smsNotifications: boolean;
  pushNotifications: boolean;
  lowStockAlerts: boolean;
  receiptPhone: string;
  receiptTagline: string;
  receiptFooter: string;
  darkMode: boolean;
  primaryColor: string;
}

export const DEFAULT_SETTINGS: Readonly<SettingsForm> = {
  timezone: 'Africa/Harare',
  dateFormat: 'dmy',
  currency: 'USD',
  emailNotifications: true,
  smsNotifications: false,
  pushNotifications: true,
  lowStockAlerts: true,
  receiptPhone: '',
  receiptTagline: DEFAULT_RECEIPT_TAGLINE,
  receiptFooter: '',
  darkMode: false,
  primaryColor: DEFAULT_PRIMARY_COLOR,
};

const filled = (v: unknown) => (typeof v === 'string' && v !== '' ? v : undefined);

/**
 * The form from the organisation document and the finance settings answer; a
 * part that did not load (null) keeps its defaults.
 */
export function settingsFormFrom(org: unknown | null, financeAnswer: unknown | null): SettingsForm {
  const o = doc(org);
  const s = doc(o.orgSettings);
  const n = doc(o.notificationSettings);
  const t = doc(o.themeSettings);
  const answer = doc(financeAnswer);
  const finance = answer.success === true ? doc(answer.data) : {};
  const d = DEFAULT_SETTINGS;
  return {
    timezone: filled(s.timezone) ?? d.timezone,
    dateFormat: filled(s.dateFormat) ?? d.dateFormat,
    currency: filled(finance.defaultCurrency) ?? d.currency,
    emailNotifications: n.email !== false,
    smsNotifications: n.sms === true,
    pushNotifications: n.push !== false,
    lowStockAlerts: s.lowStockAlerts !== false,
    receiptPhone: optionalText(s.phone) ?? '',
    receiptTagline: filled(s.tagline) ?? d.receiptTagline,
    receiptFooter: optionalText(s.receiptFooter) ?? '',
    darkMode: t.darkMode === true,
    primaryColor: filled(t.primaryColor) ?? d.primaryColor,
  };
}

/** The stored `orgSettings` of an organisation document read just before a save. */
export const storedOrgSettings = (org: unknown): Doc => ({ ...doc(doc(org).orgSettings) });

export function generalPatch(stored: Doc, form: SettingsForm): Doc {
  return { orgSettings: { ...stored, timezone: form.timezone, dateFormat: form.dateFormat } };
}

export function operationsPatch(stored: Doc, form: SettingsForm): Doc {
  return {
    orgSettings: {
      ...stored,
      timezone: form.timezone,
      dateFormat: form.dateFormat,
      lowStockAlerts: form.lowStockAlerts,
      receiptFooter: form.receiptFooter,
      phone: form.receiptPhone,
      tagline: form.receiptTagline,
    },
  };
}

export const notificationsPatch = (form: SettingsForm): Doc => ({
  notificationSettings: { email: form.emailNotifications, sms: form.smsNotifications, push: form.pushNotifications },
});

export const themePatch = (form: SettingsForm): Doc => ({
  themeSettings: { darkMode: form.darkMode, primaryColor: form.primaryColor },
});

/** The finance settings with only the default currency changed. */
export const withCurrency = (finance: unknown, currency: string): Doc => ({ ...doc(finance), defaultCurrency: currency });

// ---- accounts, member documents and organisations of this device -------------------------

export interface LocalUserRow {
  id: string;
  email: string;
  name: string;
  role?: string;
  companyId?: string;
  companyName?: string;
  signIn: boolean;
  database: boolean;
}

export interface LocalCompanyRow {
  id: string;
  name: string;
  ownerId?: string;
  memberCount: number;
}

function oidText(v: unknown): string | undefined {
  if (typeof v === 'string') return v;
  const oid = doc(v).$oid;
  return typeof oid === 'string' ? oid : undefined;
}

const byName = <T extends { name: string }>(a: T, b: T) => a.name.localeCompare(b.name);

export function buildLocalRows(
  accounts: readonly unknown[],
  memberDocs: readonly unknown[],
  orgDocs: readonly unknown[],
): { users: LocalUserRow[]; companies: LocalCompanyRow[] } {
  const users = new Map<string, LocalUserRow>();
  for (const a of accounts) {
    const r = doc(a);
    const id = filled(r.id);
    if (!id) continue;
    users.set(id, {
      id,
      email: optionalText(r.email) ?? '',
      name: memberDisplayName(r),
      companyId: optionalText(r.companyId),
      signIn: true,
      database: false,
    });
  }
  for (const d of memberDocs) {
    const record = doc(d);
    const id = filled(record.id) ?? filled(record.clerkId);
    if (!id) continue;
    const row = users.get(id);
    users.set(id, {
      id,
      email: filled(record.email) ?? row?.email ?? '',
      name: memberDisplayName(record),
      role: optionalText(record.role),
      companyId: oidText(record.orgId) ?? row?.companyId,
      companyName: optionalText(doc(record.metadata).companyName),
      signIn: row?.signIn ?? false,
      database: true,
    });
  }
  const companies: LocalCompanyRow[] = [];
  for (const o of orgDocs) {
    const record = doc(o);
    const id = oidText(record._id);
    if (id === undefined) continue;
    const name = 'name' in record ? (filled(record.name) ?? 'Unnamed company') : 'Company';
    companies.push({ id, name, ownerId: optionalText(record.ownerId), memberCount: 0 });
  }
  const userRows = [...users.values()];
  for (const u of userRows) {
    const company = companies.find((c) => c.id === u.companyId);
    if (!u.companyName && company) u.companyName = company.name;
  }
  for (const c of companies) c.memberCount = userRows.filter((u) => u.companyId === c.id).length;
  return { users: userRows.sort(byName), companies: companies.sort(byName) };
}
