// The page side of the session: the native side keeps the session itself;
// the pages keep a small mirror of the signed-in account and announce every
// change with the window event "offline-auth-changed".
import {
  authGetCurrentUser,
  authListCompanies,
  authListPublicProfiles,
  authLogin,
  authLogout,
  authRegisterJoin,
  authRegisterOwner,
  type JoinFields,
  type LoginAnswer,
  type RegisterFields,
  type SessionUser,
} from '@/lib/api/auth';

export const AUTH_CHANGED_EVENT = 'offline-auth-changed';
const USER_KEY = 'offline_user';
const COOKIE_TAIL = 'path=/; max-age=86400; samesite=lax';

/** The account record the page keeps; it never holds a password hash. */
export interface OfflineUserRecord {
  id: string;
  username: string | null;
  email: string;
  passwordHash: '';
  firstName: string | null;
  lastName: string | null;
  companyId: string | null;
  metadata: Record<string, unknown>;
  createdAt: string;
}

export function toOfflineUser(user: LoginAnswer['user']): OfflineUserRecord {
  return {
    id: user.id,
    username: user.username ?? null,
    email: user.email,
    passwordHash: '',
    firstName: user.firstName ?? null,
    lastName: user.lastName ?? null,
    companyId: user.companyId ?? null,
    metadata: user.metadata && typeof user.metadata === 'object' ? user.metadata : {},
    createdAt: typeof user.createdAt === 'string' ? user.createdAt : '',
  };
}

export interface OfflineProfileCookie {
  id: string;
  email: string;
  firstName: string | null;
  lastName: string | null;
  username: unknown;
  phone: unknown;
  role: unknown;
  companyId: unknown;
  companyName: unknown;
  companyOwnerId: unknown;
  allowedModules: unknown;
  onCompleteSetup: unknown;
  imageUrl: unknown;
}

export function profileCookieOf(record: OfflineUserRecord): OfflineProfileCookie {
  const m = record.metadata;
  return {
    id: record.id,
    email: record.email,
    firstName: record.firstName,
    lastName: record.lastName,
    username: record.username ?? m.username,
    phone: m.phone,
    role: m.role,
    companyId: record.companyId ?? m.companyId,
    companyName: m.companyName,
    companyOwnerId: m.companyOwnerId,
    allowedModules: m.allowedModules,
    onCompleteSetup: m.onCompleteSetup,
    imageUrl: m.imageUrl,
  };
}

function setCookie(text: string) {
  try {
    document.cookie = text;
  } catch {
    // a document that keeps no cookies keeps no mirror
  }
}

export function saveOfflineClientSession(record: OfflineUserRecord): void {
  try {
    window.sessionStorage.setItem(USER_KEY, JSON.stringify(record));
  } catch {
    // the mirror is a convenience; a refused write changes nothing else
  }
  setCookie(`offline_session=1; ${COOKIE_TAIL}`);
  setCookie(`offline_profile=${encodeURIComponent(JSON.stringify(profileCookieOf(record)))}; ${COOKIE_TAIL}`);
}

export function notifyOfflineAuthChanged(): void {
  window.dispatchEvent(new Event(AUTH_CHANGED_EVENT));
}

export function setOfflineClientSession(record: OfflineUserRecord): void {
  saveOfflineClientSession(record);
  notifyOfflineAuthChanged();
}

export function clearOfflineClientSession(): void {
  try {
    window.sessionStorage.removeItem(USER_KEY);
  } catch {
    // nothing to clear
  }
  setCookie('offline_profile=; path=/; max-age=0');
  setCookie('offline_session=; path=/; max-age=0; samesite=lax');
}

const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

/** Any failure value as an Error with the text a form can show. */
export function toAppError(value: unknown, fallback: string): Error {
  if (nonBlank(value)) return new Error(value);
  if (value instanceof Error) return value.message ? value : new Error(fallback);
  if (value && typeof value === 'object') {
    const { message, error } = value as { message?: unknown; error?: unknown };
    if (nonBlank(message)) return new Error(message);
    if (nonBlank(error)) return new Error(error);
  }
  if (value !== null && value !== undefined && typeof value !== 'string') {
    try {
      const text = JSON.stringify(value);
      if (text !== undefined) return new Error(text);
    } catch {
      // fall back below
    }
  }
  return new Error(fallback);
}

export const listPublicProfiles = () => authListPublicProfiles();
export const listCompanies = () => authListCompanies();

/** The signed-in account's record, or null for any failure. */
export async function signIn(identifier: string, password: string): Promise<OfflineUserRecord | null> {
  try {
    const answer = await authLogin(identifier, password);
    return answer && answer.user ? toOfflineUser(answer.user) : null;
  } catch {
    return null;
  }
}

export async function currentAccount(): Promise<OfflineUserRecord | null> {
  const answer = await authGetCurrentUser();
  return answer && answer.user ? toOfflineUser(answer.user) : null;
}

export async function currentSessionUser(): Promise<SessionUser | null> {
  const answer = await authGetCurrentUser();
  return answer && answer.sessionUser ? answer.sessionUser : null;
}

/** Ends the native session, then the page's mirror; a refused sign-out leaves both. */
export async function signOut(): Promise<void> {
  await authLogout();
  clearOfflineClientSession();
  notifyOfflineAuthChanged();
}

async function register(run: () => Promise<LoginAnswer>): Promise<OfflineUserRecord> {
  let answer: LoginAnswer;
  try {
    answer = await run();
  } catch (e) {
    throw toAppError(e, 'Registration failed');
  }
  if (!answer || !answer.user) throw new Error('Registration failed');
  return toOfflineUser(answer.user);
}

export const registerOwner = (fields: RegisterFields) => register(() => authRegisterOwner(fields));
export const registerMember = (fields: JoinFields) => register(() => authRegisterJoin(fields));
