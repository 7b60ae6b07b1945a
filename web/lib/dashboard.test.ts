import { describe, expect, it } from 'vitest';

import {
  DASHBOARD_CHARTS,
  DASHBOARD_FIGURES,
  DEFAULT_TREND,
  commandsFor,
  figureValue,
  formatFigure,
  quickLinkColour,
  quickLinks,
  trendPoints,
  visibleCharts,
  visibleFigures,
  welcomeHeading,
} from './dashboard';
import { buildAccess } from './navigation';

const member = (modules: string[]) => buildAccess({ userId: 'u1', role: 'user', allowedModules: modules, orgOwnerId: 'o1' }).canAccess;
const owner = buildAccess({ userId: 'o1', role: 'owner', allowedModules: null, orgOwnerId: 'o1' }).canAccess;
const labels = (list: { label?: string; title?: string }[]) => list.map((f) => f.label ?? f.title);

describe('dashboard figures', () => {
  it('shows the owner every figure whose stats command is registered, in the table order', () => {
    const schoolOnly = new Set(['school_get_dashboard_stats_cmd']);
    expect(labels(visibleFigures(owner, schoolOnly))).toEqual([
      'Total students',
      'Active students',
      'Classes / programmes',
      'Teachers / lecturers',
      'Attendance today',
      'Fees collected today',
    ]);
    expect(labels(visibleCharts(owner))).toEqual(['Enrollment trend', 'Fee revenue trend']);
    // Once a module registers its stats command, its card appears.
    const withHostel = new Set(['school_get_dashboard_stats_cmd', 'hostel_get_stats_cmd']);
    expect(labels(visibleFigures(owner, withHostel))).toContain('Hostel occupancy');
    expect(labels(visibleFigures(owner, withHostel))).not.toContain('Upcoming exams');
  });

  it('follows the member rights', () => {
    const canAccess = member(['admissions', 'school']);
    expect(labels(visibleFigures(canAccess))).toEqual(['Total students', 'Active students', 'Classes / programmes', 'Attendance today']);
    expect(labels(visibleCharts(canAccess))).toEqual(['Enrollment trend']);
    expect(quickLinks(canAccess).map((l) => l.title)).toEqual(['Admissions', 'Students']);
    // A member whose modules no figure covers makes no call.
    const assets = member(['assets']);
    expect(commandsFor(visibleFigures(assets), visibleCharts(assets))).toEqual([]);
    expect(quickLinks(assets).map((l) => l.path)).toEqual(['/assets']);
  });

  it('shows the owner all twelve cards, each read from a stats command', () => {
    expect(labels(visibleFigures(owner))).toEqual([
      'Total students',
      'Active students',
      'Classes / programmes',
      'Teachers / lecturers',
      'Attendance today',
      'Fees collected today',
      'Upcoming exams',
      'Assignments due',
      'Library loans',
      'Hostel occupancy',
      'Transport status',
      'Calendar events',
    ]);
    expect(DASHBOARD_FIGURES.find((f) => f.label === 'Calendar events')).toMatchObject({ command: 'timetable_get_stats_cmd', field: 'slots' });
    expect(commandsFor(DASHBOARD_FIGURES, DASHBOARD_CHARTS)).toEqual([
      'school_get_dashboard_stats_cmd',
      'exams_get_stats_cmd',
      'lms_get_stats_cmd',
      'library_get_stats_cmd',
      'hostel_get_stats_cmd',
      'transport_get_stats_cmd',
      'timetable_get_stats_cmd',
    ]);
  });

  it('reads values as numbers, and none from a failed command', () => {
    const answer = { data: { totalStudents: 12, feesToday: '3.5', staffCount: null } };
    expect(figureValue(answer, 'totalStudents')).toBe(12);
    expect(figureValue(answer, 'feesToday')).toBe(3.5);
    expect(figureValue(answer, 'staffCount')).toBe(0);
    expect(figureValue(answer, 'classCount')).toBe(0);
    expect(figureValue({ error: 'Not signed in' }, 'totalStudents')).toBeNull();
    expect(formatFigure(null)).toBe('—');
    expect(formatFigure(1234)).toBe('1,234');
    expect(formatFigure(81.6, 'percent')).toBe('82%');
  });

  it('formats money as whole United States dollars', () => {
    expect(formatFigure(1234.5, 'money')).toBe('$1,235');
    expect(formatFigure(-1234.5, 'money')).toBe('-$1,235');
    expect(formatFigure(0, 'money')).toBe('$0');
  });

  it('keeps the six zero months until an answer brings points', () => {
    const chart = { field: 'enrollmentTrend', value: 'students' };
    expect(trendPoints(undefined, chart)).toEqual(DEFAULT_TREND);
    expect(trendPoints({ data: { enrollmentTrend: [] } }, chart).map((p) => p.month)).toEqual(['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun']);
    expect(trendPoints({ data: { enrollmentTrend: [{ month: 'Aug', students: 4 }, { month: 'Sep' }] } }, chart)).toEqual([
      { month: 'Aug', value: 4 },
      { month: 'Sep', value: 0 },
    ]);
  });

  it('greets with the first name when there is one', () => {
    expect(welcomeHeading('Ada')).toBe('Welcome back, Ada.');
    expect(welcomeHeading('  ')).toBe('Welcome back.');
    expect(welcomeHeading(null)).toBe('Welcome back.');
  });

  it('colours quick links by key', () => {
    expect(quickLinkColour('admissions')).toBe('#00838f');
    expect(quickLinkColour('settings')).toBe('#0AA775');
    expect(quickLinkColour('constructor')).toBe('#0AA775');
  });
});
