// A new owner's way in, through the real window: the start page, registration,
// the signed-in frame, signing out and in again, and a restart that keeps the session.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  OWNER,
  bodyText,
  call,
  click,
  currentPath,
  documentMark,
  fetchedPaths,
  markDocument,
  openAccountMenu,
  recordFetches,
  settledScreenshot,
  type,
  waitForPath,
} from './support/ui.mjs';

describe('an owner signs up and in', { timeout: 240_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    await app?.stop();
  });

  it('shows the sign-in screen after the loading screen on a fresh device', async () => {
    const { driver } = app;
    await waitForText(driver, 'No saved profiles on this device yet.');
    assert.equal(await currentPath(driver), '/sign-in/');
    const text = await bodyText(driver);
    for (const words of ['Pick up where you left off', 'Log in with a new user', 'Sign in with email or username', 'Visit the docs']) {
      assert.ok(text.includes(words), `missing ${JSON.stringify(words)}`);
    }
    console.log(`sign-in screenshot: ${await settledScreenshot(driver, 'sign-in')}`);
  });

  it('refuses a company name of spaces without calling anything', async () => {
    const { driver } = app;
    await click(driver, 'Log in with a new user');
    await waitForText(driver, 'Set up a local account and create or join a company.');
    await type(driver, 'email', OWNER.email);
    await type(driver, 'username', OWNER.username);
    await type(driver, 'password', OWNER.password);
    await type(driver, 'companyName', '   ');
    await click(driver, 'Create account');
    await waitForText(driver, 'Company name is required');
    const profiles = await call(driver, 'auth_list_public_profiles');
    assert.deepEqual(profiles, []);
  });

  it('asks for a password of at least 8 characters before creating anything', async () => {
    const { driver } = app;
    await waitForText(driver, 'At least 8 characters');
    await type(driver, 'password', 'seven77');
    await type(driver, 'companyName', OWNER.companyName);
    await click(driver, 'Create account');
    await waitForText(driver, 'Password must be at least 8 characters');
    console.log(`short password screenshot: ${await settledScreenshot(driver, 'sign-up-short-password')}`);
    assert.deepEqual(await call(driver, 'auth_list_public_profiles'), []);
    await type(driver, 'password', OWNER.password);
  });

  it('registers the owner and lands on the dashboard without reloading the page', async () => {
    const { driver } = app;
    const mark = await markDocument(driver);
    await type(driver, 'firstName', OWNER.firstName);
    await type(driver, 'lastName', OWNER.lastName);
    await type(driver, 'companyName', OWNER.companyName);
    await click(driver, 'Create account');
    await waitForPath(driver, '/dashboard');
    await waitForText(driver, 'Welcome back, Ada.');
    assert.equal(await documentMark(driver), mark, 'the sign-in page was reloaded');
    const text = await bodyText(driver);
    for (const words of ['Ada Lovelace', OWNER.email, OWNER.companyName, 'Departments'.toUpperCase()]) {
      assert.ok(text.includes(words), `missing ${JSON.stringify(words)}`);
    }
    const recent = await driver.executeScript("return JSON.parse(localStorage.getItem('qz_recent_user_ids'));");
    const current = await call(driver, 'auth_get_current_user');
    assert.deepEqual(recent, [current.user.id]);
  });

  it("shows the owner every department and opens a department's workspace", async () => {
    const { driver } = app;
    const nav = await driver.executeScript(
      "return [...document.querySelectorAll('[data-nav-view=\"modules\"] .MuiListItemText-primary')].map((e) => e.textContent);",
    );
    assert.deepEqual(nav, [
      'Dashboard', 'Admissions', 'Students', 'Academics', 'Examinations', 'Finance', 'Human Resources', 'Library',
      'Hostels', 'Transport', 'Inventory & Assets', 'Communication', 'Reports', 'Administration', 'Settings',
    ]);
    console.log(`frame screenshot: ${await settledScreenshot(driver, 'frame-dashboard')}`);

    // The account menu's profile link opens the settings department's workspace.
    const mark = await markDocument(driver);
    await recordFetches(driver);
    await openAccountMenu(driver);
    await click(driver, 'My profile', { selector: '#user-avatar-menu [role="menuitem"]' });
    await waitForPath(driver, '/profile');
    await waitForText(driver, 'Manage your personal account details for this device.');
    assert.equal(await documentMark(driver), mark, 'moving inside the frame reloaded the page');
    const fetched = await fetchedPaths(driver);
    assert.ok(fetched.includes('/profile/index.txt'), `the route payload was not fetched: ${fetched}`);
    assert.equal(await driver.executeScript("return document.querySelector('header h1')?.textContent;"), 'Profile');
    const workspace = await driver.executeScript(
      `const view = document.querySelector('[data-nav-view="workspace"]');
       return view && [...view.querySelectorAll('.MuiListItemButton-root')].map((b) => [b.textContent, b.classList.contains('Mui-selected')]);`,
    );
    assert.deepEqual(workspace, [['System preferences', false], ['Profile', true]]);
    await waitFor(driver, async () => (await bodyText(driver)).includes('Institution & preferences'), undefined, 'the workspace header');
  });

  it('fills the profile form from the signed-in account', async () => {
    const { driver } = app;
    const fields = () => driver.executeScript("return [...document.querySelectorAll('main input')].map((i) => i.value);");
    await waitFor(driver, async () => (await fields())[0] === 'Ada', undefined, 'the profile form');
    const [first, last, , , email, role, company] = await fields();
    assert.deepEqual([first, last, email, role, company], ['Ada', 'Lovelace', OWNER.email, 'owner', OWNER.companyName]);
  });

  it('saves a profile change', async () => {
    const { driver } = app;
    const fields = () => driver.executeScript("return [...document.querySelectorAll('main input')].map((i) => i.value);");
    await waitFor(driver, async () => (await fields())[2] === OWNER.username, undefined, 'the stored profile');
    const phone = await driver.executeScript("return [...document.querySelectorAll('main input')][3];");
    await phone.sendKeys('+263 77 123 4567');
    await click(driver, 'Save profile');
    await waitForText(driver, 'Profile saved successfully');
    const stored = await call(driver, 'user_profile_get_current_cmd');
    assert.equal(stored.data?.phone, '+263 77 123 4567');
  });

  it('signs out through the account menu', async () => {
    const { driver } = app;
    await openAccountMenu(driver);
    await click(driver, 'Log out', { selector: '#user-avatar-menu [role="menuitem"]' });
    await waitForPath(driver, '/sign-in');
    await waitForText(driver, 'Select your profile — password only when you continue.');
    assert.equal(await call(driver, 'auth_get_current_user'), null);
    const mirror = await driver.executeScript("return sessionStorage.getItem('offline_user');");
    assert.equal(mirror, null);
    const text = await bodyText(driver);
    assert.ok(text.includes('Ada Lovelace') && text.includes('Recent'), 'the profile tile with its badge');
  });

  it('shows its message for a wrong password and keeps Continue disabled until a password is typed', async () => {
    const { driver } = app;
    await driver.executeScript("document.querySelector('[aria-label=\"Sign in as Ada Lovelace\"]').click();");
    await waitForText(driver, 'Enter your password to unlock your workspace');
    const continueButton = await driver.executeScript(
      "return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Continue');",
    );
    assert.equal(await continueButton.isEnabled(), false);
    await type(driver, 'password', 'not-the-password');
    await click(driver, 'Continue');
    await waitForText(driver, 'Incorrect password. Try again.');
    assert.equal(await currentPath(driver), '/sign-in/');
  });

  it('signs in again with the right password', async () => {
    const { driver } = app;
    await type(driver, 'password', OWNER.password);
    await click(driver, 'Continue');
    await waitForPath(driver, '/dashboard');
    await waitForText(driver, 'Welcome back, Ada.');
  });

  it('signs in by user name from the manual screen', async () => {
    const { driver } = app;
    await call(driver, 'auth_logout');
    await driver.get('zelk://localhost/');
    await waitForPath(driver, '/sign-in');
    await click(driver, 'Sign in with email or username');
    await type(driver, 'identifier', OWNER.username.toUpperCase());
    await type(driver, 'password', OWNER.password);
    await click(driver, 'Sign in');
    await waitForPath(driver, '/dashboard');
    await waitForText(driver, 'Welcome back, Ada.');
  });

  it('stays signed in across a restart', async () => {
    const driver = await app.restart();
    await waitForPath(driver, '/dashboard', 30_000);
    await waitForText(driver, 'Welcome back, Ada.');
    assert.match(await bodyText(driver), /Hillside Academy/);
  });
});
