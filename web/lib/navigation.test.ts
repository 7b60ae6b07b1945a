import { describe, expect, it } from 'vitest';
import shared from '@/data/departments.cases.json';
import {
  ASSIGNABLE_MODULES,
  NAV_GROUPS,
  SIDEBAR_DEPARTMENTS,
  SIDEBAR_SECTIONS,
  accessSeedFromUser,
  buildAccess,
  canAccessPath,
  departmentsFor,
  expandModuleKeys,
  groupIdForPath,
  isNavItemSelected,
  mergeAccessSeed,
  moduleKeyForPath,
  moduleLabel,
  pageTitle,
  visitPath,
  type InAppHistory,
} from './navigation';

const sorted = (keys: readonly string[]) => [...keys].sort();

describe('expandModuleKeys', () => {
  // The same cases the native module check is tested against.
  it.each(shared.cases.map((c) => [c.name, c.allowed, c.expanded] as const))('%s', (_name, allowed, expanded) => {
    const got = expandModuleKeys(allowed);
    expect(got.slice(0, allowed.length)).toEqual(allowed);
    expect(sorted(got)).toEqual(sorted(expanded));
  });
});

describe('the department table', () => {
  it('is the shared data file in its order', () => {
    expect(NAV_GROUPS.map((g) => g.id)).toEqual([
      'dashboard', 'admissions', 'students', 'academics', 'examinations', 'finance', 'hr', 'library',
      'hostel', 'transport', 'assets', 'communication', 'reports', 'administration', 'settings',
    ]);
  });

  it('offers every department but dashboard, settings and administration for assignment', () => {
    expect(ASSIGNABLE_MODULES.map((m) => m.key)).toEqual([
      'admissions', 'school', 'academics', 'exams', 'finance', 'staff', 'library', 'hostel', 'transport',
      'assets', 'communications', 'reports',
    ]);
    expect(ASSIGNABLE_MODULES[1]).toEqual({ key: 'school', label: 'Students', subtitle: 'Enrolment & student services' });
  });

  it('gives sidebar items the page description, else the department subtitle', () => {
    const students = SIDEBAR_SECTIONS.find((s) => s.id === 'students')!;
    expect(students.items[0]).toEqual({
      key: 'school', title: 'Overview', subtitle: 'Enrolment & directory', path: '/school', section: 'students',
    });
    expect(students.items[1].subtitle).toBe('Enrolment & student services');
    expect(SIDEBAR_DEPARTMENTS.map((d) => d.section)).not.toContain('dashboard');
    expect(SIDEBAR_DEPARTMENTS.map((d) => d.section)).not.toContain('settings');
    expect(SIDEBAR_DEPARTMENTS.find((d) => d.section === 'hr')).toEqual({
      key: 'staff', title: 'Human Resources', subtitle: 'Staff, teachers & payroll', path: '/staff', section: 'hr',
    });
  });
});

describe('groupIdForPath', () => {
  it.each([
    ['/', 'dashboard'],
    ['', 'dashboard'],
    ['/dashboard/', 'dashboard'],
    ['/dashboard?tab=1', 'dashboard'],
    ['/fees', 'finance'],
    ['/payroll', 'finance'],
    ['/hr', 'hr'],
    ['/staff/leave', 'hr'],
    ['/notifications', 'dashboard'],
    ['/audit', 'reports'],
    ['/settings', 'administration'],
    ['/profile', 'settings'],
    ['/admin/dev', 'administration'],
    ['/school/students/42', 'students'],
    ['/nowhere', null],
  ])('%j belongs to %j', (path, group) => {
    expect(groupIdForPath(path)).toBe(group);
  });
});

describe('moduleKeyForPath and moduleLabel', () => {
  it.each([
    ['/hr', 'staff', 'Human Resources'],
    ['/fees/', 'fees', 'Fee Management'],
    ['/cashier?x=1', 'cashier', 'Fee Collection'],
    ['/admin/dev', 'admin', 'Administration'],
    ['/settings', 'settings', 'settings'],
    ['/widgets/1', 'widgets', 'widgets'],
  ])('%j has key %j labelled %j', (path, key, label) => {
    expect(moduleKeyForPath(path)).toBe(key);
    expect(moduleLabel(key)).toBe(label);
  });

  it('gives no key for the root', () => {
    expect(moduleKeyForPath('/')).toBeNull();
  });
});

type Who = [role: string | null, modules: string[] | null, userId: string | null, ownerId: string | null];
const member = (modules: string[] | null): Who => ['user', modules, 'u1', 'o1'];

describe('canAccessPath', () => {
  it.each<[string, Who, string, boolean]>([
    ['the owner opens anything', ['owner', null, 'o1', 'o1'], '/admin', true],
    ['the named owner opens anything whatever the role says', ['user', null, 'o1', 'o1'], '/audit', true],
    ['an admin opens anything', ['admin', null, 'a1', 'o1'], '/cashier', true],
    ['a fees member opens fees', member(['fees']), '/fees', true],
    ['a fees member opens finance', member(['fees']), '/finance/', true],
    ['a fees member is refused the cash office', member(['fees']), '/cashier', false],
    ['a group id grants its pages', member(['students']), '/security', true],
    ['a group id does not grant another group', member(['students']), '/library', false],
    ['a member without a list opens the dashboard', member(null), '/dashboard', true],
    ['a member without a list opens the root', member([]), '/', true],
    ['a member without a list opens settings', member([]), '/settings', true],
    ['a member without a list opens profile', member(null), '/profile', true],
    ['a member without a list opens docs', member(null), '/docs/users', true],
    ['a member with an empty list is refused notifications', member([]), '/notifications', false],
    ['a listed module is refused other keys', member(['library']), '/notifications', false],
    // "dashboard" alone, as an approval with no department stores it, is no assignment.
    ['a dashboard-only member is refused notifications', member(['dashboard']), '/notifications', false],
    ['a dashboard-only member is refused reports', member(['dashboard']), '/reports', false],
    ['a dashboard-only member is refused communications', member(['dashboard']), '/communications', false],
    ['a dashboard-only member opens the dashboard', member(['dashboard']), '/dashboard', true],
    ['a dashboard-only member opens settings', member(['dashboard']), '/settings', true],
    ['a dashboard-only member opens profile', member(['dashboard']), '/profile', true],
    ['a dashboard-only member opens the help pages', member(['dashboard']), '/docs/users', true],
    ['dashboard beside a department adds nothing to it', member(['dashboard', 'fees']), '/reports', false],
    ['the reports department opens its own pages', member(['reports']), '/audit', true],
    ['a developer opens the developer page', ['developer', ['dashboard'], 'd1', 'o1'], '/admin/dev', true],
    ['a developer is refused administration', ['developer', ['dashboard'], 'd1', 'o1'], '/admin', false],
    ['a listed admin module grants nothing', member(['admin']), '/admin', false],
    ['a listed admin module does not grant developer tools', member(['admin']), '/admin/dev', false],
    ['an unknown segment is refused', member(['fees']), '/widgets', false],
    ['an unknown segment is granted by its own key', member(['widgets']), '/widgets', true],
    ['hr is the staff key', member(['staff']), '/hr', true],
  ])('%s', (_label, [role, modules, userId, ownerId], path, allowed) => {
    expect(canAccessPath(role, modules, path, userId, ownerId)).toBe(allowed);
  });
});

describe('buildAccess', () => {
  it('derives the roles from the seed', () => {
    const owner = buildAccess({ userId: 'o1', role: 'user', orgOwnerId: 'o1', allowedModules: null, companyId: 'c1' });
    expect(owner).toMatchObject({ isOwner: true, hasFullAccess: true, canUseDeveloperTools: true, effectiveModules: null });
    expect(owner.hasAssignedModules).toBe(true);

    const dev = buildAccess({ userId: 'd1', role: 'developer', orgOwnerId: 'o1', allowedModules: [] });
    expect(dev).toMatchObject({ isOwner: false, isDeveloper: true, hasFullAccess: false, canUseDeveloperTools: true });
    expect(dev.hasAssignedModules).toBe(false);
    expect(dev.effectiveModules).toEqual(['dashboard']);

    const unassigned = buildAccess({ userId: 'u1', role: 'user', orgOwnerId: 'o1', allowedModules: ['dashboard'] });
    expect(unassigned.hasAssignedModules).toBe(false);
    expect(unassigned.effectiveModules).toEqual(['dashboard']);

    const fees = buildAccess({ userId: 'u1', role: 'user', orgOwnerId: 'o1', allowedModules: ['fees'] });
    expect(sorted(fees.effectiveModules!)).toEqual(['dashboard', 'fees', 'finance']);
    expect(fees.canAccessModule('fees')).toBe(true);
    expect(fees.canAccessModule('cashier')).toBe(false);
  });
});

describe('access seeds', () => {
  it('comes from the session user and its public metadata', () => {
    const seed = accessSeedFromUser({
      id: 'u1',
      publicMetadata: { role: 'user', allowedModules: ['fees', 7], companyOwnerId: 'o1', companyId: 'c1' },
    });
    expect(seed).toEqual({ userId: 'u1', role: 'user', allowedModules: ['fees'], orgOwnerId: 'o1', companyId: 'c1' });
    expect(accessSeedFromUser({ publicMetadata: {} })).toBeNull();
    expect(accessSeedFromUser(null)).toBeNull();
  });

  it('merges field by field, the first seed winning where it has a value', () => {
    expect(
      mergeAccessSeed(
        { userId: 'u1', role: null, allowedModules: [], companyId: undefined },
        { userId: 'u2', role: 'admin', allowedModules: ['fees'], orgOwnerId: 'o1', companyId: 'c1' },
      ),
    ).toEqual({ userId: 'u1', role: 'admin', allowedModules: [], orgOwnerId: 'o1', companyId: 'c1' });
  });
});

describe('departmentsFor', () => {
  const view = (modules: string[] | null, role = 'user', userId = 'u1') =>
    departmentsFor({ role, allowedModules: modules, userId, orgOwnerId: 'o1' }).map(
      (g) => [g.id, g.pages.map((p) => p.path)] as const,
    );

  it('shows a fees member the dashboard overview, the two finance pages and settings', () => {
    expect(view(['fees'])).toEqual([
      ['dashboard', ['/dashboard']],
      ['finance', ['/finance', '/fees']],
      ['settings', ['/settings', '/profile']],
    ]);
  });

  it('hides administration from a developer, who may open only its developer page', () => {
    expect(view(['dashboard'], 'developer').map(([id]) => id)).not.toContain('administration');
  });

  it('hides administration from a member granted its settings page', () => {
    expect(view(['settings']).map(([id]) => id)).not.toContain('administration');
  });

  it('shows the owner every department', () => {
    expect(view(null, 'owner').map(([id]) => id)).toEqual(NAV_GROUPS.map((g) => g.id));
  });
});

describe('isNavItemSelected', () => {
  const q = (s: string) => new URLSearchParams(s);
  it.each([
    ['/fees', '/fees', '', true],
    ['/fees', '/fees/structures', '', true],
    ['/fees', '/feesx', '', false],
    ['/dashboard', '/', '', true],
    ['/dashboard', '/dashboard/', '', true],
    ['/', '/dashboard', '', true],
    ['/finance?tab=payroll', '/finance', 'tab=payroll', true],
    ['/finance?tab=payroll', '/finance/x', 'tab=payroll&y=1', true],
    ['/finance?tab=payroll', '/finance', 'tab=budgets', false],
    ['/finance?tab=payroll', '/finance', '', false],
    ['/finance?tab=payroll', '/fees', 'tab=payroll', false],
  ])('item %j on %j?%s is selected: %j', (item, path, query, selected) => {
    expect(isNavItemSelected(item, path, q(query))).toBe(selected);
  });
});

describe('pageTitle', () => {
  it.each([
    ['', 'Dashboard'],
    ['/', 'Dashboard'],
    ['/dashboard', 'Dashboard'],
    ['/admin/dev', 'Dev'],
    ['/hr', 'Hr'],  // the last segment with its first letter upper-cased, as for every page
    ['/profile/', 'Profile'],
    ['/fee-structures-list', 'Fee Structures List'],
    ['/notifications?x=1', 'Notifications'],
  ])('%j is titled %j', (path, title) => {
    expect(pageTitle(path)).toBe(title);
  });
});

describe('visitPath', () => {
  const walk = (paths: string[], start: InAppHistory = { stack: ['A'], index: 0 }) =>
    paths.reduce(visitPath, start);

  it('drops the forward entries when a new path follows a step back', () => {
    const h = walk(['B', 'C']);
    const back = visitPath(h, h.stack[h.index - 1]);
    expect(back).toEqual({ stack: ['A', 'B', 'C'], index: 1 });
    expect(visitPath(back, 'D')).toEqual({ stack: ['A', 'B', 'D'], index: 2 });
  });

  it('jumps back to a path already in the stack without changing it', () => {
    expect(walk(['B', 'A'])).toEqual({ stack: ['A', 'B'], index: 0 });
  });

  it('keeps the state when the path is the current one', () => {
    const h = { stack: ['A'], index: 0 };
    expect(visitPath(h, 'A')).toBe(h);
  });
});
