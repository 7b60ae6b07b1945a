// Attendance, the timetable and learning materials in the real window: a class register
// taken, seen again after the date moves away and back, with the day's and the term's
// figures; a timetable clash refused with the native message; a learning item published
// and seen only at its own level.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  call,
  choose,
  click,
  clickInRow,
  open,
  registerOwnerByCommand,
  rowTexts,
  setField,
  settledScreenshot,
  type,
  waitForPath,
  waitForRows,
} from './support/ui.mjs';

const pad = (n) => String(n).padStart(2, '0');
const localDate = (d = new Date()) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

const card = (driver, label) =>
  driver.executeScript(
    'const c = document.querySelector(`[data-stat-card="${arguments[0]}"]`); return c ? c.innerText.replace(arguments[0], "").trim() : null;',
    label,
  );
async function waitForCards(driver, want) {
  let seen = {};
  await waitFor(
    driver,
    async () => {
      seen = {};
      for (const label of Object.keys(want)) seen[label] = await card(driver, label);
      return Object.keys(want).every((label) => seen[label] === want[label]);
    },
    undefined,
    `the figures ${JSON.stringify(want)}`,
  ).catch((e) => {
    throw new Error(`${e.message}; the page shows ${JSON.stringify(seen)}`);
  });
}

const textOf = (driver, selector) =>
  driver.executeScript('const e = document.querySelector(arguments[0]); return e ? e.innerText.trim() : null;', selector);
async function waitForTextOf(driver, selector, want) {
  let seen = null;
  await waitFor(driver, async () => (seen = await textOf(driver, selector)) === want, undefined, `${selector} ${JSON.stringify(want)}`).catch(
    (e) => {
      throw new Error(`${e.message}; it shows ${JSON.stringify(seen)}`);
    },
  );
}

/** The chosen status of each register row, by student number. */
const chosenStatuses = (driver) =>
  driver.executeScript(`return Object.fromEntries([...document.querySelectorAll('[data-testid="register-row"]')].map((r) =>
    [r.dataset.student, r.querySelector('[data-chosen="true"]')?.dataset.status ?? null]));`);
const sorted = (o) => JSON.stringify(Object.entries(o).sort());
async function waitForStatuses(driver, want, what) {
  let seen = {};
  await waitFor(driver, async () => sorted((seen = await chosenStatuses(driver))) === sorted(want), undefined, what).catch((e) => {
    throw new Error(`${e.message}; the register shows ${JSON.stringify(seen)}`);
  });
}

async function markStudent(driver, number, status) {
  const chip = await driver.executeScript(
    'return document.querySelector(`[data-testid="register-row"][data-student="${arguments[0]}"] [data-status="${arguments[1]}"]`);',
    number,
    status,
  );
  assert.ok(chip, `no ${status} chip for ${number}`);
  await chip.click();
}

describe('attendance, timetable and learning materials', { timeout: 400_000 }, () => {
  let app;
  let org;
  const number = {}; // first name -> student number
  const studentId = {};
  const classId = {};

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    org = (await registerOwnerByCommand(app.driver)).user.companyId;
    for (const name of ['Grade 4A', 'Grade 5B']) {
      const made = await call(app.driver, 'school_create_class_cmd', { input: { name, educationLevel: 'primary' } });
      assert.equal(made.success, true, made.error);
      classId[name] = made.data._id;
    }
    for (const [firstName, lastName, cls] of [
      ['Tendai', 'Moyo', 'Grade 4A'],
      ['Rudo', 'Dube', 'Grade 4A'],
      ['Farai', 'Ncube', 'Grade 5B'],
    ]) {
      const made = await call(app.driver, 'school_create_student_cmd', { input: { firstName, lastName, classId: classId[cls] } });
      assert.equal(made.success, true, made.error);
      number[firstName] = made.data.studentNumber;
      studentId[firstName] = made.data._id;
    }
  });

  after(async () => {
    await app?.stop();
  });

  it('takes a class register, keeps it across a change of date, and counts the day and the term', async () => {
    const { driver } = app;
    const today = localDate();
    await open(driver, '/attendance/');
    await waitForText(driver, 'Mark daily class attendance — manual entry with offline sync support.');
    await waitForRows(driver, 'register-row', (rows) => rows.length === 3, 'every active student of the level');
    assert.equal(await driver.executeScript('return document.querySelector(\'input[name="date"]\').value;'), today);
    await waitForCards(driver, { Present: '0', Absent: '0', Late: '0' });

    await choose(driver, 'class-filter', 'Grade 4A');
    await waitForStatuses(driver, { [number.Tendai]: 'present', [number.Rudo]: 'present' }, 'the class register, all present');
    assert.equal(await textOf(driver, '[data-testid="saved-caption"]'), null);
    await markStudent(driver, number.Rudo, 'absent');
    await waitForStatuses(driver, { [number.Tendai]: 'present', [number.Rudo]: 'absent' }, 'Rudo marked absent');
    await click(driver, 'Save attendance');
    await waitForTextOf(driver, '[data-testid="saved-caption"]', `2 record(s) saved for ${today}.`);
    await waitForCards(driver, { Present: '1', Absent: '1', Late: '0' });
    const term = await call(driver, 'attendance_get_term_stats_cmd', { classId: classId['Grade 4A'] });
    await waitFor(driver, async () => (await card(driver, 'Term %'))?.startsWith('50%'), undefined, 'the term rate');
    assert.ok((await card(driver, 'Term %')).includes(term.data.term.label), 'the term names itself');
    await settledScreenshot(driver, 'attendance-saved');

    // Another date has no register yet; the way back shows what was stored.
    await setField(driver, 'date', '2020-01-15');
    await waitForCards(driver, { Present: '0', Absent: '0' });
    await waitForStatuses(driver, { [number.Tendai]: 'present', [number.Rudo]: 'present' }, 'an empty register');
    assert.equal(await textOf(driver, '[data-testid="saved-caption"]'), null);
    await setField(driver, 'date', today);
    await waitForStatuses(driver, { [number.Tendai]: 'present', [number.Rudo]: 'absent' }, 'the stored register');
    await waitForTextOf(driver, '[data-testid="saved-caption"]', `2 record(s) saved for ${today}.`);
    await waitForCards(driver, { Present: '1', Absent: '1' });

    const stored = await call(driver, 'attendance_get_cmd', { filters: { date: today } });
    assert.deepEqual(
      stored.data.map((m) => [m.studentId, m.classId, m.status, m.method, 'updatedAt' in m]).sort(),
      [
        [studentId.Rudo, classId['Grade 4A'], 'absent', 'manual', false],
        [studentId.Tendai, classId['Grade 4A'], 'present', 'manual', false],
      ].sort(),
    );
    assert.ok(stored.data.every((m) => m.orgId === org));
    await settledScreenshot(driver, 'attendance-back');
  });

  it('refuses a timetable clash with the native message and keeps the dialog open', async () => {
    const { driver } = app;
    await open(driver, '/timetable/');
    await waitForText(driver, 'Schedule class periods with live conflict checks for class, teacher, and room clashes.');
    await waitForText(driver, 'No timetable slots yet. Add a period for a class.');

    await click(driver, 'Add slot');
    await choose(driver, 'classId', 'Grade 4A');
    await type(driver, 'teacherName', 'Mr Dube');
    await type(driver, 'room', 'B12');
    await click(driver, 'Save');
    await waitForRows(driver, 'slot-row', (rows) => rows.length === 1 && rows[0].includes('Grade 4A') && rows[0].includes('Mr Dube'), 'the first slot');

    await click(driver, 'Add slot');
    await choose(driver, 'classId', 'Grade 5B');
    await type(driver, 'teacherName', 'Mr Dube');
    await type(driver, 'room', 'B12');
    await click(driver, 'Save');
    await waitForTextOf(
      driver,
      '[data-testid="dialog-alert"]',
      'Teacher Mr Dube is already scheduled in this period; Room B12 is already booked in this period',
    );
    assert.ok(await textOf(driver, '[data-testid="slot-dialog"]'), 'the dialog stays open');
    await settledScreenshot(driver, 'timetable-clash');

    await type(driver, 'period', '2');
    await click(driver, 'Save');
    await waitForRows(driver, 'slot-row', (rows) => rows.length === 2, 'the second slot in period 2');
    await waitForTextOf(driver, '[data-testid="figure-Slots"]', '2');
    assert.equal(await textOf(driver, '[data-testid="figure-Teachers"]'), '1');
    assert.equal(await textOf(driver, '[data-testid="figure-Conflicts"]'), '0');
    const [first, second] = await rowTexts(driver, 'slot-row');
    assert.match(first, /Monday\s+1\s+Grade 4A/);
    assert.match(second, /Monday\s+2\s+Grade 5B/);
    await settledScreenshot(driver, 'timetable');
  });

  it('publishes a learning item and shows each item at its own level', async () => {
    const { driver } = app;
    await open(driver, '/lms/');
    await waitForText(driver, 'Publish courses, assignments, quizzes, forums, and materials linked to live classes and subjects.');
    await waitForText(driver, 'No LMS items yet. Create a course, assignment, or quiz.');

    await click(driver, 'New item');
    await type(driver, 'title', '  Fractions quiz ');
    await choose(driver, 'kind', 'Quiz');
    await choose(driver, 'classId', 'Grade 4A');
    await click(driver, 'Save');
    await waitForRows(driver, 'lms-row', (rows) => rows.length === 1 && rows[0].includes('draft'), 'the draft');
    await clickInRow(driver, 'Fractions quiz', 'Publish');
    await waitForRows(driver, 'lms-row', (rows) => rows.length === 1 && rows[0].includes('published'), 'the published quiz');
    await waitForTextOf(driver, '[data-testid="figure-Published"]', '1');
    assert.equal(await textOf(driver, '[data-testid="figure-Quizzes"]'), '1');

    // An item made at the high-school level is not shown at the primary level.
    await click(driver, 'High school', { selector: '[data-testid="level-picker"] .MuiChip-root' });
    await waitForText(driver, 'No LMS items yet. Create a course, assignment, or quiz.');
    await click(driver, 'New item');
    await type(driver, 'title', 'Algebra essay');
    await choose(driver, 'kind', 'Assignment');
    await click(driver, 'Save');
    await waitForRows(driver, 'lms-row', (rows) => rows.length === 1 && rows[0].startsWith('Algebra essay'), 'the essay at its level');
    await click(driver, 'Primary', { selector: '[data-testid="level-picker"] .MuiChip-root' });
    await waitForRows(driver, 'lms-row', (rows) => rows.length === 1 && rows[0].startsWith('Fractions quiz'), 'the quiz alone at primary');
    await settledScreenshot(driver, 'lms');
    const items = await call(driver, 'lms_get_cmd', {});
    assert.deepEqual(
      items.data.map((i) => [i.title, i.educationLevel, i.status]).sort(),
      [
        ['Algebra essay', 'high_school', 'draft'],
        ['Fractions quiz', 'primary', 'published'],
      ],
    );

    // The dashboard counts the assignment, and the two timetable slots as its calendar events.
    await open(driver, '/dashboard/');
    await waitForTextOf(driver, '[data-figure="Assignments due"] [data-figure-value]', '1');
    assert.equal(await textOf(driver, '[data-figure="Calendar events"] [data-figure-value]'), '2');
    assert.equal(await driver.executeScript("return document.querySelectorAll('[data-figure]').length;"), 12);
  });
});
