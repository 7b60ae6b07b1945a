// The views of a page that keep its address: its modes (the buttons of a group labelled
// "… view", as the finance page's) and the tabs the view shows, found in the window by their
// labels (a count after a label, "Journal 12" or "Records (3)", left out).
import { withTimeout } from './harness.mjs';

/** `promise`, or null once `ms` have passed: a page stuck in its script holds the driver's calls back. */
export const bounded = (promise, ms) => withTimeout(promise, ms, 'the page').catch(() => null);

const VIEW_SCRIPT = `
  const visible = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0 && !el.closest('[role="dialog"]'); };
  const label = (el) => el.textContent.trim().replace(/ ?\\(?[\\d,]+\\)?$/, '');
  const modes = [...document.querySelectorAll('[role="group"][aria-label$=" view"] button[value]')].filter(visible);
  const tabs = [...document.querySelectorAll('[role="tab"]')].filter((t) => visible(t) && !t.disabled);
  const find = (list, name) => list.find((el) => label(el) === name) || null;`;

/** The labels of the page's modes and of the tabs its view shows. */
export const viewsShown = (driver) =>
  bounded(driver.executeScript(`${VIEW_SCRIPT} return { modes: modes.map(label), tabs: tabs.map(label) };`), 5_000).then(
    (v) => v ?? { modes: [], tabs: [] },
  );

/** Clicks the mode or the tab `name` (kind "modes" or "tabs") in the page, bounded: the page may hang on it. */
export const clickView = (driver, kind, name) =>
  bounded(driver.executeScript(`${VIEW_SCRIPT} const el = find(${kind}, arguments[0]); if (el) el.click(); return !!el;`, name), 5_000);

/** Whether the mode or the tab `name` is the one shown. */
export const viewIsShown = (kind, name) => (driver) =>
  driver.executeScript(
    `${VIEW_SCRIPT} const el = find(${kind}, arguments[0]);
     return !!el && (el.getAttribute('aria-pressed') === 'true' || el.getAttribute('aria-selected') === 'true');`,
    name,
  );
