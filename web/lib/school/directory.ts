// The students page's pure logic: which students and classes it shows, and the
// inputs its dialogs send.
import { normalizeLevel, type EducationLevel } from './levels';
import { text, type Doc } from '@/lib/records/common';
import { formatCount } from '@/lib/page-utils';



/** The students of the active level, in the answer's order, narrowed by the search box. */
export function visibleStudents(students: readonly Doc[], level: EducationLevel, query: string): Doc[] {
  const q = query.trim().toLowerCase();
  return students.filter((s) => {
    if (normalizeLevel(s.educationLevel) !== level) return false;
    if (q === '') return true;
    return ['studentNumber', 'firstName', 'lastName', 'className', 'guardianName'].some((k) =>
      text(s[k]).toLowerCase().includes(q),
    );
  });
}

export interface StudentForm {
  firstName: string;
  lastName: string;
  classId: string;
  campusId: string;
  guardianName: string;
  guardianPhone: string;
  guardianEmail: string;
  dateOfBirth: string;
  gender: string;
  status: string;
  notes: string;
}

export const EMPTY_STUDENT_FORM: StudentForm = {
  firstName: '',
  lastName: '',
  classId: '',
  campusId: '',
  guardianName: '',
  guardianPhone: '',
  guardianEmail: '',
  dateOfBirth: '',
  gender: '',
  status: 'active',
  notes: '',
};

/** The dialog filled from a student, missing values empty. */
export function studentFormFrom(student: Doc): StudentForm {
  const form = { ...EMPTY_STUDENT_FORM };
  for (const key of Object.keys(form) as (keyof StudentForm)[]) form[key] = text(student[key]);
  return form;
}

export function canSaveStudent(form: StudentForm): boolean {
  return form.firstName.trim() !== '' && form.lastName.trim() !== '';
}

/** The dialog's input: the fields as typed, empty texts left out except the status. */
export function studentInput(form: StudentForm, level: EducationLevel): Doc {
  const input: Doc = {};
  const put = (key: string, value: string) => {
    if (value !== '') input[key] = value;
  };
  put('firstName', form.firstName);
  put('lastName', form.lastName);
  input.educationLevel = level;
  put('classId', form.classId);
  put('campusId', form.campusId);
  put('guardianName', form.guardianName);
  put('guardianPhone', form.guardianPhone);
  put('guardianEmail', form.guardianEmail);
  put('dateOfBirth', form.dateOfBirth);
  put('gender', form.gender);
  input.status = form.status;
  put('notes', form.notes);
  return input;
}

export interface ClassForm {
  name: string;
  gradeLevel: string;
  faculty: string;
  program: string;
  room: string;
  teacherName: string;
  campusId: string;
}

export const EMPTY_CLASS_FORM: ClassForm = {
  name: '',
  gradeLevel: '',
  faculty: '',
  program: '',
  room: '',
  teacherName: '',
  campusId: '',
};

export function classFormFrom(klass: Doc): ClassForm {
  const form = { ...EMPTY_CLASS_FORM };
  for (const key of Object.keys(form) as (keyof ClassForm)[]) form[key] = text(klass[key]);
  return form;
}

/** The class form's input; none while the name is blank. */
export function classInput(form: ClassForm, level: EducationLevel): Doc | null {
  const name = form.name.trim();
  if (name === '') return null;
  const input: Doc = { educationLevel: level, name };
  const put = (key: string, value: string) => {
    const t = value.trim();
    if (t !== '') input[key] = t;
  };
  put('gradeLevel', form.gradeLevel);
  put('room', form.room);
  put('teacherName', form.teacherName);
  if (level === 'tertiary') {
    put('faculty', form.faculty);
    put('program', form.program);
  }
  if (form.campusId !== '') input.campusId = form.campusId;
  return input;
}

/** "40 learners · 3 classes" for one level's row of the overview. */
export function enrolmentCaption(students: number, classes: number, studentLabel: string, classPlural: string): string {
  return `${formatCount(students)} ${studentLabel.toLowerCase()}s \u00b7 ${formatCount(classes)} ${classPlural.toLowerCase()}`;
}

/** The overview's enrolment status line; every student not active counts as inactive. */
export function enrolmentStatus(total: number, active: number, classCount: number): string {
  const inactive = Math.max(0, total - active);
  return `${formatCount(active)} active \u00b7 ${formatCount(inactive)} inactive / withdrawn / graduated \u00b7 ${formatCount(classCount)} classes & programmes configured.`;
}

/** The bar of one level: its students against the largest count (at least 1), in percent. */
export function enrolmentShare(students: number, largest: number): number {
  return (students / Math.max(largest, 1)) * 100;
}
