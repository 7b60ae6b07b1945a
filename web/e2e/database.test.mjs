// The owner's database panel and the logs page in the real window, against the
// MongoDB wire peer: configure the server in the page, test the connection,
// synchronise, read the status, the log and the queue, and meet a server that is down.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { readTrace } from './support/figures.mjs';
import { startApp, waitFor, waitForText, withTimeout } from './support/harness.mjs';
import { startHoldingProxy, startServer } from './support/server.mjs';
import {
  bodyText,
  call,
  click,
  open,
  openTab,
  registerOwnerByCommand,
  settledScreenshot,
  type,
  waitForPath,
} from './support/ui.mjs';

/** The text the status grid shows for `label`. */
/** Whether the page's fonts draw `text` with a coloured pixel (a colour emoji), rather than a grey box. */
const drawsInColour = (driver, text) =>
  driver.executeScript(
    `const canvas = document.createElement('canvas');
     canvas.width = canvas.height = 40;
     const g = canvas.getContext('2d');
     g.font = '32px ' + getComputedStyle(document.body).fontFamily;
     g.fillText(arguments[0], 2, 34);
     const px = g.getImageData(0, 0, 40, 40).data;
     for (let i = 0; i < px.length; i += 4) {
       const [r, gr, b, a] = [px[i], px[i + 1], px[i + 2], px[i + 3]];
       if (a > 128 && Math.max(r, gr, b) - Math.min(r, gr, b) > 60) return true;
     }
     return false;`,
    text,
  );

async function statusValue(driver, label) {
  return driver.executeScript(
    'const el = document.querySelector(`[data-status-value="${arguments[0]}"]`); return el ? el.textContent : null;',
    label,
  );
}

/** The number a counter of the logs page shows. */
async function counter(driver, label) {
  return driver.executeScript(
    'const c = document.querySelector(`[data-counter="${arguments[0]}"] h5`); return c ? Number(c.textContent) : null;',
    label,
  );
}

async function waitForStatus(driver, label, want) {
  await waitFor(driver, async () => want(await statusValue(driver, label)), undefined, `the status value ${label}`);
}

/** The text of the first element the locator finds, or '' when there is none. */
async function textOf(driver, locator) {
  const found = await driver.findElements(locator);
  return found.length ? found[0].getText() : '';
}

/** Sends keys to a number field. */
async function editNumber(driver, name, ...keys) {
  await driver.findElement(By.css(`input[name="${name}"]`)).sendKeys(...keys);
}

describe('the database panel and the logs page', { timeout: 300_000 }, () => {
  let app;
  let peer;
  // The application reaches the server through it, so that a test can hold a run mid-send.
  let proxy;
  // The shell's record of each command it ran: when the page's Cancel has reached the run.
  let traceDir;
  let trace;

  before(async () => {
    peer = await startServer();
    proxy = await startHoldingProxy(peer.uri);
    traceDir = mkdtempSync(join(tmpdir(), 'zelk-trace-'));
    trace = join(traceDir, 'trace.txt');
    app = await startApp({ env: { ZELK_TRACE: trace } });
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    await open(app.driver, '/admin?tab=database');
  });

  after(async () => {
    await app?.stop();
    await proxy?.stop();
    await peer?.stop();
    if (traceDir) rmSync(traceDir, { recursive: true, force: true });
  });

  it('keeps a mode chosen and not saved, and asks for a save before synchronising', async () => {
    const { driver } = app;
    await waitForText(driver, 'Database Settings');
    const loads = () => (readTrace(trace).commands.database_get_settings_cmd ?? []).length;
    const loaded = loads();
    const mode = By.css('[role="combobox"]');
    await driver.findElement(mode).click();
    await click(driver, 'Hybrid Sync', { selector: '[role="option"]' });
    await waitForText(driver, 'Synchronization');
    await click(driver, 'Sync now');
    await waitForText(driver, 'Save settings first: synchronisation uses the saved settings');
    // Commands are served in turn: a reload the message set off would be answered before this call.
    assert.equal((await call(driver, 'database_get_settings_cmd')).data.mode, 'local');
    assert.equal(loads(), loaded + 1, 'the panel loaded the stored settings again');
    assert.equal(await driver.executeScript("return document.querySelector('[role=\"combobox\"]').textContent;"), 'Hybrid Sync');
    assert.ok(!(await bodyText(driver)).includes('local-only mode'));
    assert.equal(readTrace(trace).commands.database_sync_now_cmd, undefined, 'a synchronisation ran');
    await settledScreenshot(driver, 'database-save-first');
    // The next case starts from the stored settings, as a user opening the tab would.
    await open(driver, '/admin?tab=database');
  });

  it('configures the peer in the page and tests the connection', async () => {
    const { driver } = app;
    await waitForText(driver, 'Database Settings');
    await waitForText(driver, 'Encrypted JSON on this device. No internet required. Fastest option.');
    assert.ok(!(await bodyText(driver)).includes('Synchronization'), 'the synchronisation card shows in local mode');

    await driver.findElement(By.css('[role="combobox"]')).click();
    await click(driver, 'Hybrid Sync', { selector: '[role="option"]' });
    await waitForText(driver, 'MongoDB configuration');
    await type(driver, 'mongoUri', proxy.uri);
    await type(driver, 'databaseName', 'school');
    // 10000 less its last digit: clearing a number field would bring back its start value
    await editNumber(driver, 'connectionTimeoutMs', Key.END, Key.BACK_SPACE);
    // SSL is on by default and the peer speaks plain text: the test says so. How the driver words
    // it depends on whether the peer's close reaches it as a reset or an end of stream.
    await click(driver, 'Test connection');
    await waitForText(driver, '❌ TLS connection failed: ');

    await click(driver, 'SSL enabled', { selector: 'label' });
    await click(driver, 'Save settings');
    await waitForText(driver, 'Database settings saved');
    await waitForText(driver, `URI: mongodb://***`);
    await click(driver, 'Test connection');
    await waitForText(driver, '✅ Connected successfully');
    // The notice's mark is drawn in its own colours, not as the box of a glyph the fonts lack.
    assert.equal(await drawsInColour(driver, '✅'), true);
    await settledScreenshot(driver, 'database-connected');
    const stored = await call(driver, 'database_get_settings_cmd');
    assert.equal(stored.data.sslEnabled, false);
    assert.equal(stored.data.mode, 'hybrid');
    assert.equal(stored.data.databaseName, 'school');
    assert.equal(stored.data.connectionTimeoutMs, 1000);
    assert.equal(stored.data.hasMongoUri, true);
    await waitForText(driver, 'MongoDB: Connected');
  });

  it('synchronises a change made in the app and shows the status and the log', async () => {
    const { driver } = app;
    const made = await call(driver, 'user_requests_create_user_request_cmd', {
      data: { title: 'New projector', description: 'Room 4' },
    });
    assert.equal(made.success, true, JSON.stringify(made));
    await click(driver, 'Refresh');
    await waitForStatus(driver, 'Pending', (v) => v === '1');
    assert.equal(await statusValue(driver, 'Last sync'), 'Never');

    await click(driver, 'Sync now');
    await waitForText(driver, 'Sync complete — pushed');
    await waitForStatus(driver, 'Pending', (v) => v === '0');
    await waitForStatus(driver, 'Synced', (v) => v === '1');
    await waitForStatus(driver, 'Last sync', (v) => v && v !== 'Never');
    assert.match(await statusValue(driver, 'Device'), /^dev_[0-9a-f]{16}$/);
    await waitForText(driver, 'Sync logs');
    assert.match(await bodyText(driver), /user_requests\s+success/);

    const queue = await call(driver, 'database_list_queue_cmd');
    assert.deepEqual(queue.data.map((q) => [q.collection, q.status]), [['user_requests', 'completed']]);
    console.log(`database panel screenshot: ${await settledScreenshot(driver, 'database-panel')}`);
  });

  it('shows how far a long run is, and its cancel stops it between batches', async () => {
    const { driver } = app;
    const orgId = (await call(driver, 'database_get_settings_cmd')).data.orgId;
    const planted = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
      const docs = [];
      for (let i = 0; i < 60000; i += 1) docs.push({ _id: 'att-' + i, orgId: arguments[0], status: 'present', n: i });
      window.__ZELK_BRIDGE__.invoke('write_collection', { collection: 'school_attendance', docs }).then(() => done('ok'), (e) => done(String(e)));`,
      orgId,
    );
    assert.equal(planted, 'ok');
    // The run is held inside the send of the 60,000 (several MB; all else the run sends is a few
    // KB) until Cancel has been pressed, so it cannot end first; the held write waits that long.
    const timeout = { input: { connectionTimeoutMs: 60_000 } };
    assert.equal((await call(driver, 'database_save_settings_cmd', timeout)).success, true);
    const held = proxy.holdAfter(2_000_000);
    await click(driver, 'Refresh');
    await click(driver, 'Sync now');
    await withTimeout(held, 60_000, 'the hold inside the send');
    const line = By.css('[data-sync-progress]');
    await waitFor(
      driver,
      async () => /school_attendance \(\d+ of 47\): sending [\d,]+ of 60,000 documents/.test(await textOf(driver, line)),
      60_000,
      'the progress of the send',
    );
    console.log(`progress during the run: ${await textOf(driver, line)}`);
    console.log(`progress screenshot: ${await settledScreenshot(driver, 'database-sync-progress')}`);
    await click(driver, 'Cancel sync');
    await waitFor(driver, async () => readTrace(trace).commands.database_cancel_sync_cmd, undefined, 'the cancel');
    proxy.release();
    // The page still shows the previous run's "Sync complete": this run's comes as it ends.
    const syncNow = By.xpath("//button[normalize-space()='Sync now']");
    await waitFor(driver, async () => driver.findElement(syncNow).isEnabled(), undefined, 'the end of the run');
    await waitForText(driver, 'Sync complete — pushed');
    const message = /Sync complete — pushed (\d+)/.exec(await bodyText(driver));
    assert.ok(Number(message[1]) < 60000, `the run stopped before sending everything (${message[1]})`);
    const progress = await call(driver, 'database_get_sync_progress_cmd');
    assert.deepEqual(progress, { success: true, data: { running: false } });
    const back = { input: { connectionTimeoutMs: 1000 } };
    assert.equal((await call(driver, 'database_save_settings_cmd', back)).success, true);
  });

  it('shows the synchronisation history and queue on the logs page and downloads the CSV', async () => {
    const { driver } = app;
    await open(driver, '/logs');
    await waitForText(driver, 'System logs');
    await waitFor(driver, async () => (await counter(driver, 'Sync success')) > 0, undefined, 'the sync success counter');
    assert.equal(await counter(driver, 'Queue pending'), 1);
    await openTab(driver, 'Sync logs');
    // The table holds only the rows in view: a search brings any collection's row into it.
    await type(driver, 'search', 'school_students');
    await waitForText(driver, 'school_students');
    await type(driver, 'search', 'USER_REQ');
    await waitFor(driver, async () => !(await bodyText(driver)).includes('school_students'), undefined, 'the search');
    assert.ok((await bodyText(driver)).includes('user_requests'));

    await click(driver, 'Export sync CSV');
    const csv = (await call(driver, 'database_export_logs_cmd')).data;
    const file = join(app.downloadDir, `sync-logs-${new Date().toISOString().slice(0, 10)}.csv`);
    await waitFor(driver, async () => existsSync(file) && readFileSync(file, 'utf8') === csv, undefined, 'the downloaded CSV');
    assert.ok(csv.startsWith('timestamp,operation,collection,status,durationMs,recordsAffected,error\n'));

    await openTab(driver, 'Sync queue');
    await type(driver, 'search', '');
    await waitForText(driver, 'user_requests');
    console.log(`logs page screenshot: ${await settledScreenshot(driver, 'logs-page')}`);
  });

  it('reports a server that is down', async () => {
    const { driver } = app;
    await peer.stop();
    await proxy.stop();
    await open(driver, '/admin?tab=database');
    await waitForText(driver, 'MongoDB: Not connected', 20_000);
    await click(driver, 'Test connection');
    await waitFor(driver, async () => (await bodyText(driver)).includes('❌ '), 20_000, 'the failed test');
    await click(driver, 'Sync now');
    await waitFor(
      driver,
      async () => {
        const text = await bodyText(driver);
        return !text.includes('Sync complete') && /No suitable servers|connection refused|Failed to/i.test(text);
      },
      20_000,
      'the failed synchronisation',
    );
    const status = await call(driver, 'database_get_sync_status_cmd', { internetOnline: true });
    assert.equal(status.data.mongoConnected, false);
    assert.ok(status.data.lastSyncError);
  });
});
