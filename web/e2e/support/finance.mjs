// Steps of the finance page shared by its end-to-end tests: its views and tabs, its selects,
// its figures, and a member of the organisation without the finance right.
import { By, Key } from 'selenium-webdriver';
import { waitFor } from './harness.mjs';
import { OWNER, call, click, open, waitForGrown } from './ui.mjs';

export const MEMBER = { email: 'lib@hill.test', password: 'member-pass-1' };

export const openMode = (driver, label) => click(driver, label, { selector: 'button[value]' });
/** Opens the tab labelled `label` (a count badge after the label is allowed). */
export async function openTab(driver, label) {
  const find = () =>
    driver.executeScript(
      `const [label] = arguments;
       return [...document.querySelectorAll('[role="tab"]')].find((t) => {
         const box = t.getBoundingClientRect();
         if (box.width === 0 || box.height === 0) return false;  // a tab of a view not shown
         const text = t.textContent.trim();
         return text === label || (text.startsWith(label) && /^\\d+$/.test(text.slice(label.length)));
       }) || null;`,
      label,
    );
  const selected = async () => {
    const tab = await find();
    return tab !== null && (await tab.getAttribute('aria-selected')) === 'true';
  };
  await waitFor(
    driver,
    async () => {
      const tab = await find();
      if (!tab) return false;
      if ((await tab.getAttribute('aria-selected')) === 'true') return true;
      // With many tabs the bar scrolls: bring the tab into it and let the scroll end first.
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest', inline: 'center' });", tab);
      await driver.sleep(300);
      await tab.click().catch(() => {});
      await driver.sleep(250);
      return selected();
    },
    undefined,
    `the tab ${label}, selected`,
  );
}

/** Picks `option` in the select labelled `label` (inside a dialog when one is open). */
export async function choose(driver, label, option) {
  const box = await driver.executeScript(
    `const [label] = arguments;
     const scope = document.querySelector('[role="dialog"]') || document;
     return [...scope.querySelectorAll('[role="combobox"]')].find((b) => {
       const id = (b.getAttribute('aria-labelledby') || '').split(' ')[0];
       const named = id && document.getElementById(id);
       return named && named.textContent.replace('*', '').trim() === label;
     }) || null;`,
    label,
  );
  if (!box) throw new Error(`no select labelled ${label}`);
  await box.click();
  await waitForGrown(driver, '.MuiPopover-root .MuiPaper-root', `the ${label} list`);
  // The list may render again (a load that lands while it is open): find the option anew then.
  await waitFor(
    driver,
    async () => {
      try {
        await click(driver, option, { selector: '[role="option"]' });
        return true;
      } catch (e) {
        if (e.name === 'StaleElementReferenceError') return false;
        throw e;
      }
    },
    undefined,
    `the option ${option}`,
  );
  await waitFor(driver, async () => !(await driver.executeScript('return !!document.querySelector(\'[role="listbox"]\');')), undefined, 'the closed list');
}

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
  const owner = await call(driver, 'auth_get_current_user');
  const { companyId } = owner.sessionUser.publicMetadata;
  const joined = await call(driver, 'auth_register_join', {
    email: MEMBER.email,
    password: MEMBER.password,
    companyId,
    companyName: OWNER.companyName,
    ownerId: owner.user.id,
  });
  const memberId = joined.user.id;
  await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
  const requests = await call(driver, 'join_requests_get_for_current_org_cmd');
  const request = requests.data.find((r) => r.userId === memberId);
  await call(driver, 'admin_approve_join_request_cmd', { requestId: request._id });
  await call(driver, 'admin_update_user_modules_cmd', { input: { userId: memberId, allowedModules: ['library'] } });
  await call(driver, 'auth_login', { identifier: MEMBER.email, password: MEMBER.password });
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
