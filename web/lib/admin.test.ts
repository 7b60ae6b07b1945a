import { describe, expect, it } from 'vitest';
import {
  buildLocalRows,
  DEFAULT_RECEIPT_TAGLINE,
  generalPatch,
  notificationsPatch,
  operationsPatch,
  settingsFormFrom,
  storedOrgSettings,
  themePatch,
  withCurrency,
} from './admin-local';
import {
  canManageAccess,
  companyFormFrom,
  companyPatch,
  initialModules,
  memberEmail,
  memberRole,
  memberUserId,
  pendingCount,
  requestDate,
  requestInitial,
  requestStatusColor,
  roleColor,
  tabFromQuery,
  toggleModule,
} from './admin-panel';

describe('the administration page', () => {
  it.each([
    ['settings', 'settings'],
    ['local-users', 'local-users'],
    ['receipt', 'receipt'],
    ['backup', 'backup'],
    ['database', 'database'],
    ['developer', null],
    ['members', null],
    [null, null],
  ])('the query tab %j opens %j', (value, tab) => {
    expect(tabFromQuery(value)).toBe(tab);
  });

  it('saves the profile with a logo only when there is one', () => {
    const form = companyFormFrom({ name: 'Hill', email: 'h@x', taxId: 7, logoUrl: '' });
    expect(form).toEqual({ name: 'Hill', taxId: '', email: 'h@x', address: '', logoUrl: '' });
    expect(companyPatch(form)).toEqual({ name: 'Hill', email: 'h@x', address: '', taxId: '' });
    expect(Object.keys(companyPatch(form))).not.toContain('logoUrl');
    expect(companyPatch({ ...form, logoUrl: 'data:image/png;base64,AA' }).logoUrl).toBe('data:image/png;base64,AA');
  });

  it('counts and shows join requests', () => {
    expect(pendingCount([{ status: 'pending' }, { status: 'approved' }, { status: 'pending' }, {}])).toBe(2);
    expect(requestInitial({ userName: 'émile' })).toBe('É');
    expect(requestInitial({ userName: '' })).toBe('U');
    expect(requestStatusColor('approved')).toBe('success');
    expect(requestStatusColor('odd')).toBe('default');
    expect(requestDate(Date.UTC(2026, 2, 5, 9, 30))).toMatch(/^Mar 5, 2026, \d\d:\d\d (AM|PM)$/);
    expect(requestDate('2026-03-05T09:30:00.000Z')).toMatch(/^Mar 5, 2026/);
    expect(requestDate(undefined)).toBe('');
  });

  it('shows member cards', () => {
    expect(memberEmail({ emailAddresses: [{ emailAddress: 'a@x' }], email: 'b@x' })).toBe('a@x');
    expect(memberEmail({ email: 'b@x' })).toBe('b@x');
    expect(memberEmail({})).toBe('No email');
    expect(memberRole({ public_metadata: { role: 'admin' } })).toBe('admin');
    expect(memberRole({ role: 'owner', public_metadata: { role: 'admin' } })).toBe('owner');
    expect(memberRole({})).toBe('user');
    expect([roleColor('owner'), roleColor('admin'), roleColor('manager'), roleColor('user')]).toEqual([
      'error',
      'warning',
      'info',
      'default',
    ]);
    expect(memberUserId({ clerkId: 'c' })).toBe('c');
    expect(memberUserId({ id: 'i', clerkId: 'c' })).toBe('i');
  });

  it.each([
    ['a member', { id: 'm', role: 'user' }, 'o', true],
    ['the owner by role', { id: 'x', role: 'owner' }, 'o', false],
    ['the owner by id, whatever the stored role', { id: 'o', role: 'user' }, 'o', false],
    ['the owner by clerk id', { clerkId: 'o' }, 'o', false],
    ['a member when the owner is not known', { id: 'm' }, '', true],
  ])('offers "Manage access" on %s', (_, member, ownerId, offered) => {
    expect(canManageAccess(member, ownerId)).toBe(offered);
  });

  it('starts the access dialog from the stored modules and keeps the order of checking', () => {
    expect(initialModules({ public_metadata: { allowedModules: ['a'] }, publicMetadata: { allowedModules: ['b'] } })).toEqual(['a']);
    expect(initialModules({ publicMetadata: { allowedModules: ['b', 3] } })).toEqual(['b']);
    expect(initialModules({})).toEqual([]);
    let s = toggleModule([], 'finance', true);
    s = toggleModule(s, 'audit', true);
    s = toggleModule(s, 'finance', true);
    expect(s).toEqual(['finance', 'audit']);
    expect(toggleModule(s, 'finance', false)).toEqual(['audit']);
  });
});

describe('the settings tab', () => {
  it('falls back on the defaults for what is not stored or did not load', () => {
    const form = settingsFormFrom(null, null);
    expect(form).toMatchObject({
      timezone: 'Africa/Harare',
      dateFormat: 'dmy',
      currency: 'USD',
      emailNotifications: true,
      smsNotifications: false,
      pushNotifications: true,
      lowStockAlerts: true,
      receiptTagline: DEFAULT_RECEIPT_TAGLINE,
      primaryColor: '#0AA775',
      darkMode: false,
    });
    // A default currency only from a successful answer.
    expect(settingsFormFrom(null, { success: false, data: { defaultCurrency: 'ZAR' } }).currency).toBe('USD');
    expect(settingsFormFrom(null, { success: true, data: { defaultCurrency: 'ZAR' } }).currency).toBe('ZAR');
  });

  it('reads what is stored', () => {
    const form = settingsFormFrom(
      {
        orgSettings: { timezone: 'UTC', dateFormat: 'ymd', lowStockAlerts: false, phone: '+1', tagline: 'Learn', receiptFooter: 'Bye' },
        notificationSettings: { email: false, sms: true, push: false },
        themeSettings: { darkMode: true, primaryColor: 'teal' },
      },
      null,
    );
    expect(form).toMatchObject({
      timezone: 'UTC',
      dateFormat: 'ymd',
      lowStockAlerts: false,
      receiptPhone: '+1',
      receiptTagline: 'Learn',
      receiptFooter: 'Bye',
      emailNotifications: false,
      smsNotifications: true,
      pushNotifications: false,
      darkMode: true,
      primaryColor: 'teal',
    });
  });

  it('keeps the stored keys no card shows', () => {
    const stored = storedOrgSettings({ orgSettings: { logoUrl: 'l', timezone: 'UTC', custom: 1 } });
    const form = { ...settingsFormFrom(null, null), timezone: 'Asia/Dubai', receiptPhone: '9' };
    expect(generalPatch(stored, form)).toEqual({ orgSettings: { logoUrl: 'l', timezone: 'Asia/Dubai', custom: 1, dateFormat: 'dmy' } });
    expect(operationsPatch(stored, form)).toEqual({
      orgSettings: {
        logoUrl: 'l',
        timezone: 'Asia/Dubai',
        custom: 1,
        dateFormat: 'dmy',
        lowStockAlerts: true,
        receiptFooter: '',
        phone: '9',
        tagline: DEFAULT_RECEIPT_TAGLINE,
      },
    });
    expect(storedOrgSettings({})).toEqual({});
    expect(notificationsPatch(form)).toEqual({ notificationSettings: { email: true, sms: false, push: true } });
    expect(themePatch({ ...form, primaryColor: 'not a colour' })).toEqual({
      themeSettings: { darkMode: false, primaryColor: 'not a colour' },
    });
    expect(withCurrency({ orgId: 'o', defaultCurrency: 'USD', tax: 1 }, 'EUR')).toEqual({ orgId: 'o', defaultCurrency: 'EUR', tax: 1 });
  });
});

describe('the local users tab', () => {
  it('merges accounts and member documents into one row per id', () => {
    const { users, companies } = buildLocalRows(
      [
        { id: 'u1', email: 'zed@x', firstName: 'Zed', companyId: 'c1' },
        { id: 'u2', email: 'amy@x', username: 'amy' },
      ],
      [
        { id: 'u1', email: '', fullName: 'Zed Moyo', role: 'owner', orgId: 'c1', metadata: { companyName: 'Hill' } },
        { clerkId: 'u3', email: 'kim@x', orgId: { $oid: 'c2' } },
        { email: 'nobody@x' },
      ],
      [
        { _id: 'c1', name: 'Hill School', ownerId: 'u1' },
        { _id: { $oid: 'c2' }, name: '' },
        { _id: 'c3' },
        { name: 'no id' },
      ],
    );
    expect(users).toEqual([
      { id: 'u2', email: 'amy@x', name: 'amy', companyId: undefined, signIn: true, database: false },
      { id: 'u3', email: 'kim@x', name: 'kim', role: undefined, companyId: 'c2', companyName: 'Unnamed company', signIn: false, database: true },
      { id: 'u1', email: 'zed@x', name: 'Zed Moyo', role: 'owner', companyId: 'c1', companyName: 'Hill', signIn: true, database: true },
    ]);
    expect(companies).toEqual([
      { id: 'c3', name: 'Company', ownerId: undefined, memberCount: 0 },
      { id: 'c1', name: 'Hill School', ownerId: 'u1', memberCount: 1 },
      { id: 'c2', name: 'Unnamed company', ownerId: undefined, memberCount: 1 },
    ]);
  });

  it('names a row without a company name after its company', () => {
    const { users, companies } = buildLocalRows([{ id: 'u1', email: 'a@x', companyId: 'c1' }], [], [{ _id: 'c1', name: 'Hill' }]);
    expect(users[0].companyName).toBe('Hill');
    expect(companies[0].memberCount).toBe(1);
  });
});
