// A member's way in: asking to join an organisation, waiting for the owner, the
// dashboard alone once approved with no department, and meeting the module guard
// once approved with other modules.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  OWNER,
  bodyText,
  call,
  click,
  open,
  registerOwnerByCommand,
  settledScreenshot,
  type,
  waitForPath,
} from './support/ui.mjs';

/** The entries of the navigation, as the member sees them. */
const navEntries = (driver) =>
  driver.executeScript(
    "return [...document.querySelectorAll('[data-nav-view] .MuiListItemText-primary, [data-nav-view] .MuiListItemButton-root')].map((e) => e.textContent);",
  );
/** Whether the navigation offers any of the pages a member without a department may not open. */
const offersClosedPages = (entries) => entries.some((t) => /Reports|Analytics|Communication|Notifications/.test(t));

const MEMBER = { firstName: 'Bo', lastName: 'Moyo', email: 'bo@hill.test', username: 'bo', password: 'member-pass-1' };

describe('a member joins an organisation', { timeout: 240_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    await call(app.driver, 'auth_logout');
    await open(app.driver, '/sign-in');
  });

  after(async () => {
    await app?.stop();
  });

  it('asks to join and sees the pending screen', async () => {
    const { driver } = app;
    await waitForText(driver, 'Select your profile — password only when you continue.');
    await click(driver, 'Log in with a new user');
    await click(driver, 'Join company');
    await type(driver, 'firstName', MEMBER.firstName);
    await type(driver, 'lastName', MEMBER.lastName);
    await type(driver, 'email', MEMBER.email);
    await type(driver, 'username', MEMBER.username);
    await type(driver, 'password', MEMBER.password);
    await type(driver, 'company', 'Hill');
    await click(driver, await optionLabel(driver), { selector: '[role="option"]' });
    await click(driver, 'Create account');
    await waitForPath(driver, '/dashboard');
    await waitForText(driver, 'Join request pending');
    assert.match(await bodyText(driver), new RegExp(`Your join request to ${OWNER.companyName} is pending approval`));
    const current = await call(driver, 'auth_get_current_user');
    assert.equal(current.sessionUser.publicMetadata.role, 'pending');
    assert.ok(!offersClosedPages(await navEntries(driver)), `the pending member's menu: ${await navEntries(driver)}`);
    console.log(`pending screenshot: ${await settledScreenshot(driver, 'member-pending')}`);
  });

  it('once approved with no department opens the dashboard, settings, profile and help only', async () => {
    const { driver } = app;
    const member = (await call(driver, 'auth_get_current_user')).user;
    await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
    const requests = await call(driver, 'join_requests_get_for_current_org_cmd');
    const request = requests.data.find((r) => r.userId === member.id);
    assert.ok(request, 'the join request is listed for the owner');
    const approved = await call(driver, 'admin_approve_join_request_cmd', { requestId: request._id });
    assert.equal(approved.success, true, approved.error);
    await call(driver, 'auth_login', { identifier: MEMBER.username, password: MEMBER.password });
    const me = await call(driver, 'auth_get_current_user');
    assert.deepEqual(me.sessionUser.publicMetadata.allowedModules, ['dashboard']);

    await open(driver, '/dashboard');
    await waitForText(driver, 'No modules assigned');
    const entries = await navEntries(driver);
    assert.ok(!offersClosedPages(entries), `the menu offers more than the dashboard: ${entries}`);
    console.log(`unassigned screenshot: ${await settledScreenshot(driver, 'member-unassigned')}`);
    for (const path of ['/settings', '/profile', '/docs']) {
      await open(driver, path);
      await waitFor(driver, async () => !(await bodyText(driver)).includes('Not allowed'), undefined, `${path} opens`);
    }
    for (const path of ['/reports', '/communications']) {
      await open(driver, path);
      await waitForText(driver, 'Not allowed');
    }
    const refused = (module) => ({ success: false, error: `Access denied: you are not assigned the ${module} module` });
    assert.deepEqual(await call(driver, 'analytics_get_reports_page_data_cmd', { input: { range: '30d' } }), refused('reports'));
    const announce = await call(driver, 'communications_create_cmd', { input: { title: 'Fees due', body: 'Pay by Friday' } });
    assert.equal(announce.success, false);
    assert.equal(announce.error, refused('communications').error);
  });

  it('opens a page of a module it was not given and meets "Not allowed"', async () => {
    const { driver } = app;
    const member = (await call(driver, 'auth_get_current_user')).user;
    await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
    const modules = await call(driver, 'admin_update_user_modules_cmd', { input: { userId: member.id, allowedModules: ['library'] } });
    assert.equal(modules.success, true, modules.error);
    await call(driver, 'auth_login', { identifier: MEMBER.username, password: MEMBER.password });

    await open(driver, '/notifications');
    await waitForText(driver, 'Not allowed');
    const guard = await driver.executeScript("return document.querySelector('[role=\"alert\"]').innerText;");
    assert.match(guard, /You don.t have permission to open Notifications\. Ask your organisation owner/);
    const nav = await navEntries(driver);
    assert.ok(!nav.some((t) => t.startsWith('Administration')), `the menu shows administration: ${nav}`);
    console.log(`guard screenshot: ${await settledScreenshot(driver, 'member-not-allowed')}`);
    await click(driver, 'Go to dashboard');
    await waitForPath(driver, '/dashboard');
    await waitFor(driver, async () => !(await bodyText(driver)).includes('Join request pending'), undefined, 'the member dashboard');
  });

  it('reads the reports page once given its key, and never the books', async () => {
    const { driver } = app;
    const member = (await call(driver, 'auth_get_current_user')).user;
    await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
    const modules = await call(driver, 'admin_update_user_modules_cmd', { input: { userId: member.id, allowedModules: ['reports'] } });
    assert.equal(modules.success, true, modules.error);
    await call(driver, 'auth_login', { identifier: MEMBER.username, password: MEMBER.password });
    await open(driver, '/reports');
    await waitForText(driver, 'Fees collected');
    await waitFor(driver, async () => !(await bodyText(driver)).includes('Not allowed'), undefined, 'the reports page');
    const report = await call(driver, 'analytics_get_reports_page_data_cmd', { input: { range: '30d' } });
    assert.equal(report.success, true, report.error);
    const books = await call(driver, 'accounting_get_journal_entries_cmd', { orgId: null, limit: 10 });
    assert.deepEqual(books, { success: false, error: 'Access denied: you are not assigned the finance module' });
    console.log(`member reports screenshot: ${await settledScreenshot(driver, 'member-reports')}`);
  });
});

/** The label of the one organisation the join picker offers. */
async function optionLabel(driver) {
  let label = null;
  await waitFor(
    driver,
    async () => {
      label = await driver.executeScript("const o = document.querySelector('[role=\"option\"]'); return o ? o.textContent : null;");
      return label !== null;
    },
    undefined,
    'the organisation in the join picker',
  );
  assert.match(label, new RegExp(`^${OWNER.companyName} \\([0-9a-f]{24}\\)$`));
  return label;
}
