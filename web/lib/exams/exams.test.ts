import { describe, expect, it } from 'vitest';

import {
  EMPTY_SCORE_FORM,
  assessmentFormFrom,
  assessmentInput,
  canSaveAssessment,
  canSaveScore,
  emptyAssessmentForm,
  examSearchFields,
  scoreInput,
  statusChip,
  statusShortcut,
} from './exams';
import { searchRows } from '@/lib/records/common';

const today = '2026-03-10';

describe('exams page rules', () => {
  it('sends a new assessment without what is empty, a maximum of 0 or nothing as 100', () => {
    const form = { ...emptyAssessmentForm(today), title: '  Mid-term  ', maxScore: '0', term: '  ', notes: ' Bring pens ' };
    expect(assessmentInput(form, 'high_school', false)).toEqual({
      title: 'Mid-term',
      kind: 'exam',
      status: 'scheduled',
      examDate: today,
      maxScore: 100,
      educationLevel: 'high_school',
      notes: 'Bring pens',
    });
    expect(assessmentInput({ ...form, maxScore: '' }, 'primary', false).maxScore).toBe(100);
    expect(assessmentInput({ ...form, maxScore: '40', classId: 'c1', subjectId: 's1' }, 'primary', false)).toMatchObject({
      maxScore: 40,
      classId: 'c1',
      subjectId: 's1',
    });
  });

  it('clears a class, subject, term or notes on an edit by sending null', () => {
    const exam = { _id: 'e1', title: 'Final', kind: 'final', status: 'grading', examDate: '2026-11-02T00:00:00.000Z', maxScore: 80, classId: 'c1', className: 'Form 2A', term: 'T3' };
    const form = assessmentFormFrom(exam, today);
    expect(form).toMatchObject({ examDate: '2026-11-02', maxScore: '80', classId: 'c1', subjectId: '', term: 'T3' });
    const input = assessmentInput({ ...form, classId: '', term: '' }, 'high_school', true);
    expect(input).toMatchObject({ classId: null, className: null, subjectId: null, subjectName: null, term: null, notes: null, status: 'grading' });
    expect(assessmentFormFrom({ title: 'Old' }, today)).toMatchObject({ examDate: today, kind: 'exam', status: 'scheduled', maxScore: '' });
  });

  it('saves an assessment only with a title, a date and a maximum that is a number', () => {
    const form = { ...emptyAssessmentForm(today), title: 'Test' };
    expect(canSaveAssessment(form)).toBe(true);
    expect(canSaveAssessment({ ...form, title: '   ' })).toBe(false);
    expect(canSaveAssessment({ ...form, examDate: '' })).toBe(false);
    expect(canSaveAssessment({ ...form, maxScore: 'abc' })).toBe(false);
    expect(canSaveAssessment({ ...form, maxScore: '1e400' })).toBe(false);
  });

  it('sends a score as a number, an empty one as 0, and refuses one that is no number', () => {
    const form = { ...EMPTY_SCORE_FORM, examId: 'e1', studentId: 's1' };
    expect(canSaveScore(EMPTY_SCORE_FORM)).toBe(false);
    expect(canSaveScore({ ...form, studentId: '' })).toBe(false);
    expect(scoreInput({ ...form, score: '45.5', remarks: '  ' })).toEqual({ examId: 'e1', studentId: 's1', score: 45.5 });
    expect(scoreInput({ ...form, score: '', remarks: ' Good ' })).toEqual({ examId: 'e1', studentId: 's1', score: 0, remarks: 'Good' });
    expect(canSaveScore({ ...form, score: 'forty' })).toBe(false);
    expect(canSaveScore({ ...form, score: '-3' })).toBe(true);
  });

  it('shows the status with its first underscore as a blank, and offers grade then publish', () => {
    expect(statusChip('in_progress')).toEqual({ label: 'in progress', colour: 'warning' });
    expect(statusChip('published')).toEqual({ label: 'published', colour: 'success' });
    expect(statusChip(7)).toEqual({ label: '', colour: 'default' });
    expect(statusShortcut('scheduled')).toEqual({ label: 'Grade', status: 'grading' });
    expect(statusShortcut('grading')).toEqual({ label: 'Publish', status: 'published' });
    expect(statusShortcut('published')).toBeNull();
  });

  it('searches assessments by title, names and kind label', () => {
    const exams = [
      { _id: 'e1', title: 'Algebra test', kind: 'test', className: 'Form 2A' },
      { _id: 'e2', title: 'Term exam', kind: 'ca', subjectName: 'History' },
    ];
    expect(searchRows(exams, ' continuous ', examSearchFields).map((e) => e._id)).toEqual(['e2']);
    expect(searchRows(exams, 'FORM 2', examSearchFields).map((e) => e._id)).toEqual(['e1']);
    expect(searchRows(exams, '', examSearchFields)).toHaveLength(2);
  });
});
