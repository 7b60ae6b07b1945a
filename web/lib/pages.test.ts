import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { PublicProfile } from '@/lib/api/auth';
import { accountEmail, accountInitials, accountName } from './account';
import { newPasswordError, orderProfiles, profileBadge, profileRowDetail, profileTileDetail } from './auth-form';
import { syncAfterReconnect, syncAtStart } from './auto-sync';
import { audienceLabel, dateDisplay, publishedAnnouncements } from './notifications';
import { buildProfileForm, emptyProfileForm, mergeSaved } from './user_profile/profile-form';

describe('the account menu', () => {
  it.each([
    ['Ada', '', 'AD'],
    ['ada lovelace byron', '', 'AL'],
    ['  Grace   Hopper ', 'g@x.y', 'GH'],
    ['', 'zed@school.test', 'Z'],
    [null, '', 'U'],
    ['é', '', 'É'],
  ])('initials of %j with %j are %s', (name, email, initials) => {
    expect(accountInitials(name, email)).toBe(initials);
  });

  it('names the user by full name, else user name, else "User"', () => {
    expect(accountName({ id: 'u', fullName: 'Ada L' })).toBe('Ada L');
    expect(accountName({ id: 'u', fullName: '', username: 'ada' })).toBe('ada');
    expect(accountName(null)).toBe('User');
    expect(accountEmail({ id: 'u', emailAddresses: [{ emailAddress: 'a@b.c' }] })).toBe('a@b.c');
    expect(accountEmail({ id: 'u' })).toBe('');
  });
});

describe('a new password', () => {
  it('needs at least 8 characters, counted as characters', () => {
    const cases: [string, boolean][] = [
      ['', false],
      ['1234567', false],
      ['12345678', true],
      ['ééééééé', false], // 14 bytes, 7 characters
      ['éééééééé', true],
    ];
    for (const [password, fine] of cases)
      expect(newPasswordError(password), password).toBe(fine ? null : 'Password must be at least 8 characters');
  });
});

describe('the sign-in profiles', () => {
  const p = (id: string, displayName: string, extra: Partial<PublicProfile> = {}): PublicProfile => ({
    id,
    displayName,
    email: `${id}@school.test`,
    initials: displayName.slice(0, 2).toUpperCase(),
    loginIdentifier: id,
    ...extra,
  });

  it('come most recent first, then by display name', () => {
    const list = [p('a', 'Zoe'), p('b', 'Bea'), p('c', 'Al'), p('d', 'Cy')];
    expect(orderProfiles(list, ['d', 'a']).map((x) => x.id)).toEqual(['d', 'a', 'c', 'b']);
    expect(orderProfiles(list, []).map((x) => x.displayName)).toEqual(['Al', 'Bea', 'Cy', 'Zoe']);
  });

  it.each([
    ['the session account', 'a', 'a', ['a'], 'Last active'],
    ['the first recent account when another is signed in', 'b', 'a', ['b', 'a'], 'Recent'],
    ['the first recent account without a session', 'b', null, ['b'], 'Recent'],
    ['a later recent account', 'c', null, ['b', 'c'], null],
  ])('badge %s', (_label, id, current, recent, badge) => {
    expect(profileBadge(id, current, recent)).toBe(badge);
  });

  it('describe a profile by company, user name or e-mail', () => {
    expect(profileRowDetail(p('a', 'A', { companyName: 'Hill', username: 'a1' }))).toBe('Hill');
    expect(profileRowDetail(p('a', 'A', { username: 'a1' }))).toBe('a1');
    expect(profileRowDetail(p('a', 'A'))).toBe('a@school.test');
    expect(profileTileDetail(p('a', 'A', { username: 'a1' }))).toBe('@a1');
    expect(profileTileDetail(p('a', 'A'))).toBe('a@school.test');
  });
});

describe('the profile form', () => {
  it('lays the stored profile over the account over the session user, where each has text', () => {
    const session = {
      id: 'u1',
      emailAddresses: [{ emailAddress: ' ada@school.test ' }],
      firstName: ' ',
      publicMetadata: { firstName: 'Ada', role: 'owner', companyId: 'c1', companyName: 'Hill', phone: '1' },
    };
    const account = { id: 'u1', email: 'ada@school.test', firstName: null, lastName: 'L', metadata: { phone: '2', username: 'ada' } };
    const profile = { id: 'u1', email: 'ada@school.test', firstName: 'Ada', lastName: '', phone: null, companyName: 'Hill School' };
    expect(buildProfileForm(session, account, profile)).toEqual({
      ...emptyProfileForm(),
      id: 'u1',
      email: 'ada@school.test',
      firstName: 'Ada',
      lastName: 'L',
      username: 'ada',
      phone: '2',
      role: 'owner',
      companyId: 'c1',
      companyName: 'Hill School',
    });
  });

  it('fills from the session user alone when the other sources are missing', () => {
    const form = buildProfileForm({ id: 'u1', username: 'ada', publicMetadata: { role: 'user' } }, null, undefined);
    expect(form).toMatchObject({ id: 'u1', username: 'ada', role: 'user', companyName: '' });
  });

  it('takes every field of a saved answer, an empty phone included', () => {
    const form = { ...emptyProfileForm(), id: 'u1', phone: '555', firstName: 'Ada' };
    expect(mergeSaved(form, { phone: '', firstName: 'Adah', other: 'x' })).toEqual({ ...form, phone: '', firstName: 'Adah' });
  });
});

describe('the notifications list', () => {
  const records = [
    { _id: '1', title: 'Draft', status: 'draft', createdAt: '2024-05-01T08:00:00.000Z' },
    { _id: '2', title: 'Sent', status: 'sent', sentAt: '2024-04-02T09:30:00.000Z', updatedAt: '2024-06-01T00:00:00.000Z' },
    { _id: '3', title: 'Old', status: 'published', createdAt: '2024-04-03T10:00:00.000Z' },
    { _id: '4', title: 'Undated', status: 'published' },
  ];

  it('keeps published and sent announcements, newest shown date first, undated last', () => {
    expect(publishedAnnouncements(records).map((r) => r._id)).toEqual(['3', '2', '4']);
  });

  it('shows the date to the minute, and nothing without one', () => {
    expect(dateDisplay(records[1])).toBe('2024-04-02 09:30');
    expect(dateDisplay(records[3])).toBe('');
  });

  it.each([
    ['all', 'All'],
    ['parents', 'Parents'],
    ['class students', 'Class Students'],
    [undefined, ''],
  ])('labels the audience %j as %j', (audience, label) => {
    expect(audienceLabel(audience)).toBe(label);
  });
});

describe('the automatic synchronisation', () => {
  let calls: string[];
  let settings: unknown;
  let syncAnswer: () => Promise<unknown>;

  beforeEach(() => {
    calls = [];
    settings = { success: true, data: { mode: 'hybrid', syncOnStartup: true, autoSync: true } };
    syncAnswer = async () => ({ success: true, data: {} });
    (globalThis as { window?: unknown }).window = {
      __ZELK_BRIDGE__: {
        invoke: (name: string) => {
          calls.push(name);
          if (name === 'database_get_settings_cmd') return Promise.resolve(settings);
          if (name === 'database_sync_now_cmd') return syncAnswer();
          return Promise.resolve({ success: true });
        },
      },
    };
  });

  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
  });

  const withSettings = (data: unknown) => (settings = { success: true, data });

  it.each([
    ['hybrid, on start-up and automatic, online', { mode: 'hybrid', syncOnStartup: true, autoSync: true }, true, true],
    ['offline', { mode: 'hybrid', syncOnStartup: true, autoSync: true }, false, false],
    ['local mode', { mode: 'local', syncOnStartup: true, autoSync: true }, true, false],
    ['server mode', { mode: 'mongodb', syncOnStartup: true, autoSync: true }, true, false],
    ['not on start-up', { mode: 'hybrid', syncOnStartup: false, autoSync: true }, true, false],
    ['not automatic', { mode: 'hybrid', syncOnStartup: true, autoSync: false }, true, false],
  ])('at start: %s', async (_label, data, online, syncs) => {
    withSettings(data);
    await syncAtStart(online);
    expect(calls).toEqual(syncs ? ['database_get_settings_cmd', 'database_sync_now_cmd'] : ['database_get_settings_cmd']);
  });

  it.each([
    ['hybrid and automatic, even without start-up sync', { mode: 'hybrid', syncOnStartup: false, autoSync: true }, true],
    ['local mode', { mode: 'local', autoSync: true }, false],
    ['not automatic', { mode: 'hybrid', autoSync: false }, false],
  ])('after reconnection: %s', async (_label, data, syncs) => {
    withSettings(data);
    await syncAfterReconnect();
    expect(calls).toEqual(
      syncs
        ? ['database_get_settings_cmd', 'database_sync_now_cmd', 'database_get_sync_status_cmd']
        : ['database_get_settings_cmd'],
    );
  });

  it('survives missing sync commands and refused settings without a word', async () => {
    (globalThis as { window?: unknown }).window = {
      __ZELK_BRIDGE__: { invoke: (name: string) => Promise.reject(`Command ${name} not found`) },
    };
    await expect(syncAtStart(true)).resolves.toBeUndefined();
    await expect(syncAfterReconnect()).resolves.toBeUndefined();
    settings = { success: false, error: 'Only the organisation owner can perform this action' };
    (globalThis as { window?: unknown }).window = {
      __ZELK_BRIDGE__: { invoke: (name: string) => (calls.push(name), Promise.resolve(settings)) },
    };
    await syncAtStart(true);
    expect(calls).toEqual(['database_get_settings_cmd']);
  });

  it('asks for the status after a reconnection sync that failed', async () => {
    syncAnswer = () => Promise.reject('Sync already in progress');
    await syncAfterReconnect();
    expect(calls.at(-1)).toBe('database_get_sync_status_cmd');
  });
});
