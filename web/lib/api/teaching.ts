// Exams and results, attendance, timetables and learning items.
import { domainClient, opt, partArgs, type ActionResult, type Doc, type ListPart, type ListWindow } from './core';

const exams = domainClient('exams');
const attendance = domainClient('attendance');
const timetable = domainClient('timetable');
const lms = domainClient('lms');

type List = ActionResult<Doc[]>;
type One = ActionResult<Doc>;
type Done = ActionResult<Doc | undefined>;
type Filters = Doc | null | undefined;

export const examsGetStats = () => exams<One>('exams_get_stats_cmd', {});
export const examsGet = (filters?: Filters) => exams<List>('exams_get_cmd', { filters: opt(filters) });
type ResultFilters = { examId?: string | null; studentId?: string | null } | null;
/** With a part: the results entered last that hold the search, by last name. */
export function examsGetResults(filters?: ResultFilters): Promise<List>;
export function examsGetResults(filters: ResultFilters | undefined, part: ListPart): Promise<ActionResult<ListWindow>>;
export function examsGetResults(filters?: ResultFilters, part?: ListPart) {
  return exams('exams_get_results_cmd', { filters: opt(filters), ...(part ? partArgs(part) : {}) });
}
export const examsCreate = (input: Doc) => exams<One>('exams_create_cmd', { input });
export const examsUpsertResult = (input: { examId: string; studentId: string; score: number; remarks?: string | null }) =>
  exams<One>('exams_upsert_result_cmd', { input });
export const examsUpdate = (examId: string, input: Doc) => exams<One>('exams_update_cmd', { examId, input });
export const examsDelete = (examId: string) => exams<Done>('exams_delete_cmd', { examId });
export const examsDeleteResult = (resultId: string) => exams<Done>('exams_delete_result_cmd', { resultId });

export interface AttendanceEntry {
  studentId: string;
  classId?: string | null;
  subjectId?: string | null;
  date: string;
  status?: string;
  method?: string;
  notes?: string | null;
}

export const attendanceGet = (
  filters?: { orgId?: string | null; date?: string | null; classId?: string | null; studentId?: string | null } | null,
) => attendance<List>('attendance_get_cmd', { filters: opt(filters) });
export const attendanceGetStats = (date: string, classId?: string | null) =>
  attendance<One>('attendance_get_stats_cmd', { date, classId: opt(classId) });
export const attendanceGetTermStats = (classId?: string | null) =>
  attendance<One>('attendance_get_term_stats_cmd', { classId: opt(classId) });
export const attendanceBulkUpsert = (entries: AttendanceEntry[]) =>
  attendance<ActionResult<{ count: number }>>('attendance_bulk_upsert_cmd', { entries });

export const timetableGetStats = () => timetable<One>('timetable_get_stats_cmd', {});
export const timetableGet = (filters?: { classId?: string | null; day?: string | null } | null) =>
  timetable<List>('timetable_get_cmd', { filters: opt(filters) });
export const timetableCreate = (input: Doc) => timetable<One>('timetable_create_cmd', { input });
export const timetableUpdate = (slotId: string, input: Doc) => timetable<One>('timetable_update_cmd', { slotId, input });
export const timetableDelete = (slotId: string) => timetable<Done>('timetable_delete_cmd', { slotId });

export const lmsGetStats = () => lms<One>('lms_get_stats_cmd', {});
export const lmsGet = (filters?: { kind?: string | null; status?: string | null } | null) =>
  lms<List>('lms_get_cmd', { filters: opt(filters) });
export const lmsCreate = (input: Doc) => lms<One>('lms_create_cmd', { input });
export const lmsUpdate = (itemId: string, input: Doc) => lms<One>('lms_update_cmd', { itemId, input });
export const lmsDelete = (itemId: string) => lms<Done>('lms_delete_cmd', { itemId });
