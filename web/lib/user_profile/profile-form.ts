// The profile editor's form, filled from the session user, the account record
// and the stored profile, each later source winning for the values it has.
import type { Doc } from '@/lib/records/common';

export interface ProfileForm {
  id: string;
  email: string;
  firstName: string;
  lastName: string;
  username: string;
  phone: string;
  imageUrl: string;
  role: string;
  companyId: string;
  companyName: string;
}

export const PROFILE_FIELDS: readonly (keyof ProfileForm)[] = [
  'id',
  'email',
  'firstName',
  'lastName',
  'username',
  'phone',
  'imageUrl',
  'role',
  'companyId',
  'companyName',
];

export const emptyProfileForm = (): ProfileForm => ({
  id: '',
  email: '',
  firstName: '',
  lastName: '',
  username: '',
  phone: '',
  imageUrl: '',
  role: '',
  companyId: '',
  companyName: '',
});

const rec = (v: unknown): Doc => (v && typeof v === 'object' ? (v as Doc) : {});

/** The first string that is not blank, trimmed. */
function firstNonBlank(...values: unknown[]): string | undefined {
  for (const v of values) if (typeof v === 'string' && v.trim() !== '') return v.trim();
  return undefined;
}

/** Lays the values of a source over the form, where the source has text. */
export function overlay(form: ProfileForm, source: Partial<Record<keyof ProfileForm, unknown>>): ProfileForm {
  const next = { ...form };
  for (const key of PROFILE_FIELDS) {
    const v = source[key];
    if (v === null || v === undefined) continue;
    const text = String(v);
    if (text.trim() !== '') next[key] = text;
  }
  return next;
}

export function fromSessionUser(user: unknown): Partial<Record<keyof ProfileForm, unknown>> {
  const u = rec(user);
  const meta = rec(u.publicMetadata);
  const emails = Array.isArray(u.emailAddresses) ? u.emailAddresses : [];
  return {
    id: u.id,
    email: firstNonBlank(u.email, rec(u.primaryEmailAddress).emailAddress, rec(emails[0]).emailAddress),
    firstName: firstNonBlank(u.firstName, meta.firstName),
    lastName: firstNonBlank(u.lastName, meta.lastName),
    username: firstNonBlank(u.username, meta.username),
    imageUrl: firstNonBlank(u.imageUrl, meta.imageUrl),
    phone: meta.phone,
    role: meta.role,
    companyId: meta.companyId,
    companyName: meta.companyName,
  };
}

export function fromAccount(account: unknown): Partial<Record<keyof ProfileForm, unknown>> {
  const a = rec(account);
  const meta = rec(a.metadata);
  return {
    id: a.id,
    email: a.email,
    firstName: a.firstName ?? meta.firstName,
    lastName: a.lastName ?? meta.lastName,
    username: a.username ?? meta.username,
    phone: meta.phone,
    imageUrl: meta.imageUrl,
    role: meta.role,
    companyName: meta.companyName,
    companyId: a.companyId ?? meta.companyId,
  };
}

export function fromProfile(profile: unknown): Partial<Record<keyof ProfileForm, unknown>> {
  const p = rec(profile);
  const out: Partial<Record<keyof ProfileForm, unknown>> = {};
  for (const key of PROFILE_FIELDS) out[key] = p[key];
  return out;
}

export function buildProfileForm(sessionUser: unknown, account: unknown, profile: unknown): ProfileForm {
  let form = emptyProfileForm();
  form = overlay(form, fromSessionUser(sessionUser));
  form = overlay(form, fromAccount(account));
  form = overlay(form, fromProfile(profile));
  return form;
}

/** The form after a save: every key of the answer's data. */
export function mergeSaved(form: ProfileForm, data: unknown): ProfileForm {
  const next = { ...form };
  for (const [key, value] of Object.entries(rec(data))) {
    if ((PROFILE_FIELDS as readonly string[]).includes(key)) {
      (next as Record<string, string>)[key] = value === null || value === undefined ? '' : String(value);
    }
  }
  return next;
}
