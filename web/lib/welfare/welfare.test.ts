import { describe, expect, it } from 'vitest';

import {
  COMMUNICATION_TABS,
  communicationFormFrom,
  communicationPayload,
  deliveryAction,
  newCommunicationForm,
  updatedText,
} from './communications';
import {
  canSaveDiscipline,
  disciplineFormFrom,
  disciplinePayload,
  disciplineSearchFields,
  newDisciplineForm,
  pointsText,
} from './discipline';
import { healthFormFrom, healthPayload, newHealthForm } from './health';
import {
  canSaveSecurity,
  detailsOf,
  localMinute,
  localToIso,
  newSecurityForm,
  securityFormFrom,
  securityPayload,
  subjectOf,
} from './security';

describe('discipline page', () => {
  it('shows points with their sign', () => {
    expect([pointsText(5), pointsText(0), pointsText(-3), pointsText(undefined), pointsText('5')]).toEqual(['+5', '0', '-3', '\u2014', '\u2014']);
  });

  it('sends no points for a blank field, so the type gives them', () => {
    const form = { ...newDisciplineForm('2025-03-01'), studentId: 's1', description: '  Late ', points: '-3', notes: ' ' };
    expect(disciplinePayload(form, null)).toEqual({
      studentId: 's1',
      incidentDate: '2025-03-01',
      type: 'warning',
      status: 'open',
      severity: 'medium',
      description: 'Late',
      points: -3,
      parentNotified: false,
    });
    expect(disciplinePayload({ ...form, points: '' }, null)).not.toHaveProperty('points');
    expect(canSaveDiscipline(form)).toBe(true);
    expect(canSaveDiscipline({ ...form, description: '  ' })).toBe(false);
    expect(canSaveDiscipline({ ...form, studentId: '' })).toBe(false);
    expect(canSaveDiscipline({ ...form, points: 'x' })).toBe(false);
  });

  it('edits a record with its class and clears what the user emptied', () => {
    const stored = { _id: 'r', studentId: 's1', incidentDate: '2025-03-02T10:00:00.000Z', type: 'commendation', points: 5,
      location: 'Hall', classId: { $oid: 'c1' }, parentNotified: true, description: 'Helped' };
    const form = disciplineFormFrom(stored, '2025-04-01');
    expect(form.incidentDate).toBe('2025-03-02');
    expect(form.points).toBe('5');
    const payload = disciplinePayload({ ...form, location: '', points: '' }, stored);
    expect(payload.location).toBeNull();
    expect(payload.points).toBeNull();
    expect(payload.classId).toEqual({ $oid: 'c1' });
    expect(payload.parentNotified).toBe(true);
    expect(disciplineFormFrom({}, '2025-04-01').incidentDate).toBe('2025-04-01');
    expect(disciplineSearchFields({ studentFirstName: 'A', studentLastName: 'B', type: 'behavior_points' })).toContain('Behavior points');
  });
});

describe('health page', () => {
  it('clears "Next due" on an edit with null and omits it on a new record', () => {
    const stored = { _id: 'h', studentId: 's', title: 'Flu jab', type: 'immunization', nextDueDate: '2025-09-01', dose: '1' };
    const form = healthFormFrom(stored, '2025-04-01');
    expect(form.recordDate).toBe('2025-04-01');
    expect(form.severity).toBe('medium');
    const payload = healthPayload({ ...form, nextDueDate: '', title: ' Flu jab ' }, stored);
    expect(payload).toEqual({ studentId: 's', type: 'immunization', title: 'Flu jab', recordDate: '2025-04-01', severity: 'medium', dose: '1', nextDueDate: null });
    const fresh = healthPayload({ ...newHealthForm('2025-04-01'), studentId: 's', title: 't' }, null);
    expect(fresh).not.toHaveProperty('nextDueDate');
    expect(fresh).not.toHaveProperty('notes');
  });
});

describe('security page', () => {
  it('describes the subject and the details of a record', () => {
    expect(subjectOf({ kind: 'visitor', visitorName: '', hostName: 'Head' })).toEqual({ main: 'Visitor', sub: 'Head' });
    expect(subjectOf({ kind: 'gate_log', studentFirstName: 'Tendai', studentLastName: '', studentNumber: 'ST1' })).toEqual({ main: 'Tendai', sub: 'ST1' });
    expect(subjectOf({ kind: 'scan' })).toEqual({ main: '\u2014', sub: '\u2014' });
    expect(detailsOf({ direction: 'out', gate: 'North', cardNumber: 'ID-1a2b3c4d', purpose: 'Pick-up' })).toBe('OUT \u00b7 North \u00b7 Card ID-1a2b3c4d \u00b7 Pick-up');
    expect(detailsOf({})).toBe('\u2014');
  });

  it('needs a student for an ID card and a name for a visitor', () => {
    expect(canSaveSecurity(newSecurityForm('id_card'))).toBe(false);
    expect(canSaveSecurity({ ...newSecurityForm('id_card'), studentId: 's' })).toBe(true);
    expect(canSaveSecurity({ ...newSecurityForm('visitor'), visitorName: '  ' })).toBe(false);
    expect(canSaveSecurity(newSecurityForm('gate_log'))).toBe(true);
  });

  it('sends the local time as a UTC instant, and on an edit only once it was changed', () => {
    const at = new Date(2025, 2, 1, 8, 5, 37);
    expect(localMinute(at)).toBe('2025-03-01T08:05');
    expect(localToIso('2025-03-01T08:05')).toBe(new Date(2025, 2, 1, 8, 5).toISOString());
    expect(localToIso('')).toBeNull();

    const created = securityPayload({ ...newSecurityForm('visitor', at), visitorName: ' Mrs Dube ', gate: ' ' }, null, newSecurityForm('visitor', at));
    expect(created).toEqual({ kind: 'visitor', eventAt: new Date(2025, 2, 1, 8, 5).toISOString(), visitorName: 'Mrs Dube', direction: 'in', status: 'active', scanMethod: 'manual' });

    const stored = { _id: 'r', kind: 'gate_log', eventAt: at.toISOString(), gate: 'Main gate', studentId: 's' };
    const initial = securityFormFrom(stored);
    expect(initial.eventAt).toBe('2025-03-01T08:05');
    expect(securityPayload(initial, stored, initial)).not.toHaveProperty('eventAt');
    const moved = securityPayload({ ...initial, eventAt: '2025-03-01T09:00', studentId: '' }, stored, initial);
    expect(moved.eventAt).toBe(new Date(2025, 2, 1, 9, 0).toISOString());
    expect(moved.studentId).toBeNull();
  });
});

describe('communications page', () => {
  it('gives each kind its channel and each tab its button', () => {
    expect(newCommunicationForm('announcement').channel).toBe('in-app');
    expect(newCommunicationForm('sms').channel).toBe('sms');
    expect(COMMUNICATION_TABS.map((t) => t.button)).toEqual(['New announcement', 'Compose SMS', 'Compose email', 'New template']);
  });

  it('publishes announcements and marks the other kinds sent, from draft or scheduled only', () => {
    expect(deliveryAction({ kind: 'announcement', status: 'draft' })).toEqual({ label: 'Publish', status: 'published' });
    expect(deliveryAction({ kind: 'whatsapp', status: 'scheduled' })).toEqual({ label: 'Mark sent', status: 'sent' });
    expect(deliveryAction({ kind: 'sms', status: 'sent' })).toBeNull();
    expect(updatedText({ createdAt: '2025-01-02T00:00:00.000Z' })).toBe('2025-01-02');
  });

  it('sends the class with its name and the schedule as typed', () => {
    const classes = [{ _id: 'c1', name: 'Form 2B' }];
    const form = { ...newCommunicationForm('sms'), title: ' Trip ', classId: 'c1', scheduledAt: '2025-05-01T07:30', body: ' Bring lunch ' };
    expect(communicationPayload(form, classes, null)).toEqual({
      title: 'Trip', kind: 'sms', status: 'draft', audience: 'all', body: 'Bring lunch', channel: 'sms',
      scheduledAt: '2025-05-01T07:30', classId: 'c1', className: 'Form 2B',
    });
    const stored = { _id: 'm', title: 'Trip', kind: 'sms', classId: 'c1', className: 'Form 2B', scheduledAt: '2025-05-01T07:30:00' };
    const edited = communicationFormFrom(stored);
    expect(edited.scheduledAt).toBe('2025-05-01T07:30');
    const cleared = communicationPayload({ ...edited, classId: '' }, classes, stored);
    expect(cleared.classId).toBeNull();
    expect(cleared.className).toBeNull();
  });
});
