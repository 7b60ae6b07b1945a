// The exams page in the real window: an assessment scheduled for a class, five scores
// entered and graded by the school's scale (one entered again), the assessment taken
// through grading to published, then deleted with its results.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  call,
  choose,
  click,
  clickInRow,
  open,
  openTab,
  registerOwnerByCommand,
  settledScreenshot,
  type,
  waitForPath,
} from './support/ui.mjs';

const rowTexts = (driver, testId) =>
  driver.executeScript('return [...document.querySelectorAll(`[data-testid="${arguments[0]}"]`)].map((r) => r.innerText);', testId);

async function waitForRows(driver, testId, check, what) {
  let rows = [];
  await waitFor(
    driver,
    async () => check((rows = await rowTexts(driver, testId))),
    undefined,
    what,
  ).catch((e) => {
    throw new Error(`${e.message}; the rows are ${JSON.stringify(rows)}`);
  });
}

/** Types into the student picker and takes the option `label`. */
async function pickStudent(driver, search, label) {
  await type(driver, 'studentId', search);
  await click(driver, label, { selector: '[role="option"]' });
  await waitFor(
    driver,
    () => driver.executeScript("return document.querySelector('input[name=\"studentId\"]').value === arguments[0];", label),
    undefined,
    `${label} picked`,
  );
}

const figure = (driver, label) =>
  driver.executeScript(
    'const c = document.querySelector(`[data-stat-card="${arguments[0]}"]`); return c ? c.innerText.replace(arguments[0], "").trim() : null;',
    label,
  );
async function waitForFigure(driver, label, value) {
  await waitFor(driver, async () => (await figure(driver, label)) === value, undefined, `${label} ${value}`);
}

// Scores out of 50 and the letter each earns: 90%, 76%, 62%, 52%, 24%.
const SCORES = [
  ['Tendai', 'Moyo', '45', 'A'],
  ['Rudo', 'Dube', '38', 'B'],
  ['Farai', 'Ncube', '31', 'C'],
  ['Tariro', 'Banda', '26', 'D'],
  ['Nyasha', 'Phiri', '12', 'F'],
];

describe('exams page', { timeout: 300_000 }, () => {
  let app;
  const label = {};  // first name -> the picker's label

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    const { driver } = app;
    assert.equal((await call(driver, 'school_update_settings_cmd', { input: { gradingSystem: 'letter' } })).success, true);
    const form = await call(driver, 'school_create_class_cmd', { input: { name: 'Form 2A', educationLevel: 'primary' } });
    assert.equal(form.success, true, form.error);
    await call(driver, 'school_create_class_cmd', { input: { name: 'Form 3B', educationLevel: 'primary' } });
    for (const [firstName, lastName] of SCORES) {
      const created = await call(driver, 'school_create_student_cmd', { input: { firstName, lastName, classId: form.data._id } });
      assert.equal(created.success, true, created.error);
      label[firstName] = `${firstName} ${lastName} (${created.data.studentNumber})`;
    }
    // A student of another level is never offered.
    await call(driver, 'school_create_student_cmd', { input: { firstName: 'Chipo', lastName: 'Zulu', educationLevel: 'tertiary' } });
  });

  after(async () => {
    await app?.stop();
  });

  it('schedules an assessment for a class, grades five scores, publishes it and deletes it with its results', async () => {
    const { driver } = app;
    await open(driver, '/exams/');
    await waitForText(driver, 'Schedule assessments, capture scores, and publish results from live student and subject data.');
    await waitForText(driver, 'No assessments yet. Create a test, CA, or exam.');

    await click(driver, 'New assessment');
    await waitForText(driver, 'Empty or 0 means 100');
    await type(driver, 'title', '  Mid-term mathematics ');
    await choose(driver, 'kind', 'Mid-term');
    await type(driver, 'maxScore', '50');
    await choose(driver, 'classId', 'Form 2A');
    await type(driver, 'term', ' Term 1 ');
    await settledScreenshot(driver, 'exams-new-assessment');
    await click(driver, 'Save');
    await waitForRows(driver, 'exam-row', (rows) => rows.length === 1 && rows[0].includes('Mid-term mathematics'), 'the new assessment');
    const [row] = await rowTexts(driver, 'exam-row');
    for (const shown of ['Mid-term', 'Form 2A', 'scheduled', 'Grade']) assert.ok(row.includes(shown), `${shown} in ${row}`);
    await waitForFigure(driver, 'Upcoming', '1');
    const [exam] = (await call(driver, 'exams_get_cmd', { filters: null })).data;
    assert.equal(exam.title, 'Mid-term mathematics');
    assert.equal(exam.maxScore, 50);
    assert.equal(exam.term, 'Term 1');
    assert.equal(exam.educationLevel, 'primary');
    assert.match(exam.termId, /^\d{4}-T\d$/);  // stamped with the current term of its year
    assert.equal(exam.notes, undefined);  // an empty field is not sent
    await settledScreenshot(driver, 'exams-scheduled');
    // A search that keeps no row shows the table's one empty text, as the page is specified.
    await type(driver, 'exams-search', 'physics');
    await waitForText(driver, 'No assessments yet. Create a test, CA, or exam.');
    await type(driver, 'exams-search', '');
    await waitForRows(driver, 'exam-row', (rows) => rows.length === 1, 'the assessment again');

    await openTab(driver, 'Results');
    await waitForText(driver, 'No results yet. Enter scores against an assessment.');
    const enter = async (firstName, score, shot) => {
      await click(driver, 'Enter score');
      await waitForText(driver, 'Remarks');
      await choose(driver, 'examId', 'Mid-term mathematics');
      await pickStudent(driver, firstName, label[firstName]);
      await type(driver, 'score', score);
      if (shot) await settledScreenshot(driver, shot);
      await click(driver, 'Save');
      await waitFor(driver, () => driver.executeScript("return !document.querySelector('[data-testid=\"score-dialog\"]');"), undefined, 'the dialog closed');
    };
    // Only the level's students are offered.
    await click(driver, 'Enter score');
    await type(driver, 'studentId', 'Chipo');
    await waitForText(driver, 'No active student of this level');
    await click(driver, 'Cancel');

    for (const [firstName, , score] of SCORES) await enter(firstName, score, firstName === 'Tendai' && 'exams-enter-score');
    await waitForRows(driver, 'result-row', (rows) => rows.length === 5, 'five results');
    for (const [firstName, lastName, score, grade] of SCORES) {
      const r = (await rowTexts(driver, 'result-row')).find((t) => t.includes(`${firstName} ${lastName}`));
      assert.ok(r, `${firstName}'s result`);
      assert.ok(r.includes(`${score} / 50`) && r.includes(grade), `${firstName}: ${r}`);
    }
    await waitForFigure(driver, 'Results', '5');
    // A second score for a student replaces the first: still five results.
    await enter('Nyasha', '36');
    await waitForRows(driver, 'result-row', (rows) => rows.length === 5 && rows.some((r) => r.includes('Nyasha Phiri') && r.includes('36 / 50') && r.includes('B')), 'the re-entered score');
    await settledScreenshot(driver, 'exams-results');

    await openTab(driver, 'Assessments');
    await clickInRow(driver, 'Mid-term mathematics', 'Grade');
    await waitForRows(driver, 'exam-row', (rows) => rows[0].includes('grading') && rows[0].includes('Publish'), 'the assessment in grading');
    await waitForFigure(driver, 'Pending grading', '1');
    await waitForFigure(driver, 'Upcoming', '0');
    await clickInRow(driver, 'Mid-term mathematics', 'Publish');
    await waitForRows(driver, 'exam-row', (rows) => rows[0].includes('published') && !rows[0].includes('Publish'), 'the published assessment');
    await waitForFigure(driver, 'Published', '1');
    await settledScreenshot(driver, 'exams-published');

    await driver.executeScript('window.confirm = () => true;');
    await clickInRow(driver, 'Mid-term mathematics', 'Delete');
    await waitForText(driver, 'No assessments yet. Create a test, CA, or exam.');
    await waitForFigure(driver, 'Results', '0');
    await waitForFigure(driver, 'Published', '0');
    await openTab(driver, 'Results');
    await waitForText(driver, 'No results yet. Enter scores against an assessment.');
    assert.deepEqual((await call(driver, 'exams_get_results_cmd', { filters: null })).data, []);
    await settledScreenshot(driver, 'exams-deleted');
  });
});
