// The students page in the real window: a learner enrolled, edited and removed
// from the directory, the starter classes, failures in the page's alerts, and
// the school settings' levels followed by the page.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  addStudents,
  bodyText,
  call,
  click,
  clickInRow,
  dateInk,
  NO_INK,
  open,
  openTab,
  registerOwnerByCommand,
  rowTexts,
  setField,
  settledScreenshot,
  type,
  waitForPath,
  waitForRows,
} from './support/ui.mjs';

const figureText = (driver, label) =>
  driver.executeScript('const f = document.querySelector(`[data-testid="figure-${arguments[0]}"]`); return f ? f.innerText : null;', label);
async function waitForFigure(driver, label, value) {
  let shown = null;
  await waitFor(driver, async () => (shown = await figureText(driver, label)) === value, undefined, `${label} ${value}`).catch((e) => {
    throw new Error(`${e.message}; it shows ${JSON.stringify(shown)}`);
  });
}

const alertText = (driver, testId) =>
  driver.executeScript('const a = document.querySelector(`[data-testid="${arguments[0]}"]`); return a ? a.innerText : null;', testId);

describe('students and classes page', { timeout: 300_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    await open(app.driver, '/school/');
    await waitForText(app.driver, 'Student management');
  });

  after(async () => {
    await app?.stop();
  });

  it('enrols a learner from the directory, edits and deletes them', async () => {
    const { driver } = app;
    await openTab(driver, 'Directory');
    await waitForText(driver, 'No students yet. Add your first enrolment.');
    await click(driver, 'Enrol learner');
    await waitForText(driver, 'A unique student number (e.g. ST254319S) will be generated automatically on save.');
    // No date of birth yet: the box shows none (the web view would draw today's date in it).
    assert.equal(await dateInk(driver, 'dateOfBirth'), NO_INK);
    await settledScreenshot(driver, 'school-enrol-dialog');
    await type(driver, 'firstName', 'Tendai');
    await type(driver, 'lastName', 'Moyo');
    await type(driver, 'guardianName', 'Rudo Moyo');
    await type(driver, 'guardianPhone', '+263 77 123 4567');
    await click(driver, 'Add student');
    await waitForRows(driver, 'student-row', (rows) => rows.some((r) => r.includes('Tendai Moyo')), 'the new learner');

    const stored = await call(driver, 'school_get_students_cmd', { filters: null });
    assert.equal(stored.success, true);
    assert.equal(stored.data.length, 1);
    const [student] = stored.data;
    assert.match(student.studentNumber, /^ST\d{6}[A-HJ-NP-Z]$/);
    assert.equal(student.educationLevel, 'primary');
    assert.equal(student.status, 'active');
    assert.equal(student.guardianName, 'Rudo Moyo');
    assert.equal(student.dateOfBirth, undefined);  // an untouched date is not sent
    const [row] = await rowTexts(driver, 'student-row');
    for (const shown of [student.studentNumber, 'Rudo Moyo', '+263 77 123 4567', 'active']) assert.ok(row.includes(shown), shown);
    await settledScreenshot(driver, 'school-directory');
    // The search keeps a student whose number, first name, last name, class or guardian holds
    // it: the guardian's full name finds the child, a search that keeps nobody reads as an
    // empty directory.
    await type(driver, 'student-search', 'rudo moyo');
    await waitForRows(driver, 'student-row', (rows) => rows.length === 1 && rows[0].includes('Tendai Moyo'), 'the child of the guardian');
    await type(driver, 'student-search', 'tendai moyo');
    await waitForText(driver, 'No students yet. Add your first enrolment.');
    await type(driver, 'student-search', student.studentNumber.slice(0, 4).toLowerCase());
    await waitForRows(driver, 'student-row', (rows) => rows.length === 1, 'the learner by the start of the number');
    await type(driver, 'student-search', '');

    await clickInRow(driver, 'Tendai Moyo', 'Edit');
    await waitForText(driver, 'Edit learner');
    await type(driver, 'firstName', 'Tinashe');
    await setField(driver, 'dateOfBirth', '2015-04-03');
    await waitFor(driver, async () => (await dateInk(driver, 'dateOfBirth')) !== NO_INK, undefined, 'the date of birth drawn');
    await click(driver, 'Update');
    await waitForRows(driver, 'student-row', (rows) => rows.length === 1 && rows[0].includes('Tinashe Moyo'), 'the edited learner');
    const edited = await call(driver, 'school_get_student_cmd', { studentId: student._id });
    assert.equal(edited.data.firstName, 'Tinashe');
    assert.equal(edited.data.dateOfBirth, '2015-04-03');
    assert.equal(edited.data.studentNumber, student.studentNumber);

    await driver.executeScript('window.confirm = () => true;');
    await clickInRow(driver, 'Tinashe Moyo', 'Delete');
    await waitForText(driver, 'No students yet. Add your first enrolment.');
    assert.deepEqual((await call(driver, 'school_get_students_cmd', { filters: null })).data, []);
  });

  it("shows a failed save in the dialog's alert and a failed delete in the page's alert", async () => {
    const { driver } = app;
    const created = await call(driver, 'school_create_student_cmd', { input: { firstName: 'Farai', lastName: 'Dube' } });
    await openTab(driver, 'Overview');
    await openTab(driver, 'Directory');
    await waitForRows(driver, 'student-row', (rows) => rows.some((r) => r.includes('Farai Dube')), 'the learner');
    // Removed behind the page's back: the page still shows the learner.
    await call(driver, 'school_delete_student_cmd', { studentId: created.data._id });

    await clickInRow(driver, 'Farai Dube', 'Edit');
    await type(driver, 'guardianEmail', 'farai.guardian@hill.test');
    await click(driver, 'Update');
    await waitFor(driver, async () => (await alertText(driver, 'dialog-alert'))?.includes('Student not found'), undefined, 'the dialog alert');
    await waitForText(driver, 'Edit learner');  // the dialog stays open with its input
    await click(driver, 'Cancel');

    await driver.executeScript('window.confirm = () => true;');
    await clickInRow(driver, 'Farai Dube', 'Delete');
    await waitFor(driver, async () => (await alertText(driver, 'page-alert'))?.includes('Student not found'), undefined, 'the page alert');
    await waitForText(driver, 'No students yet. Add your first enrolment.');
    await settledScreenshot(driver, 'school-failure-alert');
  });

  it('creates the starter classes once', async () => {
    const { driver } = app;
    await openTab(driver, 'Classes');
    await waitForText(driver, 'No classes for Primary yet. Use starter templates or add manually.');
    await waitForFigure(driver, 'Classes', '0');
    await click(driver, 'Add Primary school starter classes');
    await waitForRows(driver, 'class-row', (rows) => rows.length === 7, 'seven starter classes');
    // The page's figures follow its own save, without leaving the tab.
    await waitForFigure(driver, 'Classes', '7');
    const rows = await rowTexts(driver, 'class-row');
    assert.ok(rows[0].startsWith('Grade 1 Blue'));
    assert.ok(rows[6].startsWith('Grade 7 Blue'));
    await click(driver, 'Add Primary school starter classes');
    await waitForText(driver, 'Add Primary school starter classes');
    assert.equal((await rowTexts(driver, 'class-row')).length, 7);
    const classes = await call(driver, 'school_get_classes_cmd', { filters: { educationLevel: 'primary' } });
    assert.equal(classes.data.length, 7);
    await settledScreenshot(driver, 'school-classes');
  });

  it('counts five enrolments in the figures as each is saved', async () => {
    const { driver } = app;
    await openTab(driver, 'Directory');
    await waitForText(driver, 'No students yet. Add your first enrolment.');
    await waitForFigure(driver, 'Total students', '0');
    const names = ['Tendai', 'Rudo', 'Farai', 'Chipo', 'Tatenda'];
    for (const [i, name] of names.entries()) {
      await click(driver, 'Enrol learner');
      await waitForText(driver, 'A unique student number');
      await type(driver, 'firstName', name);
      await type(driver, 'lastName', 'Moyo');
      await click(driver, 'Add student');
      await waitForRows(driver, 'student-row', (rows) => rows.length === i + 1, `${i + 1} learners`);
      await waitForFigure(driver, 'Total students', String(i + 1));
    }
    await waitForFigure(driver, 'Active', '5');
    await settledScreenshot(driver, 'school-figures-after-enrolments');
  });

  it('draws a long reminders list in parts, and its messages follow the note as it is typed', async () => {
    const { driver } = app;
    const students = await addStudents(driver, 300, (i) => ({
      _id: `reminder-${String(i).padStart(3, '0')}`,
      studentNumber: `ST26${1000 + i}A`,
      firstName: `Pupil${i}`,
      lastName: 'Long',
      guardianName: `Guardian ${i}`,
      guardianPhone: '+263 77 000 0000',
    }));
    await openTab(driver, 'Reminders');
    await waitForText(driver, `Students: ${students}`);
    await waitForRows(driver, 'reminder-row', (rows) => rows.length > 0, 'the first reminders');
    const drawn = (await rowTexts(driver, 'reminder-row')).length;
    assert.ok(drawn < 100, `${drawn} of ${students} rows in the document`);

    await type(driver, 'customNote', 'Fees are due on Friday');
    assert.equal(await driver.executeScript('return document.querySelector(\'input[name="customNote"]\').value;'), 'Fees are due on Friday');
    await waitForRows(driver, 'reminder-row', (rows) => rows.every((r) => r.includes('Fees are due on Friday')), 'the note in every message');
    // Scrolled to its end, every student's row comes into the document, none of it at once.
    const { seen, most } = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const box = document.querySelector('[data-testid="reminder-list"]');
       const seen = new Set();
       let most = 0;
       let tries = 0;
       const step = () => requestAnimationFrame(() => setTimeout(() => {
         const rows = [...document.querySelectorAll('[data-testid="reminder-row"]')];
         for (const r of rows) seen.add(r.innerText);
         most = Math.max(most, rows.length);
         if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1 || ++tries > 500) done({ seen: [...seen], most });
         else {
           box.scrollTop += box.clientHeight / 2;
           step();
         }
       }, 50));
       step();`,
    );
    assert.equal(seen.length, students);
    assert.ok(seen.some((r) => r.includes('Pupil299 Long')), 'the last student added');
    assert.ok(seen.every((r) => r.includes('Fees are due on Friday')), 'the note in every message');
    assert.ok(most < 100, `${most} rows in the document at most`);
    await driver.executeScript('document.querySelector(\'[data-testid="reminder-list"]\').scrollIntoView({ block: "end" });');
    await settledScreenshot(driver, 'school-reminders-long');
  });

  it('follows the levels enabled in the school settings', async () => {
    const { driver } = app;
    await openTab(driver, 'Settings');
    await waitForText(driver, 'Education levels offered');
    await waitForText(driver, 'When adding records');
    // The checkbox inputs are transparent over their icons: click them as the icon's click does.
    for (const level of ['primary', 'high_school']) {
      await driver.executeScript(`document.querySelector('input[name="level-${level}"]').click();`);
    }
    await click(driver, 'Save settings');
    await waitForText(driver, 'Settings saved.');
    const settings = await call(driver, 'school_get_settings_cmd', { orgId: null });
    assert.deepEqual(settings.data.enabledLevels, ['tertiary']);
    assert.equal(settings.data.defaultLevel, 'tertiary');

    // One level: the picker is a single chip, the header names the school by it.
    await waitFor(
      driver,
      async () => (await driver.executeScript('return document.querySelector(\'[data-testid="level-picker"]\').innerText.trim();')) === 'Tertiary',
      undefined,
      'the single-level picker',
    );
    assert.ok((await bodyText(driver)).includes('Tertiary. Enrol students, assign classes, manage guardians, and send campus reminders.'));
    await settledScreenshot(driver, 'school-settings');

    await openTab(driver, 'Classes');
    await waitForText(driver, 'No programmes for Tertiary yet. Use starter templates or add manually.');
    const text = await bodyText(driver);
    for (const words of ['Add Tertiary starter programmes', 'Faculty', 'Programme coordinator', 'Campus / block']) {
      assert.ok(text.includes(words), words);
    }
    assert.equal((await rowTexts(driver, 'class-row')).length, 0);
    await openTab(driver, 'Directory');
    await waitForText(driver, 'Student directory');
    assert.ok((await bodyText(driver)).includes('Enrol student'));
  });
});
