// What the administration page shows of the panel record: the company form,
// join requests, member cards and the department-access selection.
import { doc, type Doc } from '@/lib/records/common';
import { formatDateFields } from '@/lib/page-utils';

/** A text that is not empty; anything else reads as absent. */
const filled = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

export type AdminTab = 'company' | 'requests' | 'members' | 'settings' | 'backup' | 'database' | 'receipt' | 'local-users' | 'developer';

/** The tab a `tab` query value opens; null for values that change nothing. */
export function tabFromQuery(value: string | null | undefined): AdminTab | null {
  if (value === 'settings') return 'settings';
  if (value === 'backup') return 'backup';
  if (value === 'database') return 'database';
  if (value === 'receipt') return 'receipt';
  if (value === 'local-users') return 'local-users';
  return null;
}

export interface CompanyForm {
  name: string;
  taxId: string;
  email: string;
  address: string;
  logoUrl: string;
}

export function companyFormFrom(org: unknown): CompanyForm {
  const o = doc(org);
  const field = (k: string) => (typeof o[k] === 'string' ? (o[k] as string) : '');
  return { name: field('name'), taxId: field('taxId'), email: field('email'), address: field('address'), logoUrl: field('logoUrl') };
}

/** The profile patch: the four texts, and the logo only when there is one. */
export function companyPatch(form: CompanyForm): Doc {
  const patch: Doc = { name: form.name, email: form.email, address: form.address, taxId: form.taxId };
  if (form.logoUrl !== '') patch.logoUrl = form.logoUrl;
  return patch;
}

export const pendingCount = (requests: readonly unknown[]) => requests.filter((r) => doc(r).status === 'pending').length;

export function requestInitial(request: unknown): string {
  const name = filled(doc(request).userName);
  const first = name ? Array.from(name)[0] : undefined;
  return first ? first.toUpperCase() : 'U';
}

export type ChipColor = 'default' | 'warning' | 'success' | 'error' | 'info';

export function requestStatusColor(status: unknown): ChipColor {
  if (status === 'pending') return 'warning';
  if (status === 'approved') return 'success';
  if (status === 'rejected') return 'error';
  return 'default';
}

/** A request time in the en-US style: "Mar 5, 2026, 09:30 AM". */
export function requestDate(value: unknown): string {
  if (value === undefined || value === null || value === '') return '';
  const d = new Date(typeof value === 'number' ? value : String(value));
  if (Number.isNaN(d.getTime())) return String(value);
  return formatDateFields(d, { year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
}

export function memberEmail(member: unknown): string {
  const m = doc(member);
  const list = Array.isArray(m.emailAddresses) ? m.emailAddresses : [];
  return filled(doc(list[0]).emailAddress) ?? filled(m.email) ?? 'No email';
}

export function memberRole(member: unknown): string {
  const m = doc(member);
  return filled(m.role) ?? filled(doc(m.public_metadata).role) ?? 'user';
}

export function roleColor(role: string): ChipColor {
  if (role === 'owner') return 'error';
  if (role === 'admin') return 'warning';
  if (role === 'manager') return 'info';
  return 'default';
}

export function memberDepartment(member: unknown): string | undefined {
  return filled(doc(doc(member).public_metadata).dep);
}

/** The id a module edit names: `id`, else `clerkId`. */
export function memberUserId(member: unknown): string {
  const m = doc(member);
  return filled(m.id) ?? filled(m.clerkId) ?? '';
}

/** Whether the owner may change this member's departments: not on the owner's own card. */
export function canManageAccess(member: unknown, ownerId: string): boolean {
  if (memberRole(member) === 'owner') return false;
  return ownerId === '' || memberUserId(member) !== ownerId;
}

const textList = (v: unknown): string[] | undefined =>
  Array.isArray(v) ? v.filter((m): m is string => typeof m === 'string') : undefined;

/** The departments the access dialog starts from. */
export function initialModules(member: unknown): string[] {
  const m = doc(member);
  return textList(doc(m.public_metadata).allowedModules) ?? textList(doc(m.publicMetadata).allowedModules) ?? [];
}

/** Checking appends the key, unchecking removes it; the order is the order of checking. */
export function toggleModule(selection: readonly string[], key: string, checked: boolean): string[] {
  if (checked) return selection.includes(key) ? [...selection] : [...selection, key];
  return selection.filter((k) => k !== key);
}
