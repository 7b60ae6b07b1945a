// The stand-in screens of the interface as the window shows them.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshot, startApp, waitFor, waitForFonts, waitForText } from './support/harness.mjs';

describe('not-found screen', { timeout: 180_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    await app?.stop();
  });

  for (const path of ['/404.html', '/404/']) {
    it(`is pre-rendered as ${path}`, async () => {
      const { driver } = app;
      await driver.get(`zelk://localhost${path}`);
      await waitForText(driver, 'Page Not Found');
      const text = await driver.executeScript('return document.body.innerText;');
      for (const words of ['404', 'Go to Dashboard', 'Go Back', 'Explore', 'Need help? Check the URL']) {
        assert.ok(text.includes(words), `missing ${JSON.stringify(words)}`);
      }
      assert.equal(await driver.getTitle(), 'Quorin Zelk School');
    });
  }

  it('goes to the start page with "Go to Dashboard"', async () => {
    const { driver } = app;
    await driver.get('zelk://localhost/404.html');
    await waitForText(driver, 'Page Not Found');
    await waitForFonts(driver);
    await screenshot(driver, 'not-found');
    const button = await driver.executeScript(
      "return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Go to Dashboard');",
    );
    await button.click();
    // The start page sends a visitor who is not signed in on to sign-in.
    await waitForText(driver, 'No saved profiles on this device yet.');
    await waitFor(driver, async () => (await driver.getCurrentUrl()) === 'zelk://localhost/sign-in/', undefined, 'the sign-in address');
  });
});
