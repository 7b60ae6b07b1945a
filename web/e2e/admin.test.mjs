// The owner's administration page and the audit page, worked in the window: join
// requests decided, a member's departments changed (the member then opens the new
// pages and runs their commands), the organisation edited, the audit trail filtered.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { bodyText, call, click, open, openTab, OWNER, registerOwnerByCommand, settledScreenshot, type } from './support/ui.mjs';

const JOINER = { email: 'bo@hill.test', password: 'member-pass-1', firstName: 'Bo', lastName: 'Moyo' };
const REFUSED = { email: 'cy@hill.test', password: 'member-pass-2', firstName: 'Cy', lastName: 'Dube' };

/** Clicks the enabled button labelled `text` inside the element matching `container`. */
async function clickWithin(driver, container, text) {
  let button = null;
  await waitFor(
    driver,
    async () => {
      button = await driver.executeScript(
        `const [container, text] = arguments;
         const root = document.querySelector(container);
         if (!root) return null;
         return [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled) || null;`,
        container,
        text,
      );
      return button !== null;
    },
    undefined,
    `the button ${JSON.stringify(text)} in ${container}`,
  );
  await button.click();
}

async function toast(driver) {
  let text = '';
  await waitFor(
    driver,
    async () => {
      text = await driver.executeScript("const m = document.querySelector('[data-page-message]'); return m ? m.innerText.trim() : '';");
      return text !== '';
    },
    undefined,
    'the page message',
  );
  return text;
}

async function waitForToast(driver, expected) {
  await waitFor(
    driver,
    async () => (await driver.executeScript("const m = document.querySelector('[data-page-message]'); return m ? m.innerText.trim() : '';")) === expected,
    undefined,
    `the page message ${JSON.stringify(expected)} (last: ${JSON.stringify(await toast(driver).catch(() => ''))})`,
  );
}

async function trailRows(driver) {
  return driver.executeScript("return [...document.querySelectorAll('[data-trail-table] tbody tr')].map((r) => r.getAttribute('data-event'));");
}

async function join(driver, who, companyId, ownerId) {
  await call(driver, 'auth_register_join', {
    email: who.email,
    password: who.password,
    firstName: who.firstName,
    lastName: who.lastName,
    companyId,
    companyName: OWNER.companyName,
    ownerId,
  });
}

describe('the administration and audit pages', { timeout: 300_000 }, () => {
  let app;
  let owner;
  let joinerId;

  before(async () => {
    app = await startApp();
    const { driver } = app;
    await waitFor(driver, () => driver.executeScript("return typeof window.__ZELK_BRIDGE__ === 'object';"));
    owner = (await registerOwnerByCommand(driver)).user;
    await join(driver, JOINER, owner.companyId, owner.id);
    joinerId = (await call(driver, 'auth_get_current_user')).user.id;
    await join(driver, REFUSED, owner.companyId, owner.id);
    await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
  });

  after(async () => {
    await app?.stop();
  });

  it('approves one join request and rejects another', async () => {
    const { driver } = app;
    await open(driver, '/admin');
    await waitForText(driver, 'Company Information');
    assert.match(await bodyText(driver), /Pending\s*2/);
    await openTab(driver, 'Join requests2');
    await waitForText(driver, '2 Pending');
    console.log(`join requests screenshot: ${await settledScreenshot(driver, 'admin-join-requests')}`);

    await clickWithin(driver, `[data-join-request="${JOINER.email}"]`, 'Approve');
    await waitForToast(driver, 'Join request approved successfully');
    await waitForText(driver, '1 Pending');
    await clickWithin(driver, `[data-join-request="${REFUSED.email}"]`, 'Reject');
    await waitForToast(driver, 'Join request rejected');
    await waitForText(driver, '0 Pending');

    const requests = (await call(driver, 'join_requests_get_for_current_org_cmd')).data;
    const status = Object.fromEntries(requests.map((r) => [r.userEmail, r.status]));
    assert.deepEqual(status, { [JOINER.email]: 'approved', [REFUSED.email]: 'rejected' });
    // Decided requests keep their cards without the buttons.
    const buttons = await driver.executeScript(
      "return [...document.querySelectorAll('[data-join-request] button')].map((b) => b.textContent.trim());",
    );
    assert.deepEqual(buttons, []);
  });

  it("changes a member's departments", async () => {
    const { driver } = app;
    await openTab(driver, 'Members2');
    await waitForText(driver, 'Team Members');
    // The owner's own card keeps the owner's name and role, and offers no access change.
    const cards = await driver.executeScript(`
      return Object.fromEntries([...document.querySelectorAll('[data-member]')].map((card) => [card.dataset.member, {
        name: card.querySelector('p').textContent,
        role: card.querySelector('.MuiChip-label').textContent,
        manage: [...card.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Manage access'),
      }]));`);
    assert.deepEqual(cards[OWNER.email], { name: `${OWNER.firstName} ${OWNER.lastName}`, role: 'owner', manage: false });
    assert.equal(cards[JOINER.email].manage, true);
    console.log(`members screenshot: ${await settledScreenshot(driver, 'admin-members')}`);
    await clickWithin(driver, `[data-member="${JOINER.email}"]`, 'Manage access');
    await waitForText(driver, 'Department access — ');
    await driver.executeScript("document.querySelector('input[name=\"module-reports\"]').click();");
    console.log(`access dialog screenshot: ${await settledScreenshot(driver, 'admin-access-dialog')}`);
    await click(driver, 'Save');
    await waitForToast(driver, 'Access updated');
    const account = (await call(driver, 'auth_list_offline_users')).find((u) => u.id === joinerId);
    assert.deepEqual(account.metadata.allowedModules, ['reports']);
  });

  it('edits the organisation', async () => {
    const { driver } = app;
    await openTab(driver, 'Company');
    await type(driver, 'companyName', 'Hillside College');
    await type(driver, 'address', '12 Baobab Road');
    await click(driver, 'Save Changes');
    await waitForToast(driver, 'Company profile updated successfully');
    await waitFor(
      driver,
      async () => (await driver.executeScript("return document.querySelector('[data-admin-heading]').textContent;")) === 'Hillside College',
      undefined,
      'the new name in the heading',
    );
    const org = (await call(driver, 'org_get_cmd', { orgId: owner.companyId })).data;
    assert.equal(org.name, 'Hillside College');
    assert.equal(org.address, '12 Baobab Road');
    assert.equal(org.ownerId, owner.id);
    // Loading the panel again does not put the registration name back.
    await open(driver, '/admin');
    await waitForText(driver, 'Company Information');
    assert.equal((await call(driver, 'org_get_cmd', { orgId: owner.companyId })).data.name, 'Hillside College');
    console.log(`company screenshot: ${await settledScreenshot(driver, 'admin-company')}`);
  });

  it('saves organisation settings without writing defaults over what did not load', async () => {
    const { driver } = app;
    await call(driver, 'admin_update_org_cmd', {
      companyId: owner.companyId,
      patch: { orgSettings: { timezone: 'UTC', logoUrl: 'kept.png' } },
    });
    await open(driver, '/admin?tab=settings');
    await waitForText(driver, 'Notification preferences');
    // The finance settings load with the organisation: the general card can save.
    await waitFor(
      driver,
      () => driver.executeScript("return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Save general').disabled === false;"),
      undefined,
      'the general card ready to save',
    );

    await type(driver, 'receiptPhone', '+263 77 000 0000');
    await click(driver, 'Save operations');
    await waitForToast(driver, 'Operations settings saved');
    const org = (await call(driver, 'org_get_cmd', { orgId: owner.companyId })).data;
    assert.equal(org.orgSettings.phone, '+263 77 000 0000');
    assert.equal(org.orgSettings.logoUrl, 'kept.png');
    assert.equal(org.orgSettings.timezone, 'UTC');
    await click(driver, 'Save notifications');
    await waitForToast(driver, 'Notification settings saved');
    const saved = (await call(driver, 'org_get_cmd', { orgId: owner.companyId })).data;
    assert.deepEqual(saved.notificationSettings, { email: true, sms: false, push: true });
    await click(driver, 'Save general');
    await waitForToast(driver, 'General settings saved');
    const finance = (await call(driver, 'finance_get_finance_settings_cmd', { orgId: owner.companyId })).data;
    assert.equal(finance.defaultCurrency, 'USD');
    assert.equal(typeof finance._id, 'string');  // stored now, the defaults overlaid
    assert.equal((await call(driver, 'org_get_cmd', { orgId: owner.companyId })).data.orgSettings.logoUrl, 'kept.png');
  });

  it("lists this device's accounts and organisations and removes one", async () => {
    const { driver } = app;
    await open(driver, '/admin?tab=local-users');
    await waitForText(driver, 'Local users & companies');
    await openTab(driver, 'Users (3)');
    await waitFor(
      driver,
      () => driver.executeScript('return document.querySelectorAll("[data-local-user]").length === 3;'),
      undefined,
      'three local users',
    );
    const own = await driver.executeScript(
      `return document.querySelector('[data-local-user="${OWNER.email}"] button').disabled;`,
    );
    assert.equal(own, true);
    await driver.executeScript(`document.querySelector('[data-local-user="${REFUSED.email}"] button').click();`);
    await waitForText(driver, 'Remove local user?');
    await click(driver, 'Remove');
    await waitFor(driver, async () => /removed from this device$/.test(await toast(driver)), undefined, 'the removal message');
    const accounts = await call(driver, 'auth_list_offline_users');
    assert.deepEqual(accounts.map((a) => a.email).sort(), [OWNER.email, JOINER.email].sort());

    await waitFor(driver, () => driver.executeScript("return !document.querySelector('[role=\"dialog\"]');"), undefined, 'the dialog to close');
    await openTab(driver, 'Companies (1)');
    await waitForText(driver, 'Hillside College (active)');
  });

  it('lets the member open the audit trail and filter it', async () => {
    const { driver } = app;
    for (const data of [
      { action: 'student.delete', resource: 'student', actorId: 'someone-else' },
      { action: 'fees.update', resource: 'invoice', before: { status: 'sent' }, after: { status: 'paid' } },
      { action: 'login', resource: 'session' },
    ]) {
      const r = await call(driver, 'audit_create_audit_log_cmd', { data });
      assert.equal(r.success, true, r.error);
      assert.equal(r.data.actorId, owner.id);
    }
    await call(driver, 'auth_login', { identifier: JOINER.email, password: JOINER.password });
    await open(driver, '/audit');
    await waitForText(driver, 'Audit & Compliance');
    await waitForText(driver, 'Activity pulse — last 14 days');
    const nav = await bodyText(driver);
    assert.match(nav, /Audit trail/);
    console.log(`audit overview screenshot: ${await settledScreenshot(driver, 'audit-overview')}`);

    await openTab(driver, 'Activity trail3');
    await waitFor(driver, async () => (await trailRows(driver)).length === 3, undefined, 'three trail rows');
    // Every entry names the signed-in owner, found among the members, whatever the page sent.
    const actors = await driver.executeScript(
      "return [...document.querySelectorAll('[data-trail-table] tbody tr')].map((r) => r.children[2].textContent);",
    );
    assert.equal(new Set(actors).size, 1);
    assert.ok(!['System', 'Unknown user'].includes(actors[0]), `actor ${actors[0]}`);

    await driver.executeScript("document.querySelector('[data-select=\"severity\"]').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));");
    await click(driver, 'critical', { selector: '[role="option"]' });
    await waitFor(driver, async () => (await trailRows(driver)).length === 1, undefined, 'one critical row');
    assert.match(await bodyText(driver), /student\.delete on student/);

    await driver.executeScript("document.querySelector('[data-select=\"severity\"]').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));");
    await click(driver, 'All', { selector: '[role="option"]' });
    await type(driver, 'trailSearch', 'PAID');
    await waitFor(driver, async () => (await trailRows(driver)).length === 1, undefined, 'the searched row');
    assert.match(await bodyText(driver), /invoice: \{"status":"sent"\} → \{"status":"paid"\}/);
    console.log(`audit trail screenshot: ${await settledScreenshot(driver, 'audit-trail-filtered')}`);

    await type(driver, 'trailSearch', 'nothing like this');
    await waitForText(driver, 'No events match your filters.');
  });

  it("keeps the member out of the owner's panel", async () => {
    const { driver } = app;
    await open(driver, '/admin');
    await waitForText(driver, 'Not allowed');
    assert.equal((await call(driver, 'admin_list_local_companies_cmd').catch((e) => e.message)).includes('Only the organisation owner'), true);
  });
});
