// The discipline, health, security and communications pages in the real window:
// an incident and its points balance, a clinic visit whose next-due date is
// cleared, an ID card and a visitor, an announcement published and a message
// marked sent, and the notifications page that lists what was published.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  alertText,
  counterText,
  fieldValue,
  rowAction,
  setField,
  type,
  waitForCounter,
  waitForDialogClosed,
  waitForRows,
} from './support/records.mjs';
import { call, choose, click, open, openTab, registerOwnerByCommand, settledScreenshot, waitForPath } from './support/ui.mjs';

const pointsShown = (driver) =>
  driver.executeScript('return [...document.querySelectorAll("[data-points]")].map((p) => p.innerText);');

describe('discipline, health, security and communications pages', { timeout: 420_000 }, () => {
  let app;
  let tendai;
  let rudo;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    tendai = (await call(app.driver, 'school_create_student_cmd', { input: { firstName: 'Tendai', lastName: 'Moyo' } })).data;
    rudo = (await call(app.driver, 'school_create_student_cmd', { input: { firstName: 'Rudo', lastName: 'Dube' } })).data;
  });

  after(async () => {
    await app?.stop();
  });

  const label = (s) => `${s.firstName} ${s.lastName} (${s.studentNumber})`;

  it('records incidents and shows their points balance', async () => {
    const { driver } = app;
    await open(driver, '/discipline/');
    await waitForText(driver, 'No discipline records yet. Record the first incident to begin the case file.');

    await click(driver, 'New incident');
    await waitForText(driver, 'Blank = default by type');
    await choose(driver, 'studentId', label(tendai));
    await choose(driver, 'type', 'Suspension');
    await type(driver, 'description', 'Fought at break');
    await click(driver, 'Create record');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('Tendai Moyo'), 'the suspension');
    assert.deepEqual(await pointsShown(driver), ['-5']);
    await waitForCounter(driver, 'pointsBalance', -5);

    // A commendation with its points typed: +3 shown, the balance follows.
    await click(driver, 'New incident');
    await choose(driver, 'studentId', label(rudo));
    await choose(driver, 'type', 'Commendation');
    await type(driver, 'points', '3');
    await type(driver, 'description', 'Helped a classmate');
    await driver.executeScript('document.querySelector(\'input[name="parentNotified"]\').click();');
    await click(driver, 'Create record');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 2 && rows.some((r) => r.includes('Helped a classmate') && r.includes('Parent notified')), 'the commendation');
    assert.deepEqual((await pointsShown(driver)).sort(), ['+3', '-5']);
    await waitForCounter(driver, 'pointsBalance', -2);
    await waitForCounter(driver, 'total', 2);
    await waitForCounter(driver, 'suspension', 1);
    await waitForCounter(driver, 'open', 2);

    const stored = (await call(driver, 'discipline_get_cmd', { filters: null })).data;
    const suspension = stored.find((r) => r.type === 'suspension');
    assert.equal(suspension.points, -5);
    assert.equal(suspension.studentNumber, tendai.studentNumber);
    assert.equal(suspension.severity, 'medium');
    assert.equal(suspension.actionTaken, undefined);  // an empty field is not sent

    await rowAction(driver, 'Fought at break', 'Mark resolved');
    await waitForCounter(driver, 'open', 1);
    await waitForRows(driver, (rows) => rows.some((r) => r.includes('Fought at break') && r.includes('resolved')), 'the resolved incident');
    await settledScreenshot(driver, 'welfare-discipline');

    // The status filter asks the service; the counters stay organisation-wide.
    await choose(driver, 'filter-status', 'Resolved');
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('Fought at break'), 'the resolved incidents only');
    assert.equal(await counterText(driver, 'total'), '2');
    await choose(driver, 'filter-status', 'All');
    await waitForRows(driver, (rows) => rows.length === 2, 'every incident');

    // Deleted behind the page's back: the confirmed delete shows the service's answer.
    await call(driver, 'discipline_delete_cmd', { recordId: suspension._id });
    await driver.executeScript('window.confirm = () => true;');
    await rowAction(driver, 'Fought at break', 'Delete');
    await waitFor(driver, async () => (await alertText(driver, 'page-alert'))?.includes('Discipline record not found'), undefined, 'the page alert');
  });

  it('records a clinic visit and clears its next-due date', async () => {
    const { driver } = app;
    await open(driver, '/health/');
    await waitForText(driver, 'No health records yet. Add a clinic visit or immunization to get started.');
    await click(driver, 'New record');
    await waitForText(driver, 'New health record');
    assert.equal(await fieldValue(driver, 'type'), 'clinic_visit');
    await choose(driver, 'studentId', label(tendai));
    await type(driver, 'title', '  Sprained ankle ');
    await type(driver, 'provider', 'Nurse Banda');
    await setField(driver, 'nextDueDate', '2030-06-01');
    await click(driver, 'Create record');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('Sprained ankle') && rows[0].includes('Nurse Banda'), 'the clinic visit');
    await waitForCounter(driver, 'clinic_visit', 1);
    let [visit] = (await call(driver, 'health_get_cmd', { filters: null })).data;
    assert.equal(visit.title, 'Sprained ankle');
    assert.equal(visit.nextDueDate, '2030-06-01');

    await rowAction(driver, 'Sprained ankle', 'Edit');
    await waitForText(driver, 'Edit health record');
    assert.equal(await fieldValue(driver, 'nextDueDate'), '2030-06-01');
    await setField(driver, 'nextDueDate', '');
    await click(driver, 'Save changes');
    await waitForDialogClosed(driver);
    await waitFor(
      driver,
      async () => (await call(driver, 'health_get_cmd', { filters: null })).data[0].nextDueDate === null,
      undefined,
      'the cleared next-due date',
    );
    [visit] = (await call(driver, 'health_get_cmd', { filters: null })).data;
    assert.equal(visit.provider, 'Nurse Banda');
    await rowAction(driver, 'Sprained ankle', 'Edit');
    await waitForText(driver, 'Edit health record');
    assert.equal(await fieldValue(driver, 'nextDueDate'), '');
    await settledScreenshot(driver, 'welfare-health-edit');
    await click(driver, 'Cancel');
    await waitForDialogClosed(driver);
  });

  it('issues an ID card and logs a visitor', async () => {
    const { driver } = app;
    await open(driver, '/security/');
    await waitForText(driver, 'No access records yet. Issue an ID card or log a gate entry.');
    await click(driver, 'Issue ID');
    await waitForText(driver, 'Card number (auto if blank)');
    await choose(driver, 'studentId', label(rudo));
    await click(driver, 'Create record');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 1 && /Card ID-[0-9a-f]{8}/.test(rows[0]) && rows[0].includes('Rudo Dube'), 'the ID card');
    await waitForCounter(driver, 'id_card', 1);
    await waitForCounter(driver, 'today', 1);

    await click(driver, 'Register visitor');
    await waitForText(driver, 'Visitor name');
    await type(driver, 'visitorName', ' Mrs Chikore ');
    await type(driver, 'hostName', 'Head teacher');
    await type(driver, 'purpose', 'Fees meeting');
    await click(driver, 'Create record');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 2 && rows.some((r) => r.includes('Mrs Chikore') && r.includes('Fees meeting')), 'the visitor');
    await waitForCounter(driver, 'visitor', 1);
    await waitForCounter(driver, 'today', 2);

    const records = (await call(driver, 'security_get_cmd', { filters: null })).data;
    const card = records.find((r) => r.kind === 'id_card');
    const visitor = records.find((r) => r.kind === 'visitor');
    assert.match(card.cardNumber, /^ID-[0-9a-f]{8}$/);
    assert.equal(card.status, 'active');
    assert.equal(visitor.visitorName, 'Mrs Chikore');
    assert.equal(visitor.studentId, undefined);

    // Saved without changes, the visitor keeps the instant it was logged at, seconds included.
    await call(driver, 'security_update_cmd', { recordId: visitor._id, input: { eventAt: '2025-03-01T08:05:37.000Z' } });
    await open(driver, '/security/');
    await waitForRows(driver, (rows) => rows.length === 2, 'both records');
    await rowAction(driver, 'Mrs Chikore', 'Edit');
    await waitForText(driver, 'Edit record');
    await click(driver, 'Save changes');
    await waitForDialogClosed(driver);
    const kept = (await call(driver, 'security_get_cmd', { filters: { kind: 'visitor' } })).data[0];
    assert.equal(kept.eventAt, '2025-03-01T08:05:37.000Z');
    await waitForCounter(driver, 'today', 1);
    await settledScreenshot(driver, 'welfare-security');

    // An ID card needs a student: the save stays off until one is chosen.
    await click(driver, 'Issue ID');
    await waitForText(driver, 'Card number (auto if blank)');
    const saveEnabled = await driver.executeScript(
      "return [...document.querySelectorAll('[data-testid=\"record-dialog\"] button')].find((b) => b.textContent === 'Create record').disabled === false;",
    );
    assert.equal(saveEnabled, false);
    await click(driver, 'Cancel');
    await waitForDialogClosed(driver);
  });

  it('publishes an announcement, marks a message sent, and lists it on the notifications page', async () => {
    const { driver } = app;
    await open(driver, '/communications/');
    await waitForText(driver, 'Messages are logged locally; connect a gateway later for live delivery.');
    await waitForText(driver, 'No records yet.');
    await click(driver, 'New announcement');
    await waitForText(driver, 'Message body');
    await type(driver, 'title', 'Sports day on Friday');
    await type(driver, 'body', 'Parents are welcome from 9am.');
    await click(driver, 'Save');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('Sports day on Friday') && rows[0].includes('draft'), 'the draft');
    let [announcement] = (await call(driver, 'communications_get_cmd', { filters: { kind: 'announcement' } })).data;
    assert.equal(announcement.channel, 'in-app');
    assert.equal(announcement.sentAt, undefined);

    await rowAction(driver, 'Sports day on Friday', 'Publish');
    await waitForRows(driver, (rows) => rows[0].includes('published'), 'the published announcement');
    await waitForCounter(driver, 'published', 1);
    [announcement] = (await call(driver, 'communications_get_cmd', { filters: { kind: 'announcement' } })).data;
    assert.match(announcement.sentAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.000Z$/);
    await settledScreenshot(driver, 'welfare-communications');

    await openTab(driver, 'Bulk SMS');
    await waitForText(driver, 'No records yet.');
    await click(driver, 'Compose SMS');
    await type(driver, 'title', 'School closes early');
    await click(driver, 'Save');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('School closes early'), 'the SMS');
    await rowAction(driver, 'School closes early', 'Mark sent');
    await waitForRows(driver, (rows) => rows[0].includes('sent'), 'the sent SMS');
    await waitForCounter(driver, 'published', 2);
    await waitForCounter(driver, 'sms', 1);
    const [sms] = (await call(driver, 'communications_get_cmd', { filters: { kind: 'sms' } })).data;
    assert.equal(sms.status, 'sent');
    assert.equal(sms.channel, 'sms');
    assert.ok(sms.sentAt);

    await open(driver, '/notifications/');
    await waitForText(driver, 'Sports day on Friday');
    await waitForText(driver, 'Parents are welcome from 9am.');
    await settledScreenshot(driver, 'welfare-notifications');
  });
});
