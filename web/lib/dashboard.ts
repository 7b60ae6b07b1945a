// The dashboard's figures, charts and quick links. Each figure and chart names the
// stats command it reads and the page whose right it follows; a card shows only when
// its command is registered in this build (the data file lists them, and a native test
// holds the list to the command table) and the user may open its page.
import table from '@/data/dashboard-figures.json';
import { SIDEBAR_DEPARTMENTS, type SidebarItem } from '@/lib/navigation';
import { formatCount, formatUsdAmount } from '@/lib/page-utils';

export type FigureFormat = 'count' | 'money' | 'percent';

export interface DashboardFigure {
  label: string;
  command: string | null;
  field: string | null;
  path: string;
  color: string;
  format?: FigureFormat;
}

export interface DashboardChart {
  title: string;
  command: string;
  field: string;
  value: string;
  path: string;
  color: string;
  format?: FigureFormat;
}

export const DASHBOARD_FIGURES: readonly DashboardFigure[] = table.figures as DashboardFigure[];
export const DASHBOARD_CHARTS: readonly DashboardChart[] = table.charts as DashboardChart[];
export const REGISTERED_STATS_COMMANDS: ReadonlySet<string> = new Set(table.registered);

type CanAccess = (path: string) => boolean;

const available = (command: string | null, path: string, canAccess: CanAccess, registered: ReadonlySet<string>) =>
  command !== null && registered.has(command) && canAccess(path);

/** The figures a user sees, in the table's order. */
export function visibleFigures(
  canAccess: CanAccess,
  registered: ReadonlySet<string> = REGISTERED_STATS_COMMANDS,
): DashboardFigure[] {
  return DASHBOARD_FIGURES.filter((f) => available(f.command, f.path, canAccess, registered));
}

export function visibleCharts(
  canAccess: CanAccess,
  registered: ReadonlySet<string> = REGISTERED_STATS_COMMANDS,
): DashboardChart[] {
  return DASHBOARD_CHARTS.filter((c) => available(c.command, c.path, canAccess, registered));
}

/** Each stats command the shown figures and charts read, once, in order of first use. */
export function commandsFor(figures: readonly DashboardFigure[], charts: readonly DashboardChart[]): string[] {
  const out: string[] = [];
  for (const c of [...figures.map((f) => f.command), ...charts.map((c) => c.command)])
    if (c !== null && !out.includes(c)) out.push(c);
  return out;
}

/** What one stats command answered: its data, or the failure's text. */
export type StatsAnswer = { data: Record<string, unknown> } | { error: string };

/** A figure's number: `Number(value)`, a missing or null value counting 0; null when its command failed. */
export function figureValue(answer: StatsAnswer | undefined, field: string | null): number | null {
  if (!answer || !('data' in answer) || field === null) return null;
  const v = answer.data[field];
  if (v === undefined || v === null) return 0;
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

export function formatFigure(value: number | null, format: FigureFormat = 'count'): string {
  if (value === null) return '—';
  if (format === 'money') return formatUsdAmount(value, { whole: true });
  if (format === 'percent') return `${Math.round(value)}%`;
  return formatCount(value);
}

export interface TrendPoint {
  month: string;
  value: number;
}

/** The six zero points the charts show until an answer brings points of their own. */
export const DEFAULT_TREND: readonly TrendPoint[] = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun'].map((month) => ({
  month,
  value: 0,
}));

/** A chart's points from its command's answer; the default points without a non-empty list. */
export function trendPoints(answer: StatsAnswer | undefined, chart: Pick<DashboardChart, 'field' | 'value'>): TrendPoint[] {
  const list = answer && 'data' in answer ? answer.data[chart.field] : undefined;
  if (!Array.isArray(list) || list.length === 0) return [...DEFAULT_TREND];
  return list.map((p) => {
    const point = (p && typeof p === 'object' ? p : {}) as Record<string, unknown>;
    const n = Number(point[chart.value] ?? 0);
    return { month: String(point.month ?? ''), value: Number.isFinite(n) ? n : 0 };
  });
}

/** "Welcome back, Ada." or, without a first name, "Welcome back." */
export function welcomeHeading(firstName: string | null | undefined): string {
  const first = (firstName ?? '').trim();
  return first ? `Welcome back, ${first}.` : 'Welcome back.';
}

const QUICK_LINK_COLOURS: Readonly<Record<string, string>> = {
  admissions: '#00838f',
  school: '#1976d2',
  academics: '#ed6c02',
  exams: '#c62828',
  finance: '#388e3c',
  staff: '#667eea',
  library: '#1565c0',
  hostel: '#6d4c41',
  transport: '#455a64',
  assets: '#546e7a',
  communications: '#ff9800',
  reports: '#0288d1',
  admin: '#455a64',
};

export function quickLinkColour(key: string): string {
  return Object.prototype.hasOwnProperty.call(QUICK_LINK_COLOURS, key) ? QUICK_LINK_COLOURS[key] : '#0AA775';
}

/** The departments whose home page the user may open, in the navigation's order. */
export function quickLinks(canAccess: CanAccess): SidebarItem[] {
  return SIDEBAR_DEPARTMENTS.filter((d) => canAccess(d.path));
}
