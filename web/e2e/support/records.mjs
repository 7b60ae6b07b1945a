// Working the record pages (RecordPage) as a user does: their rows, counters,
// fields, row actions and editor dialog.
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { waitFor } from './harness.mjs';
import { clickFound } from './ui.mjs';

/** The text of every table row. */
export const rowTexts = (driver) =>
  driver.executeScript('return [...document.querySelectorAll(\'[data-testid="record-row"]\')].map((r) => r.innerText);');

export async function waitForRows(driver, check, what) {
  await waitFor(driver, async () => check(await rowTexts(driver)), undefined, what);
}

export const counterText = (driver, key) =>
  driver.executeScript('const c = document.querySelector(`[data-counter="${arguments[0]}"]`); return c ? c.innerText : null;', key);

export async function waitForCounter(driver, key, value) {
  await waitFor(driver, async () => (await counterText(driver, key)) === String(value), undefined, `the ${key} counter at ${value}`);
}

/** Types into the field named `name` (a line or a text area), replacing what it held. */
export async function type(driver, name, value) {
  const field = await driver.executeScript(
    'return document.querySelector(`input[name="${arguments[0]}"], textarea[name="${arguments[0]}"]:not([aria-hidden])`);',
    name,
  );
  assert.ok(field, `no field named ${name}`);
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (value !== '') await field.sendKeys(value);
}

export { setField } from './ui.mjs';

export const fieldValue = (driver, name) =>
  driver.executeScript('const i = document.querySelector(`[name="${arguments[0]}"]`); return i ? i.value : null;', name);

/** Clicks the row action labelled `label` (an icon's label or a button's words) in the row that shows `text`. */
export async function rowAction(driver, text, label) {
  await clickFound(
    driver,
    () =>
      driver.executeScript(
        `const [text, label] = arguments;
         const row = [...document.querySelectorAll('[data-testid="record-row"]')].find((r) => r.innerText.includes(text));
         return row ? [...row.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === label || b.textContent === label) ?? null : null;`,
        text,
        label,
      ),
    `the ${label} action in the row of ${text}`,
  );
}

export const dialogOpen = (driver) => driver.executeScript('return !!document.querySelector(\'[data-testid="record-dialog"]\');');
export async function waitForDialogClosed(driver) {
  await waitFor(driver, async () => !(await dialogOpen(driver)), undefined, 'the dialog to close');
}
export const alertText = (driver, testId) =>
  driver.executeScript('const a = document.querySelector(`[data-testid="${arguments[0]}"]`); return a ? a.innerText : null;', testId);
