// The command channel with calls held long inside their exchange with the server (a proxy holds
// the connection): while a synchronisation run is held the page keeps answering, and the answers
// of held calls reach a page that has since reloaded, navigated away or gone, after the script
// values of the old messages have been collected, without harm to the application. The
// application runs on its own here, so that the window can close while a command is still held,
// and the application's exit is seen.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { readTrace } from './support/figures.mjs';
import { startApp, waitFor, waitForText, withTimeout } from './support/harness.mjs';
import { startHoldingProxy, startServer } from './support/server.mjs';
import { call, open, registerOwnerByCommand, settledScreenshot, waitForPath } from './support/ui.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// WebKit keeps the script values of the messages it hands over in one context of this process,
// and lets that context go once no message has come for ten seconds.
const CONTEXT_IDLE_MS = 10_000;

/** Calls `name` from the page without waiting; the outcome lands in window.__zelkHeld[key]. */
async function fire(driver, key, name, args = {}) {
  await driver.executeScript(
    `const [key, name, args] = arguments;
     const held = (window.__zelkHeld ??= {});
     held[key] = { pending: true };
     window.__ZELK_BRIDGE__.invoke(name, args).then(
       (value) => (held[key] = { ok: true, value }),
       (error) => (held[key] = { ok: false, error: String(error) }));`,
    key,
    name,
    args,
  );
}

const outcome = (driver, key) => driver.executeScript('return (window.__zelkHeld ?? {})[arguments[0]] ?? null;', key);

describe('the command channel with calls held long', { timeout: 300_000 }, () => {
  let server;
  let proxy;
  let app;
  let traceDir;
  let trace;

  /** Holds the next run inside its exchange with the server and starts it from the page. */
  async function holdRun(key, name = 'database_sync_now_cmd') {
    const held = proxy.holdAfter(1);
    const calls = readTrace(trace).calls.length;
    await fire(app.driver, key, name);
    await withTimeout(held, 30_000, 'the hold inside the run');
    await waitFor(app.driver, async () => readTrace(trace).calls.slice(calls).some((c) => c.name === name), undefined, `${name} reaching the shell`);
  }

  /** `waiting`, failing at once if the application ends first. */
  function whileAlive(waiting) {
    const ended = app.exited().then(({ code, signal }) => {
      throw new Error(`the application ended (${signal ?? code}):\n${app.log().slice(-1500)}`);
    });
    ended.catch(() => {}); // its ending at the close of the suite is no failure
    return Promise.race([waiting, ended]);
  }

  /** Whether the application still runs and answers through a fresh look at the window. */
  async function stillAnswers() {
    const driver = await app.reconnect();
    await waitFor(driver, () => driver.executeScript("return typeof window.__ZELK_BRIDGE__ === 'object';"), undefined, 'the bridge');
    assert.deepEqual(await call(driver, 'health_check'), { ok: true, version: '0.1.0', backend: 'zelk-shell' });
    return driver;
  }

  before(async () => {
    server = await startServer();
    proxy = await startHoldingProxy(server.uri);
    traceDir = mkdtempSync(join(tmpdir(), 'zelk-trace-'));
    trace = join(traceDir, 'trace.txt');
    app = await startApp({ attach: true, env: { ZELK_TRACE: trace } });
    app.exited().then(({ code, signal }) => (app.ending = { code, signal }));
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    // No run of the page's own: the test starts each one.
    const saved = await call(app.driver, 'database_save_settings_cmd', {
      input: {
        mode: 'hybrid',
        mongoUri: proxy.uri,
        databaseName: 'school',
        sslEnabled: false,
        connectionTimeoutMs: 60_000,
        autoSync: false,
        syncOnStartup: false,
      },
    });
    assert.equal(saved.success, true, saved.error);
    const made = await call(app.driver, 'school_create_student_cmd', { input: { firstName: 'Rudo', lastName: 'Moyo' } });
    assert.equal(made.success, true, JSON.stringify(made));
  });

  afterEach(() => proxy?.release());

  after(async () => {
    await app?.stop();
    await proxy?.stop();
    await server?.stop();
    if (traceDir) rmSync(traceDir, { recursive: true, force: true });
  });

  it('loads a page and reads the sync status while a run is held', async () => {
    await holdRun('run');
    const { driver } = app;
    await open(driver, '/dashboard');
    await waitForText(driver, 'Welcome back, Ada.');
    const status = await call(driver, 'database_get_sync_status_cmd', { internetOnline: true });
    assert.equal(status.success, true, status.error);
    assert.equal(status.data.syncInProgress, true);
    assert.equal(status.data.mongoConnected, true);
    const second = await call(driver, 'database_sync_now_cmd');
    assert.deepEqual(second, { success: false, error: 'Sync already in progress' });
    console.log(`page during the run: ${await settledScreenshot(driver, 'channel-page-during-run')}`);
    assert.deepEqual(await outcome(driver, 'run'), null, 'the page that started the run is still there');
    proxy.release();
    await waitFor(driver, async () => (await call(driver, 'database_get_sync_progress_cmd')).data.running === false, undefined, 'the run to end');
    assert.ok(readTrace(trace).commands.database_sync_now_cmd.length >= 2, 'the held run answered');
  });

  it('answers held commands into pages that reloaded, navigated and went, after their script values were collected', async () => {
    let { driver } = app;
    await open(driver, '/profile/');
    // A connection test held inside its exchange with the server holds the commands behind it,
    // and a run waits for it as it came first.
    const held = proxy.holdAfter(1, { fresh: true });
    await fire(driver, 'test', 'database_test_connection_cmd');
    await withTimeout(held, 30_000, 'the hold inside the connection test');
    await fire(driver, 'run', 'database_sync_now_cmd');
    await fire(driver, 'status', 'database_get_sync_status_cmd', { internetOnline: true });
    await driver.navigate().refresh();
    await waitFor(driver, () => driver.executeScript("return typeof window.__ZELK_BRIDGE__ === 'object';"), undefined, 'the reloaded page');
    await fire(driver, 'logs', 'database_list_logs_cmd');
    await open(driver, '/dashboard');
    await waitFor(driver, async () => readTrace(trace).calls.some((c) => c.name === 'database_list_logs_cmd'), undefined, 'the last held call reaching the shell');
    // Nothing reaches the shell for longer than WebKit keeps the messages' context.
    await sleep(CONTEXT_IDLE_MS + 5_000);
    assert.equal(app.ending, undefined, 'the application ended during the hold');
    // A message of this page gets a new context, and its answer comes at once.
    assert.equal((await call(driver, 'database_get_sync_progress_cmd')).success, true);
    const before = readTrace(trace).replies;
    proxy.release();
    await whileAlive(waitFor(driver, async () => readTrace(trace).replies >= before + 4, undefined, 'the four held answers handed over'));
    await whileAlive(
      waitFor(driver, async () => (await call(driver, 'database_get_sync_progress_cmd')).data.running === false, undefined, 'the run to end'),
    );
    await whileAlive(sleep(2_000));
    assert.equal(app.ending, undefined, 'the application ended once the held commands answered');
    driver = await stillAnswers();
    const logs = await call(driver, 'database_list_logs_cmd');
    assert.equal(logs.success, true, logs.error);
  });

  it('ends cleanly when the window closes while a command is held', async () => {
    await holdRun('last');
    // The window goes at once; the application waits for the run it holds.
    const closed = app.driver.close().catch(() => {});
    await sleep(2_000);
    assert.equal(app.ending, undefined, 'the application ended before its run');
    proxy.release();
    const { code, signal } = await withTimeout(app.exited(), 30_000, 'the application ending');
    await closed;
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.log().slice(-2000));
  });
});
