// The desktop shell as the pages meet it: the window, the command channel and
// its refusal of calls that do not come through the injected bridge.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { invoke, startApp, waitForFonts, waitForText } from './support/harness.mjs';

describe('desktop shell', { timeout: 180_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    await app?.stop();
  });

  it('opens the start page titled "Quorin Zelk School" from the embedded files', async () => {
    const { driver } = app;
    assert.equal(await driver.getTitle(), 'Quorin Zelk School');
    // The start page hands over to sign-in as soon as it knows nobody is signed in.
    assert.match(await driver.getCurrentUrl(), /^zelk:\/\/localhost\/(index\.html|sign-in\/)$/);
  });

  it('answers health_check through the bridge', async () => {
    const answer = await invoke(app.driver, 'health_check');
    assert.deepEqual(answer, { ok: true, value: { ok: true, version: '0.1.0', backend: 'zelk-shell' } });
  });

  it('answers get_app_paths with the data folder it was started on', async () => {
    const answer = await invoke(app.driver, 'get_app_paths');
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.value.data_root, app.dataDir);
  });

  it('rejects an unknown command with its plain error text', async () => {
    const answer = await invoke(app.driver, 'nope_cmd', {});
    assert.deepEqual(answer, { ok: false, error: 'Command nope_cmd not found' });
  });

  it('keeps the launch token out of the page globals', async () => {
    const kinds = await app.driver.executeScript(
      'const b = window.__ZELK_BRIDGE__; return Object.getOwnPropertyNames(b).map((k) => [k, typeof b[k]]);',
    );
    assert.deepEqual(kinds, [['invoke', 'function']]);
  });

  for (const [label, message] of [
    ['without a token', JSON.stringify({ cmd: 'health_check', args: {} })],
    ['with a made-up token', JSON.stringify({ token: 'f'.repeat(48), cmd: 'health_check', args: {} })],
    ['with a token that is not text', JSON.stringify({ token: 0, cmd: 'health_check', args: {} })],
    ['that is not JSON', 'health_check'],
  ]) {
    it(`refuses a raw message to the handler ${label}`, async () => {
      const outcome = await app.driver.executeAsyncScript(
        `const [message, done] = arguments;
         try {
           window.webkit.messageHandlers.zelk.postMessage(message).then(
             (value) => done({ refused: false, value: String(value) }),
             (error) => done({ refused: true, error: String(error && error.message || error) }));
         } catch (e) {
           done({ refused: true, error: 'threw: ' + e });
         }`,
        message,
      );
      assert.equal(outcome.refused, true, `the shell answered ${outcome.value}`);
    });
  }

  it('renders the loading screen on the start page, then sign-in', async () => {
    const { driver } = app;
    const start = await driver.executeAsyncScript(
      "const done = arguments[0]; fetch('/index.html').then((r) => r.text()).then(done, (e) => done(String(e)));",
    );
    assert.match(start, /Preparing your workspace/);
    await waitForText(driver, 'No saved profiles on this device yet.');
    await waitForFonts(driver);
    const font = await driver.executeScript('return getComputedStyle(document.body).fontFamily;');
    assert.match(font, /^"?Inter"?,/);
  });

  it('starts again on the same data folder', async () => {
    const driver = await app.restart();
    assert.equal(await driver.getTitle(), 'Quorin Zelk School');
    const answer = await invoke(driver, 'get_app_paths');
    assert.equal(answer.value?.data_root, app.dataDir);
  });
});
