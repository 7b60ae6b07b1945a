// The departments (navigation groups) and their pages, and what a user's role
// and granted module keys let them see and open. The table itself is the data
// file the native module check reads too, so both sides expand keys alike.
import departments from '@/data/departments.json';

export interface NavPage {
  title: string;
  path: string;
  moduleKey: string;
  description?: string;
}

export interface NavGroup {
  id: string;
  title: string;
  subtitle: string;
  homePath: string;
  accessKey: string;
  pages: NavPage[];
}

export const NAV_GROUPS: readonly NavGroup[] = departments.groups;
/** The key every account holds: it opens its own page and no department, so it is no assignment. */
export const EVERYONE_KEY: string = departments.everyoneKey;

export interface ModuleOption {
  key: string;
  label: string;
  subtitle: string;
}

/** The keys the owner may grant a member: every department but the always-open ones. */
export const ASSIGNABLE_MODULES: readonly ModuleOption[] = NAV_GROUPS.filter(
  (g) => g.id !== 'dashboard' && g.id !== 'settings' && g.id !== 'administration',
).map((g) => ({ key: g.accessKey, label: g.title, subtitle: g.subtitle }));

export interface SidebarItem {
  key: string;
  title: string;
  subtitle: string;
  path: string;
  section: string;
}

export interface SidebarSection {
  id: string;
  title: string;
  items: SidebarItem[];
}

/** Every department with its pages as items. */
export const SIDEBAR_SECTIONS: readonly SidebarSection[] = NAV_GROUPS.map((g) => ({
  id: g.id,
  title: g.title,
  items: g.pages.map((p) => ({
    key: p.moduleKey,
    title: p.title,
    subtitle: p.description ?? g.subtitle,
    path: p.path,
    section: g.id,
  })),
}));

/** The departments as single entries, without the dashboard and settings (the dashboard's quick links). */
export const SIDEBAR_DEPARTMENTS: readonly SidebarItem[] = NAV_GROUPS.filter(
  (g) => g.id !== 'dashboard' && g.id !== 'settings',
).map((g) => ({ key: g.accessKey, title: g.title, subtitle: g.subtitle, path: g.homePath, section: g.id }));

export const PATH_MODULE_KEYS: Readonly<Record<string, string>> = {
  dashboard: 'dashboard',
  school: 'school',
  admissions: 'admissions',
  academics: 'academics',
  attendance: 'attendance',
  exams: 'exams',
  timetable: 'timetable',
  lms: 'lms',
  fees: 'fees',
  cashier: 'cashier',
  finance: 'finance',
  library: 'library',
  hostel: 'hostel',
  transport: 'transport',
  assets: 'assets',
  health: 'health',
  security: 'security',
  staff: 'staff',
  hr: 'staff',
  communications: 'communications',
  discipline: 'discipline',
  graduation: 'graduation',
  alumni: 'alumni',
  audit: 'audit',
  admin: 'admin',
  reports: 'reports',
  logs: 'logs',
  notifications: 'notifications',
  payroll: 'payroll',
  settings: 'settings',
  profile: 'profile',
};

export const MODULE_LABELS: Readonly<Record<string, string>> = {
  dashboard: 'Dashboard',
  school: 'Students',
  admissions: 'Admissions',
  academics: 'Academics',
  attendance: 'Attendance',
  exams: 'Examinations',
  timetable: 'Timetables',
  lms: 'Learning (LMS)',
  fees: 'Fee Management',
  cashier: 'Fee Collection',
  finance: 'Finance',
  library: 'Library',
  hostel: 'Hostels',
  transport: 'Transport',
  assets: 'Inventory & Assets',
  health: 'Health & Clinic',
  security: 'Access & Security',
  staff: 'Human Resources',
  communications: 'Communication',
  discipline: 'Discipline',
  graduation: 'Graduation',
  alumni: 'Alumni',
  audit: 'Audit Trail',
  admin: 'Administration',
  reports: 'Reports',
  logs: 'Logs',
  notifications: 'Notifications',
  payroll: 'Payroll',
};

export const ALWAYS_ALLOWED_SEGMENTS: readonly string[] = ['settings', 'profile', 'docs'];

const own = (table: Readonly<Record<string, string>>, key: string) =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

/** The path without its query and one trailing "/"; "/" when nothing is left. */
export function normalizePath(path: string): string {
  let p = path.split('?')[0].split('#')[0];
  if (p.endsWith('/')) p = p.slice(0, -1);
  return p === '' ? '/' : p;
}

function firstSegment(path: string): string {
  return normalizePath(path).split('/').filter((s) => s !== '')[0] ?? '';
}

const basePath = (path: string) => path.split('?')[0];

export function groupIdForPath(path: string): string | null {
  const p = normalizePath(path);
  if (p === '/' || p === '/dashboard') return 'dashboard';
  const top = '/' + firstSegment(p);
  for (const g of NAV_GROUPS) {
    const near = g.pages.some((pg) => pg.path === p || pg.path.startsWith(top));
    const exact = g.pages.some((pg) => pg.path === p || pg.path === top);
    if (near && exact) return g.id;
  }
  for (const g of NAV_GROUPS) {
    if (g.pages.some((pg) => basePath(pg.path) === top || p.startsWith(basePath(pg.path) + '/'))) return g.id;
  }
  return null;
}

/**
 * Granted keys grow over the table: a department named by its id or access key
 * (other than the key everyone holds) grants all its pages (keys added count for
 * later departments), then a page key grants the departments that list it.
 */
export function expandModuleKeys(keys: readonly string[]): string[] {
  const set = new Set(keys);
  const grants = (k: string) => k !== EVERYONE_KEY && set.has(k);
  for (const g of NAV_GROUPS) {
    if (grants(g.id) || grants(g.accessKey)) {
      set.add(g.accessKey);
      for (const p of g.pages) set.add(p.moduleKey);
    }
  }
  for (const g of NAV_GROUPS) {
    if (g.pages.some((p) => set.has(p.moduleKey))) {
      set.add(g.accessKey);
      set.add(g.id);
    }
  }
  return [...set];
}

/** The groups with only the pages `allowed` lets through; emptied groups are dropped. */
export function filterNavGroups(allowed: (path: string) => boolean, groups: readonly NavGroup[] = NAV_GROUPS): NavGroup[] {
  return groups
    .map((g) => ({ ...g, pages: g.pages.filter((p) => allowed(p.path)) }))
    .filter((g) => g.pages.length > 0);
}

export function moduleKeyForPath(path: string): string | null {
  const s = firstSegment(path);
  if (s === '') return null;
  return own(PATH_MODULE_KEYS, s) ?? s;
}

export function moduleLabel(key: string): string {
  return own(MODULE_LABELS, key) ?? key;
}

export interface AccessSeed {
  userId?: string | null;
  role?: string | null;
  allowedModules?: string[] | null;
  orgOwnerId?: string | null;
  companyId?: string | null;
}

export interface SessionUserLike {
  id?: unknown;
  publicMetadata?: unknown;
}

const textOrNull = (v: unknown) => (typeof v === 'string' ? v : null);

export function accessSeedFromUser(user: SessionUserLike | null | undefined): AccessSeed | null {
  if (!user || typeof user.id !== 'string' || user.id === '') return null;
  const meta = (user.publicMetadata && typeof user.publicMetadata === 'object' ? user.publicMetadata : {}) as Record<
    string,
    unknown
  >;
  const modules = Array.isArray(meta.allowedModules)
    ? meta.allowedModules.filter((m): m is string => typeof m === 'string')
    : null;
  return {
    userId: user.id,
    role: textOrNull(meta.role),
    allowedModules: modules,
    orgOwnerId: textOrNull(meta.companyOwnerId),
    companyId: textOrNull(meta.companyId),
  };
}

const isSet = <T>(v: T | null | undefined): v is T => v !== null && v !== undefined;

/** Each field from `first` when it has one, else from `second`. */
export function mergeAccessSeed(first: AccessSeed | null | undefined, second: AccessSeed | null | undefined): AccessSeed {
  const a = first ?? {};
  const b = second ?? {};
  return {
    userId: isSet(a.userId) ? a.userId : (b.userId ?? null),
    role: isSet(a.role) ? a.role : (b.role ?? null),
    allowedModules: isSet(a.allowedModules) ? a.allowedModules : (b.allowedModules ?? null),
    orgOwnerId: isSet(a.orgOwnerId) ? a.orgOwnerId : (b.orgOwnerId ?? null),
    companyId: isSet(a.companyId) ? a.companyId : (b.companyId ?? null),
  };
}

type Text = string | null | undefined;

export function isOrgOwner(role: Text, userId: Text, orgOwnerId: Text): boolean {
  return role === 'owner' || (!!userId && !!orgOwnerId && userId === orgOwnerId);
}

export function hasFullAccess(role: Text, userId: Text, orgOwnerId: Text): boolean {
  return isOrgOwner(role, userId, orgOwnerId) || role === 'owner' || role === 'admin';
}

export function canUseDeveloperTools(role: Text, userId: Text, orgOwnerId: Text): boolean {
  return isOrgOwner(role, userId, orgOwnerId) || role === 'admin' || role === 'developer';
}

/** The keys a user may open; null means every key (full access). */
export function effectiveModules(
  role: Text,
  allowedModules: readonly string[] | null | undefined,
  userId: Text,
  orgOwnerId: Text,
): string[] | null {
  if (hasFullAccess(role, userId, orgOwnerId)) return null;
  if (Array.isArray(allowedModules) && allowedModules.length > 0) {
    const keys = expandModuleKeys(allowedModules);
    return keys.includes('dashboard') ? keys : [...keys, 'dashboard'];
  }
  return ['dashboard'];
}

export function canAccessPath(
  role: Text,
  allowedModules: readonly string[] | null | undefined,
  path: string,
  userId: Text,
  orgOwnerId: Text,
): boolean {
  if (hasFullAccess(role, userId, orgOwnerId)) return true;
  const p = normalizePath(path);
  const modules = effectiveModules(role, allowedModules, userId, orgOwnerId) ?? [];
  if (ALWAYS_ALLOWED_SEGMENTS.includes(firstSegment(p))) return true;
  if (p === '/' || p === '/dashboard') return modules.includes('dashboard');
  const key = moduleKeyForPath(p);
  if (key === null) return false;
  if (key === 'admin') return p.startsWith('/admin/dev') && canUseDeveloperTools(role, userId, orgOwnerId);
  return modules.includes(key);
}

export interface Access extends AccessSeed {
  isOwner: boolean;
  isAdmin: boolean;
  isDeveloper: boolean;
  canUseDeveloperTools: boolean;
  hasFullAccess: boolean;
  hasAssignedModules: boolean;
  effectiveModules: string[] | null;
  canAccess: (path: string) => boolean;
  canAccessModule: (key: string) => boolean;
}

export function buildAccess(seed: AccessSeed | null | undefined): Access {
  const s = mergeAccessSeed(seed, null);
  const { role, userId, orgOwnerId, allowedModules } = s;
  const full = hasFullAccess(role, userId, orgOwnerId);
  const canAccess = (path: string) => canAccessPath(role, allowedModules, path, userId, orgOwnerId);
  return {
    ...s,
    isOwner: isOrgOwner(role, userId, orgOwnerId),
    isAdmin: role === 'admin',
    isDeveloper: role === 'developer',
    canUseDeveloperTools: canUseDeveloperTools(role, userId, orgOwnerId),
    hasFullAccess: full,
    hasAssignedModules: full || (Array.isArray(allowedModules) && allowedModules.some((k) => k !== EVERYONE_KEY)),
    effectiveModules: effectiveModules(role, allowedModules, userId, orgOwnerId),
    canAccess,
    canAccessModule: (key: string) => canAccess('/' + key),
  };
}

/**
 * The departments a user sees: the pages they may open, and the
 * administration department only with full access.
 */
export function departmentsFor(access: Pick<Access, 'role' | 'userId' | 'orgOwnerId' | 'allowedModules'>): NavGroup[] {
  const { role, allowedModules, userId, orgOwnerId } = access;
  const groups = filterNavGroups((path) => canAccessPath(role, allowedModules, path, userId, orgOwnerId));
  if (hasFullAccess(role, userId, orgOwnerId)) return groups;
  return groups.filter((g) => g.id !== 'administration');
}

/**
 * Whether a page item is the current page. An item with a query matches on its
 * base path (and below) only while every one of its parameters holds.
 */
export function isNavItemSelected(itemPath: string, currentPath: string, currentQuery: URLSearchParams): boolean {
  const q = itemPath.indexOf('?');
  const current = normalizePath(currentPath);
  if (q >= 0) {
    const base = itemPath.slice(0, q);
    if (!(current === base || current.startsWith(base + '/'))) return false;
    for (const [key, value] of new URLSearchParams(itemPath.slice(q + 1))) {
      if (currentQuery.get(key) !== value) return false;
    }
    return true;
  }
  if (itemPath === '/' || itemPath === '/dashboard') return current === '/' || current === '/dashboard';
  return current === itemPath || current.startsWith(itemPath + '/');
}

/** The top bar's title: the last segment of the path in capitalised words. */
export function pageTitle(path: string): string {
  const p = path.split('?')[0];
  if (p === '' || p === '/' || p === '/dashboard' || p === '/dashboard/') return 'Dashboard';
  const last = p.split('/').filter((s) => s !== '').pop() ?? '';
  return last
    .replace(/-/g, ' ')
    .split(' ')
    .map((w) => (w === '' ? w : w[0].toUpperCase() + w.slice(1)))
    .join(' ');
}

export interface InAppHistory {
  stack: string[];
  index: number;
}

/** The in-app history after the path became `path`. */
export function visitPath(history: InAppHistory, path: string): InAppHistory {
  if (history.stack[history.index] === path) return history;
  const n = history.stack.lastIndexOf(path);
  if (n >= 0 && n !== history.index) return { stack: history.stack, index: n };
  const stack = [...history.stack.slice(0, history.index + 1), path];
  return { stack, index: stack.length - 1 };
}

/** A path that leaves the application for the desktop's browser. */
export function isExternalPath(path: string): boolean {
  return /^https?:\/\//i.test(path);
}
