import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  AUTH_CHANGED_EVENT,
  clearOfflineClientSession,
  currentAccount,
  currentSessionUser,
  registerMember,
  registerOwner,
  setOfflineClientSession,
  signIn,
  signOut,
  toAppError,
  toOfflineUser,
} from './auth';

// A window with the parts the mirror touches, and a bridge scripted per test.
let session: Map<string, string>;
let cookies: string[];
let events: string[];
let calls: string[];
let answer: (name: string) => Promise<unknown>;

const user = { id: 'offline_1_abc', username: 'ada', email: 'ada@school.test', firstName: 'Ada', lastName: null, companyId: 'c1' };
const sessionUser = { id: 'offline_1_abc', fullName: 'Ada', publicMetadata: { role: 'owner' } };

beforeEach(() => {
  session = new Map();
  cookies = [];
  events = [];
  calls = [];
  answer = async () => null;
  (globalThis as Record<string, unknown>).window = {
    sessionStorage: {
      setItem: (k: string, v: string) => session.set(k, v),
      removeItem: (k: string) => session.delete(k),
    },
    dispatchEvent: (e: Event) => {
      events.push(e.type);
      return true;
    },
    __ZELK_BRIDGE__: {
      invoke: (name: string) => {
        calls.push(name);
        return answer(name);
      },
    },
  };
  (globalThis as Record<string, unknown>).document = {
    set cookie(text: string) {
      cookies.push(text);
    },
  };
});

afterEach(() => {
  delete (globalThis as Record<string, unknown>).window;
  delete (globalThis as Record<string, unknown>).document;
});

describe('the page-side mirror', () => {
  it('keeps the account record without a password hash, and two day-long cookies', () => {
    const record = toOfflineUser({ ...user, metadata: { role: 'owner', phone: '555', companyName: 'Hill' } });
    expect(record).toEqual({
      id: 'offline_1_abc',
      username: 'ada',
      email: 'ada@school.test',
      passwordHash: '',
      firstName: 'Ada',
      lastName: null,
      companyId: 'c1',
      metadata: { role: 'owner', phone: '555', companyName: 'Hill' },
      createdAt: '',
    });
    setOfflineClientSession(record);
    expect(JSON.parse(session.get('offline_user')!)).toEqual(record);
    expect(cookies[0]).toBe('offline_session=1; path=/; max-age=86400; samesite=lax');
    const [pair, ...attributes] = cookies[1].split('; ');
    expect(attributes).toEqual(['path=/', 'max-age=86400', 'samesite=lax']);
    expect(JSON.parse(decodeURIComponent(pair.slice('offline_profile='.length)))).toEqual({
      id: 'offline_1_abc',
      email: 'ada@school.test',
      firstName: 'Ada',
      lastName: null,
      username: 'ada',
      phone: '555',
      role: 'owner',
      companyId: 'c1',
      companyName: 'Hill',
    });
    expect(events).toEqual([AUTH_CHANGED_EVENT]);
  });

  it('is wiped with both cookies expired', () => {
    session.set('offline_user', '{}');
    clearOfflineClientSession();
    expect(session.has('offline_user')).toBe(false);
    expect(cookies).toEqual(['offline_profile=; path=/; max-age=0', 'offline_session=; path=/; max-age=0; samesite=lax']);
  });

  it('ignores a storage that refuses writes', () => {
    (window as unknown as { sessionStorage: unknown }).sessionStorage = {
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    };
    expect(() => setOfflineClientSession(toOfflineUser(user))).not.toThrow();
    expect(cookies).toHaveLength(2);
  });
});

describe('toAppError', () => {
  it.each([
    ['a text', 'User already exists', 'User already exists'],
    ['a blank text', '   ', 'Registration failed'],
    ['an error', new Error('boom'), 'boom'],
    ['an error without a message', new Error(''), 'Registration failed'],
    ['an object with a message', { message: 'Company name is required' }, 'Company name is required'],
    ['an object with an error', { message: ' ', error: 'Nope' }, 'Nope'],
    ['another object', { code: 3 }, '{"code":3}'],
    ['a number', 42, '42'],
    ['nothing', undefined, 'Registration failed'],
    ['null', null, 'Registration failed'],
  ])('turns %s into its text', (_label, value, text) => {
    expect(toAppError(value, 'Registration failed').message).toBe(text);
  });
});

describe('the auth library', () => {
  it('signs in to the account record, and to null for any failure', async () => {
    answer = async () => ({ user, sessionUser });
    expect((await signIn('ada', 'pw'))?.id).toBe('offline_1_abc');
    answer = () => Promise.reject('Invalid email/username or password');
    expect(await signIn('ada', 'bad')).toBeNull();
    answer = async () => null;
    expect(await signIn('ada', 'pw')).toBeNull();
  });

  it('asks the current user for the account and for the session user', async () => {
    answer = async () => ({ user, sessionUser });
    expect((await currentAccount())?.email).toBe('ada@school.test');
    expect(await currentSessionUser()).toEqual(sessionUser);
    answer = async () => null;
    expect(await currentAccount()).toBeNull();
    expect(await currentSessionUser()).toBeNull();
    expect(calls).toEqual(Array(4).fill('auth_get_current_user'));
  });

  it('signs out, then clears the mirror and announces it', async () => {
    await signOut();
    expect(calls).toEqual(['auth_logout']);
    expect(cookies.map((c) => c.split('=')[0])).toEqual(['offline_profile', 'offline_session']);
    expect(events).toEqual([AUTH_CHANGED_EVENT]);
  });

  it('keeps the mirror when the sign-out is refused', async () => {
    answer = () => Promise.reject('cannot remove session.json');
    await expect(signOut()).rejects.toBe('cannot remove session.json');
    expect(cookies).toEqual([]);
    expect(events).toEqual([]);
  });

  it('registers an owner or a member, and throws the native text on failure', async () => {
    const fields = { email: 'a@b.c', password: 'pw', companyName: 'Hill' };
    answer = async () => ({ user, sessionUser });
    expect((await registerOwner(fields)).id).toBe('offline_1_abc');
    expect((await registerMember({ ...fields, companyId: 'c1', ownerId: 'o1' })).id).toBe('offline_1_abc');
    expect(calls).toEqual(['auth_register_owner', 'auth_register_join']);
    answer = () => Promise.reject('User already exists');
    await expect(registerOwner(fields)).rejects.toThrow('User already exists');
    answer = () => Promise.reject('');
    await expect(registerOwner(fields)).rejects.toThrow('Registration failed');
  });
});
