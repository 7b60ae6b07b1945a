import { describe, expect, it } from 'vitest';

import {
  EMPTY_APPLICATION_FORM,
  applicationFormFrom,
  applicationInput,
  canSaveApplication,
  dialogStatuses,
  rowActions,
  searchApplications,
  statusChip,
} from './admissions';

describe('admissions page rules', () => {
  it.each([
    ['pending', ['accept', 'reject', 'edit', 'delete']],
    ['interview', ['accept', 'reject', 'edit', 'delete']],
    ['waitlisted', ['accept', 'reject', 'edit', 'delete']],
    ['accepted', ['enrol', 'edit', 'delete']],
    ['rejected', ['edit', 'delete']],
    ['enrolled', []],
    ['archived', ['edit', 'delete']],
  ] as const)('offers %s rows %j', (status, actions) => {
    expect(rowActions(status)).toEqual(actions);
  });

  it('shows unknown statuses raw on a neutral chip', () => {
    expect(statusChip('waitlisted')).toEqual({ label: 'Waitlisted', colour: 'warning' });
    expect(statusChip('Archived')).toEqual({ label: 'Archived', colour: 'default' });
  });

  it('searches number, names and guardian in any case', () => {
    const list = [
      { applicationNumber: 'APP261234K', firstName: 'Tendai', lastName: 'Moyo', guardianName: 'Rudo' },
      { applicationNumber: 'APP260001A', firstName: 'Farai', lastName: 'Dube', guardianName: 7 },
    ];
    expect(searchApplications(list, '  app2612 ')).toHaveLength(1);
    expect(searchApplications(list, 'RUDO')[0].firstName).toBe('Tendai');
    expect(searchApplications(list, 'dube')[0].firstName).toBe('Farai');
    expect(searchApplications(list, '')).toHaveLength(2);
  });

  it('sends a new application as pending, without an empty gender or interview date', () => {
    const form = { ...EMPTY_APPLICATION_FORM, firstName: 'Tendai', lastName: 'Moyo', status: 'accepted' };
    const input = applicationInput(form, 'high_school', false);
    expect(input.status).toBe('pending');
    expect(input.educationLevel).toBe('high_school');
    expect(input).not.toHaveProperty('gender');
    expect(input).not.toHaveProperty('interviewDate');
    expect(input.notes).toBe('');
  });

  it('sends the chosen status of an edit and clears an emptied gender or date', () => {
    const form = applicationFormFrom({ firstName: 'T', lastName: 'M', status: 'interview', gender: 'female', interviewDate: '2026-02-01T00:00:00Z' });
    expect(form.interviewDate).toBe('2026-02-01');
    const input = applicationInput({ ...form, gender: '', interviewDate: '', status: 'accepted' }, 'primary', true);
    expect(input.status).toBe('accepted');
    expect(input.gender).toBeNull();
    expect(input.interviewDate).toBeNull();
  });

  it('needs both names to save, and offers "enrolled" only to an enrolled application', () => {
    expect(canSaveApplication({ ...EMPTY_APPLICATION_FORM, firstName: 'T', lastName: ' ' })).toBe(false);
    expect(canSaveApplication({ ...EMPTY_APPLICATION_FORM, firstName: 'T', lastName: 'M' })).toBe(true);
    expect(dialogStatuses('accepted')).not.toContain('enrolled');
    expect(dialogStatuses('enrolled')).toContain('enrolled');
  });
});
