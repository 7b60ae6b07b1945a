import { describe, expect, it } from 'vitest';

import { classInput, EMPTY_CLASS_FORM, EMPTY_STUDENT_FORM, enrolmentCaption, enrolmentStatus, studentFormFrom, studentInput, visibleStudents, canSaveStudent } from './directory';
import { activeLevelOf, chosenAfterLoad, institutionTitleOf } from './level-state';
import { levelsTitle, normalizeLevel, pickerCaption, scopeText, toggleLevel } from './levels';
import { contactCounts, fillTemplate, reminderLink, reminderRows, sendNotice, noContactWarning, DEFAULT_CUSTOM_NOTE, DEFAULT_MESSAGE_TEMPLATE, DEFAULT_SUBJECT_TEMPLATE } from './reminders';
import { formFromSettings, isSuccessMessage, newPeriod, saveMessage, setExclusive, settingsInput, DEFAULT_SETTINGS_FORM } from './settings-form';

describe('education levels', () => {
  it('reads anything but the three ids as the fallback', () => {
    expect(normalizeLevel('tertiary')).toBe('tertiary');
    for (const v of [undefined, null, 'Primary', ' high_school', 3]) expect(normalizeLevel(v)).toBe('primary');
    expect(normalizeLevel('x', 'tertiary')).toBe('tertiary');
  });

  it.each([
    [[], 'School management'],
    [['tertiary'], 'Tertiary'],
    [['tertiary', 'primary'], 'Tertiary \u00b7 Primary'],
    [['tertiary', 'high_school', 'primary'], 'Primary \u00b7 High school \u00b7 Tertiary'],
  ] as const)('titles %j as %s', (levels, title) => {
    expect(levelsTitle(levels)).toBe(title);
  });

  it('scopes the header by the number of levels', () => {
    expect(scopeText(['primary', 'high_school', 'tertiary'], 'X')).toBe('Primary, high school & tertiary');
    expect(scopeText(['tertiary'], 'Hill College')).toBe('Hill College');
    expect(scopeText(['primary', 'tertiary'], 'X')).toBe('2 education levels');
  });

  it('captions the picker with the tagline before its dash', () => {
    expect(pickerCaption('tertiary')).toBe('College, polytechnic & unive');
    expect(pickerCaption('high_school')).toBe('O-Level and A-Level streams');
  });

  it('never unchecks the last level and moves the default off a removed level', () => {
    expect(toggleLevel(['primary'], 'primary', 'primary')).toBeNull();
    expect(toggleLevel(['primary', 'tertiary'], 'primary', 'primary')).toEqual({ enabledLevels: ['tertiary'], defaultLevel: 'tertiary' });
    expect(toggleLevel(['tertiary'], 'tertiary', 'primary')).toEqual({ enabledLevels: ['tertiary', 'primary'], defaultLevel: 'tertiary' });
  });

  it('keeps the chosen level while enabled, else takes the default', () => {
    const onlyTertiary = { enabledLevels: ['tertiary'], defaultLevel: 'tertiary' };
    expect(chosenAfterLoad('primary', onlyTertiary)).toBe('tertiary');
    expect(chosenAfterLoad('primary', { enabledLevels: ['primary', 'tertiary'], defaultLevel: 'tertiary' })).toBe('primary');
    expect(activeLevelOf('high_school', onlyTertiary)).toBe('tertiary');
    expect(institutionTitleOf(onlyTertiary)).toBe('Tertiary');
    expect(institutionTitleOf({ ...onlyTertiary, institutionName: 'Hill College' })).toBe('Hill College');
  });
});

describe('students directory', () => {
  const students = [
    { _id: '1', studentNumber: 'ST264345K', firstName: 'Tendai', lastName: 'Moyo', educationLevel: 'primary' },
    { _id: '2', studentNumber: 'ST261111A', firstName: 'Rudo', lastName: 'Banda', educationLevel: 'college', guardianName: 'Mr Banda' },
    { _id: '3', studentNumber: 'ST262222B', firstName: 'Farai', lastName: 'Dube', educationLevel: 'tertiary' },
    { _id: '4', firstName: 'Nyasha', lastName: 'Zulu' },
  ];
  const ids = (list: Record<string, unknown>[]) => list.map((s) => s._id);

  it('lists a student without a known level under primary', () => {
    expect(ids(visibleStudents(students, 'primary', ''))).toEqual(['1', '2', '4']);
    expect(ids(visibleStudents(students, 'tertiary', ''))).toEqual(['3']);
  });

  it('searches numbers, names, classes and guardians case-insensitively', () => {
    expect(ids(visibleStudents(students, 'primary', ' st26 '))).toEqual(['1', '2']);
    expect(ids(visibleStudents(students, 'primary', 'mr banda'))).toEqual(['2']);
    expect(ids(visibleStudents(students, 'primary', 'nobody'))).toEqual([]);
  });

  it('finds a first and last name typed together only in a field that holds both, the guardian\'s', () => {
    const namesake = { _id: '5', studentNumber: 'ST265555C', firstName: 'Mr', lastName: 'Banda', educationLevel: 'primary' };
    expect(ids(visibleStudents([...students, namesake], 'primary', 'mr banda'))).toEqual(['2']);
    expect(ids(visibleStudents([...students, namesake], 'primary', 'banda'))).toEqual(['2', '5']);
    expect(ids(visibleStudents([...students, namesake], 'primary', 'st265555c'))).toEqual(['5']);
  });

  it('sends the typed fields, leaving out empty ones but the status', () => {
    const form = { ...EMPTY_STUDENT_FORM, firstName: ' Ada ', lastName: 'Lovelace', classId: 'k1', gender: 'female', status: 'active' };
    expect(studentInput(form, 'high_school')).toEqual({
      firstName: ' Ada ',
      lastName: 'Lovelace',
      educationLevel: 'high_school',
      classId: 'k1',
      gender: 'female',
      status: 'active',
    });
    expect(canSaveStudent({ ...form, firstName: '   ' })).toBe(false);
    expect(canSaveStudent(form)).toBe(true);
    expect(studentFormFrom({ firstName: 'A', notes: 5 })).toEqual({ ...EMPTY_STUDENT_FORM, firstName: 'A', status: '' });
  });

  it('sends a class only with a name, faculty and programme only for tertiary', () => {
    const form = { ...EMPTY_CLASS_FORM, name: '  Form 1A ', room: ' B2 ', faculty: 'Science', program: 'BSc' };
    expect(classInput({ ...form, name: '  ' }, 'primary')).toBeNull();
    expect(classInput(form, 'high_school')).toEqual({ educationLevel: 'high_school', name: 'Form 1A', room: 'B2' });
    expect(classInput({ ...form, campusId: 'c1' }, 'tertiary')).toEqual({
      educationLevel: 'tertiary',
      name: 'Form 1A',
      room: 'B2',
      faculty: 'Science',
      program: 'BSc',
      campusId: 'c1',
    });
  });

  it('captions enrolment by level and its status with grouped counts', () => {
    expect(enrolmentCaption(40, 3, 'Learner', 'Classes')).toBe('40 learners \u00b7 3 classes');
    expect(enrolmentCaption(1594, 1200, 'Learner', 'Classes')).toBe('1,594 learners \u00b7 1,200 classes');
    expect(enrolmentStatus(5000, 4750, 1200)).toBe(
      '4,750 active \u00b7 250 inactive / withdrawn / graduated \u00b7 1,200 classes & programmes configured.',
    );
    // more active than enrolled (a stale count) never shows a negative inactive figure
    expect(enrolmentStatus(3, 5, 0)).toMatch(/^5 active \u00b7 0 inactive /);
  });
});

describe('settings form', () => {
  it('keeps defaults for missing keys and cuts dates to ten characters', () => {
    const form = formFromSettings({
      enabledLevels: ['tertiary'],
      defaultLevel: 'tertiary',
      currency: 'ZAR',
      academicCalendar: [{ _id: 'p1', name: 'T1', startDate: '2026-01-05T00:00:00Z', endDate: '2026-04-10', isCurrent: true }],
    });
    expect(form.timezone).toBe('Africa/Harare');
    expect(form.currency).toBe('ZAR');
    expect(form.academicCalendar).toEqual([{ _id: 'p1', name: 'T1', startDate: '2026-01-05', endDate: '2026-04-10', isCurrent: true }]);
    expect(formFromSettings(null)).toEqual(DEFAULT_SETTINGS_FORM);
    expect(Object.keys(settingsInput(form))).toEqual([
      'enabledLevels', 'defaultLevel', 'institutionName', 'address', 'phone', 'email', 'accreditationNumber',
      'currency', 'timezone', 'gradingSystem', 'termStructure', 'campuses', 'academicCalendar',
    ]);
  });

  it('keeps at most one main campus and one current period', () => {
    const campuses = [
      { name: 'A', address: '', phone: '', isMain: true },
      { name: 'B', address: '', phone: '', isMain: false },
    ];
    expect(setExclusive(campuses, 1, 'isMain', true).map((c) => c.isMain)).toEqual([false, true]);
    expect(setExclusive(campuses, 0, 'isMain', false).map((c) => c.isMain)).toEqual([false, false]);
    expect(newPeriod(new Date(2026, 5, 1))).toEqual({ name: '', startDate: '2026-01-01', endDate: '2026-04-30', isCurrent: false });
  });

  it('reports the save', () => {
    expect(saveMessage({ success: true })).toBe('Settings saved.');
    expect(saveMessage({ success: false, error: 'Calendar entry "T" has an invalid start date "x" (expected YYYY-MM-DD)' })).toContain('Calendar entry');
    expect(saveMessage({ success: false })).toBe('Failed to save');
    expect(isSuccessMessage('Settings saved.')).toBe(true);
    expect(isSuccessMessage('Failed to save')).toBe(false);
  });
});

describe('guardian reminders', () => {
  const templates = { message: DEFAULT_MESSAGE_TEMPLATE, subject: DEFAULT_SUBJECT_TEMPLATE, customNote: DEFAULT_CUSTOM_NOTE };

  it('fills placeholders, drops unknown ones and folds white space', () => {
    const [row] = reminderRows([{ firstName: 'Ada', lastName: 'L', status: 'active' }], 'primary', {
      ...templates,
      message: 'Dear  {{guardianName}},\n{{unknown}} see {{customNote}}',
    });
    expect(row.message).toBe('Dear Parent / guardian, see Please check your portal for details.');
    expect(fillTemplate('{{a}}{{ b }}', { a: 'x' })).toBe('x{{ b }}');
  });

  it('takes only active students of the level and cleans their contacts', () => {
    const rows = reminderRows(
      [
        { firstName: 'A', status: 'active', guardianPhone: '+263 77-123', guardianEmail: ' g@x.test ', educationLevel: 'tertiary' },
        { firstName: 'B', status: 'graduated', educationLevel: 'tertiary' },
        { firstName: 'C', status: 'active' },
      ],
      'tertiary',
      { ...templates, customNote: '  ' },
    );
    expect(rows).toHaveLength(1);
    expect(rows[0].message).toBe('Hello Sponsor / next of kin, reminder regarding A (N/A) in Unassigned class: Please contact the school office..');
    expect(rows[0].phone).toBe('+26377123');
    expect(reminderLink(rows[0], 'sms')).toBe(`sms:+26377123?body=${encodeURIComponent(rows[0].message)}`);
    expect(reminderLink(rows[0], 'whatsapp')).toBe(`https://wa.me/26377123?text=${encodeURIComponent(rows[0].message)}`);
    expect(reminderLink(rows[0], 'email')).toBe(
      `mailto:g@x.test?subject=${encodeURIComponent('School reminder: A')}&body=${encodeURIComponent(rows[0].message)}`,
    );
  });

  it('writes the counts above the list with the one count format', () => {
    const rows = Array.from({ length: 1594 }, (_, i) => ({ phone: i === 0 ? '' : '+263771', email: 'g@x.test' }));
    expect(contactCounts(rows)).toEqual(['Students: 1,594', 'With phone: 1,593', 'With email: 1,594']);
  });

  it('reports the windows opened', () => {
    expect(sendNotice('sms', 2, 3)).toEqual({ severity: 'warning', text: 'SMS opened for 2/3. Some popups may be blocked.' });
    expect(sendNotice('email', 1, 1)).toEqual({ severity: 'success', text: 'EMAIL opened for 1 student.' });
    expect(sendNotice('whatsapp', 3, 3).text).toBe('WHATSAPP opened for 3 students.');
    expect(noContactWarning('email')).toBe('No email contact details found for the selected students.');
  });
});
