// The receipt designer in the administration page: a switch changes the live
// preview at once, and the saved design is what the cashier reads.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { call, click, open, registerOwnerByCommand, settledScreenshot, waitForPath } from './support/ui.mjs';

const previewText = (driver) =>
  driver.executeScript(`const p = document.querySelector('[data-testid="receipt-view"]'); return p ? p.innerText : '';`);

async function toggle(driver, label) {
  const box = await driver.executeScript(
    `const l = [...document.querySelectorAll('label')].find((el) => el.textContent.trim() === arguments[0]);
     return l ? l.querySelector('input[type="checkbox"]') : null;`,
    label,
  );
  assert.ok(box, `a check box labelled ${label}`);
  await box.click();
}

describe('the receipt designer', { timeout: 240_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
  });

  after(async () => {
    await app?.stop();
  });

  it('changes the live preview when a switch is toggled, and saves the design', async () => {
    const { driver } = app;
    await open(driver, '/admin?tab=receipt');
    await waitForText(driver, 'Live preview');
    await waitFor(driver, async () => /Receipt: POS-2026-00042/.test(await previewText(driver)), 15_000, 'the sample receipt');
    const before = await previewText(driver);
    assert.match(before, /Tax\s+\$0\.49/);
    assert.match(before, /2× Espresso/);
    assert.match(before, /Change:\s+\$0\.26/);

    await toggle(driver, 'Tax line');
    await waitFor(driver, async () => !/\$0\.49/.test(await previewText(driver)), 15_000, 'the tax line gone');
    await toggle(driver, 'Receipt ID');
    await waitFor(driver, async () => !/POS-2026-00042/.test(await previewText(driver)), 15_000, 'the receipt id gone');
    console.log(`designer screenshot: ${await settledScreenshot(driver, 'receipt-designer')}`);

    await click(driver, 'Save receipt design');
    await waitForText(driver, 'Receipt design saved');
    const stored = await call(driver, 'receipt_get_design_for_current_org_cmd');
    assert.equal(stored.data.settings.showTax, false);
    assert.equal(stored.data.settings.showReceiptId, false);
    assert.equal(stored.data.settings.showDate, true);
  });
});
