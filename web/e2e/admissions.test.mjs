// Admissions, academics and the dashboard in the real window: an application taken
// from new to enrolled and found on the students page, a subject tree built on the
// academics page, and the dashboard as the owner and as a member with two modules.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  bodyText,
  call,
  choose,
  click,
  clickInRow,
  open,
  openTab,
  OWNER,
  registerOwnerByCommand,
  rowTexts,
  settledScreenshot,
  signInNewMember,
  type,
  waitForPath,
  waitForRows,
} from './support/ui.mjs';

const MEMBER = { firstName: 'Nyasha', lastName: 'Dube', email: 'nyasha@hill.test', username: 'nyasha', password: 'member-pass-1' };

const text = (driver, selector) =>
  driver.executeScript('const e = document.querySelector(arguments[0]); return e ? e.innerText : null;', selector);

/** The dashboard's figure labels with their values, and its quick links, once loaded. */
async function dashboardView(driver) {
  await waitFor(
    driver,
    () => driver.executeScript("return !document.querySelector('[data-testid=\"dashboard-loading\"]') && !!document.querySelector('[data-testid=\"quick-links\"]');"),
    undefined,
    'the dashboard figures',
  );
  return driver.executeScript(`return {
    figures: Object.fromEntries([...document.querySelectorAll('[data-figure]')].map((c) => [c.dataset.figure, c.querySelector('[data-figure-value]').innerText])),
    charts: [...document.querySelectorAll('[data-chart]')].map((c) => c.dataset.chart),
    links: [...document.querySelectorAll('[data-quick-link]')].map((l) => l.dataset.quickLink),
  };`);
}

describe('admissions, academics and the dashboard', { timeout: 400_000 }, () => {
  let app;
  let owner;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    owner = (await registerOwnerByCommand(app.driver)).user;
    await open(app.driver, '/admissions/');
    await waitForText(app.driver, 'Create applications as pending, then Accept or Reject.');
  });

  after(async () => {
    await app?.stop();
  });

  it("draws a new school's trends on axes it can label", async () => {
    const { driver } = app;
    await open(driver, '/dashboard/');
    await dashboardView(driver);
    // The charts draw their axes once they have measured their boxes.
    let ticks = {};
    await waitFor(
      driver,
      async () => {
        ticks = await driver.executeScript(`return Object.fromEntries([...document.querySelectorAll('[data-chart]')].map((c) => {
          c.scrollIntoView({ block: 'center' });
          return [c.dataset.chart, [...c.querySelectorAll('.MuiChartsAxis-directionY .MuiChartsAxis-tickLabel')].map((t) => t.textContent)];
        }));`);
        return Object.values(ticks).length === 2 && Object.values(ticks).every((t) => t.length > 0);
      },
      undefined,
      'the trend axes',
    );
    assert.deepEqual(ticks['Enrollment trend'].filter((t) => !/^\d+$/.test(t)), [], JSON.stringify(ticks));
    assert.ok(ticks['Enrollment trend'].includes('0'), JSON.stringify(ticks));
    assert.ok(!JSON.stringify(ticks).includes('\u2026'), JSON.stringify(ticks));
    console.log(`a new school's trends: ${await settledScreenshot(driver, 'dashboard-new-school-trends')}`);
    await open(driver, '/admissions/');
    await waitForText(driver, 'Create applications as pending, then Accept or Reject.');
  });

  it('takes an application from new to enrolled and finds the student on the students page', async () => {
    const { driver } = app;
    await waitForText(driver, 'No applications yet. Add a new application to get started.');
    await click(driver, 'New application');
    await waitForText(driver, 'Use Accept or Reject on the applications list to make a decision.');
    await type(driver, 'firstName', 'Tendai');
    await type(driver, 'lastName', 'Moyo');
    await type(driver, 'guardianName', 'Rudo Moyo');
    await type(driver, 'programApplied', 'Grade 1');
    await click(driver, 'Create pending');
    await waitForRows(driver, 'application-row', (rows) => rows.length === 1 && rows[0].includes('Pending'), 'the pending application');
    const [row] = await rowTexts(driver, 'application-row');
    assert.match(row, /APP\d{6}[A-HJ-NP-Z]/);
    for (const shown of ['Tendai Moyo', 'Grade 1', 'Rudo Moyo']) assert.ok(row.includes(shown), shown);

    await driver.executeScript('window.confirm = () => true;');
    await clickInRow(driver, 'Tendai Moyo', 'Accept application');
    await waitForRows(driver, 'application-row', (rows) => rows[0].includes('Accepted'), 'the accepted application');

    // A move the native side refuses is shown in the dialog, which keeps its input.
    await clickInRow(driver, 'Tendai Moyo', 'Edit application');
    await waitForText(driver, 'Edit application');
    await choose(driver, 'status', 'Interview');
    await click(driver, 'Save');
    await waitFor(driver, async () => (await text(driver, '[data-testid="dialog-alert"]'))?.startsWith('Cannot change status from accepted to interview'), undefined, 'the refusal');
    await settledScreenshot(driver, 'admissions-refused-move');
    await click(driver, 'Cancel');

    await clickInRow(driver, 'Tendai Moyo', 'Enrol as student');
    await waitForRows(driver, 'application-row', (rows) => rows[0].includes('Enrolled'), 'the enrolled application');
    const buttons = await driver.executeScript("return document.querySelector('[data-testid=\"application-row\"]').querySelectorAll('button').length;");
    assert.equal(buttons, 0, 'an enrolled row offers no action');
    await waitFor(driver, async () => (await text(driver, '[data-stat-card="Enrolled"]'))?.trim().endsWith('1'), undefined, 'the enrolled figure');
    await settledScreenshot(driver, 'admissions-enrolled');

    const students = await call(driver, 'school_get_students_cmd', { filters: null });
    assert.equal(students.data.length, 1);
    assert.equal(students.data[0].guardianName, 'Rudo Moyo');
    await open(driver, '/school/');
    await openTab(driver, 'Directory');
    await waitForRows(driver, 'student-row', (rows) => rows.some((r) => r.includes('Tendai Moyo') && r.includes(students.data[0].studentNumber)), 'the enrolled student');
    await settledScreenshot(driver, 'admissions-student-directory');
  });

  it('builds a subject tree on the academics page', async () => {
    const { driver } = app;
    await open(driver, '/academics/');
    await waitForText(driver, 'Academic structure');
    await openTab(driver, 'Structure');
    await waitForText(driver, 'No faculties, departments, programmes, or courses yet.');

    const add = async (name, kind, parent) => {
      await click(driver, 'Add structure');
      await waitForText(driver, 'Add structure', 5000);
      await type(driver, 'name', name);
      await choose(driver, 'kind', kind);
      if (parent) await choose(driver, 'parentId', parent);
      await click(driver, 'Save');
      await waitForRows(driver, 'structure-row', (rows) => rows.some((r) => r.startsWith(name)), name);
    };
    await add('Engineering', 'Faculty');
    await add('Civil', 'Department', 'Faculty \u00b7 Engineering');
    await add('BSc Civil', 'Programme', 'Department \u00b7 Civil');
    await add('Statics', 'Course', 'Programme \u00b7 BSc Civil');
    const rows = await rowTexts(driver, 'structure-row');
    assert.ok(rows.find((r) => r.startsWith('Statics')).includes('BSc Civil'));
    assert.ok(rows.find((r) => r.startsWith('Civil')).includes('Engineering'));

    // The kind filter narrows the list and the parent choices alike.
    await choose(driver, 'kind-filter', 'Course');
    await waitForRows(driver, 'structure-row', (r) => r.length === 1 && r[0].startsWith('Statics'), 'the courses only');
    await choose(driver, 'kind-filter', 'All kinds');
    await waitForRows(driver, 'structure-row', (r) => r.length === 4, 'every item');

    // Moving the department back to no parent clears the stored parent.
    await clickInRow(driver, 'Civil', 'Edit');
    await waitForText(driver, 'Edit structure');
    await choose(driver, 'parentId', 'None');
    await click(driver, 'Save');
    await waitForRows(driver, 'structure-row', (r) => !r.find((x) => x.startsWith('Civil')).includes('Engineering'), 'the moved department');
    const items = await call(driver, 'academics_get_programmes_cmd', { filters: null });
    const civil = items.data.find((p) => p.name === 'Civil');
    assert.equal(civil.parentId, null);
    assert.equal(items.data.find((p) => p.name === 'Statics').parentId, items.data.find((p) => p.name === 'BSc Civil')._id);

    await openTab(driver, 'Subjects');
    await click(driver, 'New subject');
    await waitForText(driver, 'New subject', 5000);
    await type(driver, 'name', 'Structural analysis');
    await type(driver, 'code', 'CE201');
    await type(driver, 'credits', '6');
    await type(driver, 'department', 'Civil');
    await click(driver, 'Save');
    await waitForRows(driver, 'subject-row', (r) => r.length === 1 && r[0].includes('CE201') && r[0].includes('6'), 'the subject');
    await waitFor(driver, async () => (await text(driver, '[data-testid="figure-Faculties"]')) === '1', undefined, 'the faculty figure');
    assert.equal(await text(driver, '[data-testid="figure-Programmes"]'), '1');
    assert.equal(await text(driver, '[data-testid="figure-Subjects"]'), '1');
    await openTab(driver, 'Structure');
    await settledScreenshot(driver, 'academics-structure');
  });

  it('shows the owner every figure, both trends and every department', async () => {
    const { driver } = app;
    const org = owner.companyId;
    const now = new Date().toISOString();
    await call(driver, 'write_collection', {
      collection: 'cashier_transactions',
      docs: [{ _id: 'tx1', orgId: org, isSchoolPayment: true, amount: 1234.5, createdAt: now, type: 'deposit' }],
    });
    await call(driver, 'write_collection', {
      collection: 'school_attendance',
      docs: [
        { _id: 'm1', orgId: org, date: now.slice(0, 10), status: 'present' },
        { _id: 'm2', orgId: org, date: now.slice(0, 10), status: 'late' },
      ],
    });
    await open(driver, '/dashboard/');
    await waitForText(driver, `Welcome back, ${OWNER.firstName}.`);
    const view = await dashboardView(driver);
    assert.deepEqual(view.figures, {
      'Total students': '1',
      'Active students': '1',
      'Classes / programmes': '0',
      'Teachers / lecturers': '1',
      'Attendance today': '2',
      'Fees collected today': '$1,235',
      'Library loans': '0',
      'Assignments due': '0',
      'Upcoming exams': '0',
      'Hostel occupancy': '0%',
      'Transport status': '0',
      'Calendar events': '0',
    });
    assert.deepEqual(view.charts, ['Enrollment trend', 'Fee revenue trend']);
    assert.ok(view.links.includes('Admissions') && view.links.includes('Finance') && view.links.includes('Administration'), view.links.join());
    assert.ok((await bodyText(driver)).includes('Student directory'));
    await settledScreenshot(driver, 'dashboard-owner');
  });

  it('shows a member with two modules only their figures and links', async () => {
    const { driver } = app;
    await signInNewMember(driver, MEMBER, ['admissions', 'school']);

    await open(driver, '/dashboard/');
    await waitForText(driver, `Welcome back, ${MEMBER.firstName}.`);
    const view = await dashboardView(driver);
    assert.deepEqual(view.figures, {
      'Total students': '1',
      'Active students': '1',
      'Classes / programmes': '0',
      'Attendance today': '2',
    });
    assert.deepEqual(view.charts, ['Enrollment trend']);
    assert.deepEqual(view.links, ['Admissions', 'Students']);
    await settledScreenshot(driver, 'dashboard-member');
    await driver.executeScript("document.querySelector('[data-testid=\"quick-links\"]').scrollIntoView();");
    await settledScreenshot(driver, 'dashboard-member-links');

    await driver.findElement({ css: '[data-quick-link="Admissions"]' }).click();
    await waitForPath(driver, '/admissions');
    await waitForRows(driver, 'application-row', (rows) => rows.length === 1 && rows[0].includes('Enrolled'), 'the application for the member');
  });
});
