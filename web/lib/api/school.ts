// School records core: settings, classes, students, admissions and the
// academic structure.
import { domainClient, opt, type ActionResult, type Doc, type ListWindow } from './core';

const school = domainClient('school');
const admissions = domainClient('admissions');
const academics = domainClient('academics');

type List = ActionResult<Doc[]>;
type One = ActionResult<Doc>;
type Done = ActionResult<Doc | undefined>;

export type EducationLevel = 'primary' | 'high_school' | 'tertiary';

export const schoolGetSettings = (orgId?: string | null) => school<One>('school_get_settings_cmd', { orgId: opt(orgId) });
export const schoolGetDashboardStats = (orgId?: string | null) =>
  school<One>('school_get_dashboard_stats_cmd', { orgId: opt(orgId) });
export const schoolUpdateSettings = (input: Doc) => school<One>('school_update_settings_cmd', { input });
export const schoolGetClasses = (filters?: { orgId?: string | null; educationLevel?: string | null } | null) =>
  school<List>('school_get_classes_cmd', { filters: opt(filters) });
export const schoolGetStudents = (filters?: { orgId?: string | null; status?: string | null } | null) =>
  school<List>('school_get_students_cmd', { filters: opt(filters) });
/** Over every student whose class has a term fee. */
export interface DebtorFigures {
  outstandingCount: number;
  totalDue: number;
  totalBilled: number;
  totalPaid: number;
  collectionRate: number;
}

export type DebtorWindow = ListWindow & { figures: DebtorFigures };

/**
 * Every student with its term fee balance; with a limit, the first of the students who still
 * owe, the largest balance first, and the figures over every student with a term fee.
 */
export function schoolGetStudentsWithBalances(filters?: { orgId?: string | null } | null): Promise<List>;
export function schoolGetStudentsWithBalances(filters: { orgId?: string | null } | null, part: { limit: number }): Promise<ActionResult<DebtorWindow>>;
export function schoolGetStudentsWithBalances(filters?: { orgId?: string | null } | null, part?: { limit: number }) {
  return school('school_get_students_with_balances_cmd', { filters: opt(filters), ...(part ? { limit: part.limit } : {}) });
}
export const schoolCreateClass = (input: Doc) => school<One>('school_create_class_cmd', { input });
export const schoolCreateStudent = (input: Doc) => school<One>('school_create_student_cmd', { input });
export const schoolUpdateClass = (classId: string, input: Doc) =>
  school<Done>('school_update_class_cmd', { classId, input });
export const schoolUpdateStudent = (studentId: string, input: Doc) =>
  school<Done>('school_update_student_cmd', { studentId, input });
export const schoolDeleteClass = (classId: string) => school<Done>('school_delete_class_cmd', { classId });
export const schoolDeleteStudent = (studentId: string) => school<Done>('school_delete_student_cmd', { studentId });
/** With `payment` (the payment type's id and name), the amount counts as that payment will pay. */
export const schoolGetStudentTermFeeBalance = (
  studentId: string,
  additionalPayment: number = 0,
  payment?: { paymentTypeId: string; paymentType: string },
) => school<One>('school_get_student_term_fee_balance_cmd', { studentId, additionalPayment, ...payment });
export const schoolGetReceiptFeeInfo = (studentId: string) =>
  school<One>('school_get_receipt_fee_info_cmd', { studentId });
export const schoolCreateClassesFromTemplates = (educationLevel: EducationLevel | string) =>
  school<ActionResult<{ created: number }>>('school_create_classes_from_templates_cmd', { educationLevel });

export const admissionsGet = (filters?: { orgId?: string | null; status?: string | null; educationLevel?: string | null } | null) =>
  admissions<List>('admissions_get_cmd', { filters: opt(filters) });
export const admissionsGetStats = (orgId?: string | null) =>
  admissions<One>('admissions_get_stats_cmd', { orgId: opt(orgId) });
export const admissionsCreate = (input: Doc) => admissions<One>('admissions_create_cmd', { input });
export const admissionsUpdate = (admissionId: string, input: Doc) =>
  admissions<One>('admissions_update_cmd', { admissionId, input });
export const admissionsDelete = (admissionId: string) => admissions<Done>('admissions_delete_cmd', { admissionId });
export const admissionsEnroll = (admissionId: string) => admissions<One>('admissions_enroll_cmd', { admissionId });

export const academicsGetStats = (orgId?: string | null) =>
  academics<One>('academics_get_stats_cmd', { orgId: opt(orgId) });
export const academicsGetSubjects = (filters?: { educationLevel?: string | null } | null) =>
  academics<List>('academics_get_subjects_cmd', { filters: opt(filters) });
export const academicsGetProgrammes = (filters?: { educationLevel?: string | null; kind?: string | null } | null) =>
  academics<List>('academics_get_programmes_cmd', { filters: opt(filters) });
export const academicsCreateSubject = (input: Doc) => academics<One>('academics_create_subject_cmd', { input });
export const academicsCreateProgramme = (input: Doc) => academics<One>('academics_create_programme_cmd', { input });
export const academicsUpdateSubject = (subjectId: string, input: Doc) =>
  academics<One>('academics_update_subject_cmd', { subjectId, input });
export const academicsUpdateProgramme = (programmeId: string, input: Doc) =>
  academics<One>('academics_update_programme_cmd', { programmeId, input });
export const academicsDeleteSubject = (subjectId: string) =>
  academics<Done>('academics_delete_subject_cmd', { subjectId });
export const academicsDeleteProgramme = (programmeId: string) =>
  academics<Done>('academics_delete_programme_cmd', { programmeId });
