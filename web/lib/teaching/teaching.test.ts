import { describe, expect, it } from 'vitest';

import {
  dayFiguresFrom,
  emptyRegisterText,
  fourthCard,
  registerEntries,
  registerStudents,
  savedCaption,
  statusMapFrom,
  statusOf,
  termFiguresFrom,
} from './attendance';
import { canPublish, canSaveItem, EMPTY_ITEM_FORM, itemFormFrom, itemInput, visibleItems } from './lms';
import { canSaveSlot, chooseSubject, dayLabel, EMPTY_SLOT_FORM, periodValue, slotFormFrom, slotInput, timeText, visibleSlots } from './timetable';

describe('the attendance register', () => {
  const students = [
    { _id: 's1', educationLevel: 'primary', classId: 'c1' },
    { _id: 's2', educationLevel: 'primary' },
    { _id: 's3', educationLevel: 'high_school', classId: 'c1' },
    { _id: 's4', classId: 'c2' }, // no level: primary
  ];

  it('lists the level’s students, of the chosen class when there is one', () => {
    expect(registerStudents(students, 'primary', '').map((s) => s._id)).toEqual(['s1', 's2', 's4']);
    expect(registerStudents(students, 'primary', 'c1').map((s) => s._id)).toEqual(['s1']);
    expect(registerStudents(students, 'tertiary', '')).toEqual([]);
  });

  it('takes the stored statuses, a later record of a student winning, and "present" for the rest', () => {
    const map = statusMapFrom([
      { studentId: 's1', status: 'absent' },
      { studentId: 's1', status: 'late' },
      { studentId: 's2', status: 5 },
      { status: 'absent' },
    ]);
    expect(map).toEqual({ s1: 'late' });
    expect(statusOf(map, 's1')).toBe('late');
    expect(statusOf(map, 's2')).toBe('present');
  });

  it('sends one entry per listed student, the chosen class else the student’s own, none when it has none', () => {
    const listed = registerStudents(students, 'primary', '');
    expect(registerEntries(listed, { s2: 'excused' }, '2026-03-02', '')).toEqual([
      { studentId: 's1', classId: 'c1', date: '2026-03-02', status: 'present', method: 'manual' },
      { studentId: 's2', date: '2026-03-02', status: 'excused', method: 'manual' },
      { studentId: 's4', classId: 'c2', date: '2026-03-02', status: 'present', method: 'manual' },
    ]);
    expect(registerEntries(listed.slice(0, 2), {}, '2026-03-02', 'c9').map((e) => e.classId)).toEqual(['c9', 'c9']);
  });

  it('shows the term’s rate once it arrived, else the day’s marks', () => {
    const day = dayFiguresFrom({ present: 3, absent: 1, late: 'x', total: 4 });
    expect(day).toEqual({ present: 3, absent: 1, late: 0, excused: 0, total: 4 });
    expect(fourthCard(null, day)).toEqual({ label: 'Marked', value: '4' });
    const term = termFiguresFrom({ attendanceRate: 13, total: 8, term: { label: 'Term 1 2026' } });
    expect(fourthCard(term, day)).toEqual({ label: 'Term %', value: '13%', caption: 'Term 1 2026' });
    expect(fourthCard(termFiguresFrom({ attendanceRate: 50 }), day)).toEqual({ label: 'Marked', value: '50%' });
  });

  it('words the empty register and the saved caption', () => {
    expect(emptyRegisterText(false)).toBe('No active students found for this level.');
    expect(emptyRegisterText(true)).toBe('No active students found for this level and class.');
    expect(savedCaption(3, '2026-03-02')).toBe('3 record(s) saved for 2026-03-02.');
  });
});

describe('the timetable page', () => {
  const slots = [
    { _id: 't1', day: 'monday', classId: 'c1', className: 'Grade 1A', teacherName: 'Mr Dube' },
    { _id: 't2', day: 'friday', classId: 'c9', className: 'Form 4' },
    { _id: 't3', day: 'tuesday', room: 'Hall' },
  ];

  it('hides other levels’ classes under all classes, keeps class-less slots, and searches the day label', () => {
    const level = new Set(['c1']);
    expect(visibleSlots(slots, level, '', '').map((s) => s._id)).toEqual(['t1', 't3']);
    expect(visibleSlots(slots, level, 'c9', '').map((s) => s._id)).toEqual(['t1', 't2', 't3']);
    expect(visibleSlots(slots, level, '', ' TUES ').map((s) => s._id)).toEqual(['t3']);
    expect(visibleSlots(slots, level, '', 'dube').map((s) => s._id)).toEqual(['t1']);
    expect(dayLabel('sunday')).toBe('Sunday');
  });

  it.each([
    [{ startTime: '08:00', endTime: '08:40' }, '08:00\u201308:40'],
    [{ startTime: '08:00' }, '08:00\u2013?'],
    [{ endTime: '09:00' }, '?\u201309:00'],
    [{}, '—'],
  ])('shows the time of %j as %s', (slot, shown) => {
    expect(timeText(slot)).toBe(shown);
  });

  it('reads the period as typed: empty or zero is 1, no number cannot be saved', () => {
    expect([periodValue(''), periodValue('0'), periodValue(' 7 '), periodValue('13')]).toEqual([1, 1, 7, 13]);
    expect(periodValue('x')).toBeUndefined();
    expect(periodValue('-2')).toBeUndefined();
    expect(canSaveSlot(EMPTY_SLOT_FORM)).toBe(false);
    expect(canSaveSlot({ ...EMPTY_SLOT_FORM, classId: 'c1' })).toBe(true);
    expect(canSaveSlot({ ...EMPTY_SLOT_FORM, classId: 'c1', period: '1e999' })).toBe(false);
  });

  it('takes a chosen subject’s teacher only into an empty teacher field', () => {
    const subjects = [{ _id: 'm', name: 'Mathematics', teacherName: 'Ms Ncube' }];
    expect(chooseSubject(EMPTY_SLOT_FORM, subjects, 'm')).toMatchObject({ subjectId: 'm', subjectName: 'Mathematics', teacherName: 'Ms Ncube' });
    expect(chooseSubject({ ...EMPTY_SLOT_FORM, teacherName: 'Mr Dube' }, subjects, 'm').teacherName).toBe('Mr Dube');
    expect(chooseSubject({ ...EMPTY_SLOT_FORM, subjectId: 'm' }, subjects, '').subjectId).toBe('');
  });

  it('sends what is filled in on a create, and the cleared fields as null on an edit', () => {
    const subjects = [{ _id: 'm', name: 'Mathematics' }];
    const form = { ...EMPTY_SLOT_FORM, day: 'friday', period: '', classId: 'c1', subjectId: 'm', subjectName: 'typed', teacherName: ' Mr Dube ', startTime: '08:00' };
    expect(slotInput(form, subjects, false)).toEqual({
      day: 'friday',
      period: 1,
      classId: 'c1',
      subjectId: 'm',
      subjectName: 'Mathematics',
      teacherName: 'Mr Dube',
      startTime: '08:00',
    });
    const edited = slotInput({ ...slotFormFrom({ day: 'monday', period: 3, classId: 'c1', room: 'B1' }), room: '' }, [], true);
    expect(edited).toEqual({
      day: 'monday',
      period: 3,
      classId: 'c1',
      subjectId: null,
      subjectName: null,
      teacherName: null,
      room: null,
      startTime: null,
      endTime: null,
      notes: null,
    });
  });
});

describe('the learning materials page', () => {
  const items = [
    { _id: 'a', title: 'Fractions', kind: 'quiz', educationLevel: 'primary', status: 'draft' },
    { _id: 'b', title: 'Calculus', kind: 'course', educationLevel: 'tertiary', status: 'published' },
    { _id: 'c', title: 'Reading', kind: 'material', className: 'Grade 2B' },
  ];

  it('shows the level’s items and those without a level, searching title, class, subject and kind label', () => {
    expect(visibleItems(items, 'primary', '').map((i) => i._id)).toEqual(['a', 'c']);
    expect(visibleItems(items, 'tertiary', '').map((i) => i._id)).toEqual(['b', 'c']);
    expect(visibleItems(items, 'primary', 'QUIZ').map((i) => i._id)).toEqual(['a']);
    expect(visibleItems(items, 'primary', 'grade 2').map((i) => i._id)).toEqual(['c']);
    expect(items.map(canPublish)).toEqual([true, false, false]);
  });

  it('sends the chosen class and subject names, the level, and no empty value', () => {
    const classes = [{ _id: 'c1', name: 'Grade 4A' }];
    const form = { ...EMPTY_ITEM_FORM, title: '  Essay ', kind: 'assignment', status: '', classId: 'c1', maxScore: '', dueDate: '2026-03-20' };
    expect(itemInput(form, 'primary', classes, [], false)).toEqual({
      title: 'Essay',
      kind: 'assignment',
      status: 'draft',
      classId: 'c1',
      className: 'Grade 4A',
      dueDate: '2026-03-20',
      educationLevel: 'primary',
    });
    expect(itemInput({ ...form, maxScore: '50' }, 'primary', classes, [], false).maxScore).toBe(50);
    const edited = itemInput({ ...itemFormFrom({ title: 'Essay', kind: 'quiz', maxScore: 20, notes: 'x', dueDate: '2026-03-20T00:00:00.000Z' }), maxScore: '', notes: '' }, 'primary', [], [], true);
    expect(edited).toMatchObject({ maxScore: null, notes: null, dueDate: '2026-03-20' });
  });

  it('needs a title and a number or nothing as the maximum score', () => {
    expect(canSaveItem(EMPTY_ITEM_FORM)).toBe(false);
    expect(canSaveItem({ ...EMPTY_ITEM_FORM, title: '  ' })).toBe(false);
    expect(canSaveItem({ ...EMPTY_ITEM_FORM, title: 'Essay', maxScore: 'ten' })).toBe(false);
    expect(canSaveItem({ ...EMPTY_ITEM_FORM, title: 'Essay' })).toBe(true);
  });
});
