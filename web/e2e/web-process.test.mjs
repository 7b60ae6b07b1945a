// The window outlives the web process that draws its page: killed, stuck or gone, the page
// comes back on its own route, signed in, with the command bridge working. WebKitWebDriver
// ends its session when the page's web process ends, so the application runs on its own
// here and each check after an end goes through a new session on the same window.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { WAIT_TIMEOUT_MS, startApp, waitForText } from './support/harness.mjs';
import {
  OWNER,
  call,
  click,
  documentMark,
  markDocument,
  open,
  registerOwnerByCommand,
  settledScreenshot,
  waitForPath,
} from './support/ui.mjs';

// How long a silent page is given here before the shell ends it (two minutes in use).
const HUNG_SECONDS = 5;

async function started(env = {}) {
  const app = await startApp({ attach: true, env });
  // Once the start page has handed over to sign-in, nothing moves the window but the test.
  await waitForPath(app.driver, '/sign-in');
  await registerOwnerByCommand(app.driver);
  return app;
}

/** Waits until the application has written `line` to its standard error after `from` characters of it. */
async function waitForLog(app, line, from) {
  const deadline = Date.now() + WAIT_TIMEOUT_MS;
  while (!app.log().slice(from).includes(line)) {
    if (Date.now() > deadline) assert.fail(`the shell did not log ${JSON.stringify(line)}; it said:\n${app.log().slice(from)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** SIGKILLs the page's web process and answers where the application's log stood. */
function killPage(app) {
  const pids = app.webProcesses();
  assert.equal(pids.length, 1, `the application runs web processes ${pids}`);
  const from = app.log().length;
  process.kill(pids[0], 'SIGKILL');
  return { pid: pids[0], from };
}

describe('a killed web process', { timeout: 240_000 }, () => {
  let app;

  before(async () => {
    app = await started();
  });

  after(async () => {
    await app?.stop();
  });

  it('shows the same route and query again, signed in, with the bridge and automation working', async () => {
    let { driver } = app;
    // Reached inside the page, as a user gets there: the address comes from the page's history.
    await open(driver, '/admin/?tab=receipt');
    await click(driver, 'Settings → Operations', { selector: 'a' });
    await waitForText(driver, 'Notification preferences');
    assert.equal(await driver.getCurrentUrl(), 'zelk://localhost/admin/?tab=settings');
    await markDocument(driver);
    const history = await driver.executeScript('return history.length;');
    console.log(`before screenshot: ${await settledScreenshot(driver, 'web-process-before')}`);

    const killed = killPage(app);
    await waitForLog(app, "[shell] the page's web process crashed; reloading zelk://localhost/admin/?tab=settings\n", killed.from);
    driver = await app.reconnect();
    await waitForText(driver, 'Notification preferences');
    assert.equal(await documentMark(driver), null, 'the page was not loaded again');
    assert.equal(await driver.getCurrentUrl(), 'zelk://localhost/admin/?tab=settings');
    assert.equal(await driver.executeScript('return history.length;'), history, 'the reload added a history entry');
    console.log(`after screenshot: ${await settledScreenshot(driver, 'web-process-after')}`);
    const [now] = app.webProcesses();
    assert.ok(now && now !== killed.pid, 'no new web process');

    // The new process has the bridge, with this launch's token, and the session is the one before.
    assert.deepEqual(await call(driver, 'health_check'), { ok: true, version: '0.1.0', backend: 'zelk-shell' });
    assert.equal((await call(driver, 'auth_get_current_user')).user.email, OWNER.email);
  });

  it('loads the start page when it ends again soon after, and then stops reloading', async () => {
    let killed = killPage(app);
    await waitForLog(app, "[shell] the page's web process crashed again soon after its reload; loading the start page\n", killed.from);
    const driver = await app.reconnect();
    await waitForPath(driver, '/dashboard');
    await waitForText(driver, 'Welcome back, Ada.');

    killed = killPage(app);
    await waitForLog(app, "[shell] the page's web process crashed again soon after its reload; not reloading it any more\n", killed.from);
  });
});

describe('a web process that ends on a page not of the application', { timeout: 120_000 }, () => {
  let app;

  before(async () => {
    app = await started();
  });

  after(async () => {
    await app?.stop();
  });

  it('is followed by the start page', async () => {
    await app.driver.get('about:blank');
    const killed = killPage(app);
    await waitForLog(app, "[shell] the page's web process crashed; loading the start page\n", killed.from);
    const driver = await app.reconnect();
    await waitForPath(driver, '/dashboard');
    await waitForText(driver, 'Welcome back, Ada.');
    console.log(`start page screenshot: ${await settledScreenshot(driver, 'web-process-start-page')}`);
  });
});

describe('a page that stops answering', { timeout: 240_000 }, () => {
  let app;

  before(async () => {
    app = await started({ ZELK_HUNG_PAGE_SECONDS: String(HUNG_SECONDS) });
    await open(app.driver, '/profile/');
    await waitForText(app.driver, 'Manage your personal account details for this device.');
  });

  after(async () => {
    await app?.stop();
  });

  // WebKit times the page's answers to input: a key press, as a user's. The driver waits
  // for the page to take it, so the call is left to fail when the page comes back.
  const pressKey = (driver) => driver.actions().keyDown('a').keyUp('a').perform().catch(() => {});

  it('has its web process ended and its route loaded again', async () => {
    const { driver } = app;
    await markDocument(driver);
    const from = app.log().length;
    await driver.executeScript('setTimeout(() => { for (;;); }, 50);');
    await new Promise((resolve) => setTimeout(resolve, 500));
    pressKey(driver);
    await waitForLog(app, `[shell] the page is not answering; it is reloaded if it stays silent for ${HUNG_SECONDS} s more\n`, from);
    await waitForLog(app, `[shell] the page has not answered for ${HUNG_SECONDS} s more; ending its web process to reload it\n`, from);
    await waitForLog(app, "[shell] the page's web process was terminated by API; reloading zelk://localhost/profile/\n", from);
    const again = await app.reconnect();
    await waitForText(again, 'Manage your personal account details for this device.');
    assert.equal(await documentMark(again), null, 'the page was not loaded again');
    assert.equal((await call(again, 'auth_get_current_user')).user.email, OWNER.email);
  });
});
