// Steps of the finance page shared by its end-to-end tests: its views, its dialogs, its
// figures, and a member of the organisation without the finance right.
import { By, Key } from 'selenium-webdriver';
import { waitFor } from './harness.mjs';
import { OWNER, call, click, open, signInNewMember } from './ui.mjs';

export const MEMBER = { email: 'lib@hill.test', password: 'member-pass-1' };

export const openMode = (driver, label) => click(driver, label, { selector: 'button[value]' });
/** Clicks the button labelled `text` inside the open dialog. */
export const clickInDialog = (driver, text) => click(driver, text, { selector: '[role="dialog"] button' });

/** The value shown on the figure card `label`. */
export const figure = (driver, label) =>
  driver.executeScript(
    'const c = document.querySelector(`[data-figure="${arguments[0]}"] [data-figure-value]`); return c ? c.innerText : null;',
    label,
  );

export async function waitForFigure(driver, label, value) {
  await waitFor(driver, async () => (await figure(driver, label)) === value, undefined, `${label} = ${value}`);
}

export const rowTexts = (driver, testId) =>
  driver.executeScript('return [...document.querySelectorAll(`[data-testid="${arguments[0]}"]`)].map((r) => r.innerText);', testId);

/**
 * A member who holds only the library's key (nothing of the finance department), signed in;
 * the owner is signed in again by `backToOwner`.
 */
export async function signInMemberWithoutFinance(driver) {
  await signInNewMember(driver, MEMBER, ['library']);
}

export async function backToOwner(driver, path = '/finance/') {
  await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
  await open(driver, path);
}

/** Types into the multi-line field named `name`, replacing what it held. */
export async function typeLines(driver, name, value) {
  const area = await driver.findElement(By.css(`textarea[name="${name}"]`));
  await area.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (value !== '') await area.sendKeys(value);
}
