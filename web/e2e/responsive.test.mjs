// The window during a slow command: a synchronisation against a server that never
// answers runs for its whole time-out, and meanwhile the page's timers fire, the window
// repaints and takes typing, and the cancel and a later command are answered at once: a
// synchronisation runs beside the commands.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { startApp, waitFor } from './support/harness.mjs';
import { startServer } from './support/server.mjs';
import { call, registerOwnerByCommand, waitForPath } from './support/ui.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const probe = (driver) =>
  driver.executeScript(
    'const p = window.__probe; return { ticks: p.ticks, frames: p.frames, order: [...p.order], done: Boolean(p.sync), cancel: p.cancel ?? null, health: p.health ?? null };',
  );

describe('the window during a slow command', { timeout: 180_000 }, () => {
  let app;
  let peer;

  before(async () => {
    peer = await startServer();
    peer.pause();  // takes connections and never answers
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    const saved = await call(app.driver, 'database_save_settings_cmd', {
      input: { mode: 'hybrid', mongoUri: peer.uri, databaseName: 'school', connectionTimeoutMs: 10_000 },
    });
    assert.equal(saved.success, true, JSON.stringify(saved));
  });

  after(async () => {
    await app?.stop();
    await peer?.stop();
  });

  it('fires timers, repaints, takes typing and answers the cancel and other commands while a sync waits on a silent server', async () => {
    const { driver } = app;
    await driver.executeScript(`
      const p = (window.__probe = { ticks: 0, frames: 0, order: [] });
      setInterval(() => (p.ticks += 1), 50);
      const frame = () => { p.frames += 1; requestAnimationFrame(frame); };
      requestAnimationFrame(frame);
      const input = document.createElement('input');
      input.name = 'probe';
      input.style.cssText = 'position:fixed;top:8px;left:8px;z-index:99999';
      document.body.appendChild(input);
      const settle = (key) => (answer) => { p.order.push(key); p[key] = answer; };
      window.__ZELK_BRIDGE__.invoke('database_sync_now_cmd', {}).then(settle('sync'), settle('sync'));`);

    await sleep(1_000);
    const early = await probe(driver);
    assert.equal(early.done, false, 'the sync is still waiting on the server');

    // Typing goes through the window's main loop and the page.
    await driver.findElement(By.css('input[name="probe"]')).sendKeys('still here');
    assert.equal(await driver.executeScript('return document.querySelector(\'input[name="probe"]\').value;'), 'still here');

    await driver.executeScript(`
      const p = window.__probe;
      const settle = (key) => (answer) => { p.order.push(key); p[key] = answer; };
      window.__ZELK_BRIDGE__.invoke('health_check', {}).then(settle('health'), settle('health'));
      window.__ZELK_BRIDGE__.invoke('database_cancel_sync_cmd', {}).then(settle('cancel'), settle('cancel'));`);
    await waitFor(
      driver,
      async () => {
        const p = await probe(driver);
        return p.cancel !== null && p.health !== null;
      },
      5_000,
      'the answers to the cancel and the health check',
    );
    await sleep(1_000);
    const later = await probe(driver);
    assert.equal(later.done, false, 'the sync still runs once the cancel and the health check are answered');
    assert.deepEqual([...later.order].sort(), ['cancel', 'health']);
    assert.equal(later.health.ok, true, JSON.stringify(later.health));
    assert.deepEqual(later.cancel, { success: true, data: { cancelled: true } });
    assert.ok(later.ticks > early.ticks, `the page's timer fired during the sync (${early.ticks} -> ${later.ticks})`);
    assert.ok(later.frames > early.frames, `the window repainted during the sync (${early.frames} -> ${later.frames} frames)`);

    await waitFor(driver, async () => (await probe(driver)).done, 60_000, 'the end of the sync');
    const end = await probe(driver);
    assert.deepEqual(end.order.slice(2), ['sync']);
    const sync = await driver.executeScript('return window.__probe.sync;');
    assert.equal(sync.success, false, JSON.stringify(sync));
    console.log(`during the sync: ${end.ticks} timer ticks, ${end.frames} frames; the sync answered: ${sync.error}`);
  });
});
