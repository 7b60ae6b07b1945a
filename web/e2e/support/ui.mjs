// What a user does in the window, as small bounded steps over the harness.
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { WAIT_TIMEOUT_MS, invoke, screenshot, waitFor, waitForFonts } from './harness.mjs';

export const ORIGIN = 'zelk://localhost';

/** The path of the window's current address, without its query. */
export async function currentPath(driver) {
  return new URL(await driver.getCurrentUrl()).pathname;
}

/** Waits until the window shows `path` (with or without its trailing "/"). */
export async function waitForPath(driver, path, timeout = WAIT_TIMEOUT_MS) {
  const want = path.endsWith('/') ? path : path + '/';
  await waitFor(
    driver,
    async () => {
      const p = await currentPath(driver);
      return p === want || p === path;
    },
    timeout,
    `the address ${path}`,
  );
}

/** The first visible button or link whose text is exactly `text`. */
async function findClickable(driver, text, selector) {
  return driver.executeScript(
    `const [text, selector] = arguments;
     return [...document.querySelectorAll(selector)].find((el) => {
       const r = el.getBoundingClientRect();
       return el.textContent.trim() === text && r.width > 0 && r.height > 0;
     }) || null;`,
    text,
    selector,
  );
}

/** Clicks the visible button, link or menu item labelled `text`, once it is enabled. */
export async function click(driver, text, { selector = 'button, a, [role="menuitem"], [role="option"]', timeout = WAIT_TIMEOUT_MS } = {}) {
  let element = null;
  await waitFor(
    driver,
    async () => {
      element = await findClickable(driver, text, selector);
      if (!element) return false;
      const ariaDisabled = await element.getAttribute('aria-disabled');
      return (await element.isEnabled()) && ariaDisabled !== 'true';
    },
    timeout,
    `an enabled control labelled ${JSON.stringify(text)}`,
  );
  // An item of a menu or list that still grows moves under the pointer: wait until it stands.
  await waitFor(
    driver,
    () => driver.executeScript(
      `const paper = arguments[0].closest('.MuiPopover-root')?.querySelector('.MuiPaper-root');
       if (!paper) return true;
       const style = getComputedStyle(paper);
       return style.opacity === '1' && (style.transform === 'none' || style.transform === 'matrix(1, 0, 0, 1, 0, 0)');`,
      element,
    ),
    timeout,
    `the menu of ${JSON.stringify(text)}, fully open`,
  );
  // Nor may the page still move it, or a closing menu cover it.
  await waitFor(
    driver,
    async () => {
      const now = (await element.isDisplayed().catch(() => false)) ? element : await findClickable(driver, text, selector);
      if (!now) return false;
      element = now;
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });", element);
      return standsStill(driver, element);
    },
    timeout,
    `the control labelled ${JSON.stringify(text)}, standing still`,
  );
  await element.click();
}

/**
 * Waits until the menu or popover paper at `selector` has finished growing: a click while it
 * still grows lands beside its item, on the backdrop that closes it.
 */
export async function waitForGrown(driver, selector, what) {
  await waitFor(
    driver,
    () => driver.executeScript(
      `const paper = document.querySelector(arguments[0]);
       if (!paper) return false;
       const style = getComputedStyle(paper);
       return style.opacity === '1' && (style.transform === 'none' || style.transform === 'matrix(1, 0, 0, 1, 0, 0)');`,
      selector,
    ),
    WAIT_TIMEOUT_MS,
    `${what}, fully open`,
  );
}

/** Opens the account menu of the top bar the window shows. */
export async function openAccountMenu(driver) {
  const button = await driver.executeScript(
    `return [...document.querySelectorAll('[aria-label="Account"]')].find((b) => b.getBoundingClientRect().width > 0) || null;`,
  );
  if (!button) throw new Error('no visible account button');
  await button.click();
  await waitForGrown(driver, '#user-avatar-menu .MuiPaper-root', 'the account menu');
}

/**
 * Opens the tab labelled `name` (a count after the label, "Journal2" or "Records (1)", is
 * allowed), within the element that `within` selects when given, scrolling it into its bar
 * first. A page that mounts again while it loads falls back to its first tab: the tab is
 * clicked until it stays selected.
 */
export async function openTab(driver, name, { within = 'body' } = {}) {
  const find = () =>
    driver.executeScript(
      `const [label, within] = arguments;
       return [...document.querySelectorAll(within + ' [role="tab"]')].find((t) => {
         const box = t.getBoundingClientRect();
         if (box.width === 0 || box.height === 0) return false;  // a tab of a view not shown
         const text = t.textContent.trim();
         return text === label || (text.startsWith(label) && /^ ?\\(?\\d+\\)?$/.test(text.slice(label.length)));
       }) || null;`,
      name,
      within,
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
      if (!(await tab.isEnabled())) return false;
      // With many tabs the bar scrolls: bring the tab into it and let the scroll end first.
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest', inline: 'center' });", tab);
      await driver.sleep(300);
      await tab.click().catch(() => {});
      await driver.sleep(250);
      return selected();
    },
    WAIT_TIMEOUT_MS,
    `the tab ${JSON.stringify(name)}, selected`,
  );
}

/** Types into the input named `name`, replacing what it held. */
export async function type(driver, name, value) {
  const input = await driver.findElement(By.css(`input[name="${name}"]`));
  // clear() sets the value behind React's back; keys go through its change events.
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (value !== '') await input.sendKeys(value);
}

/** Records the addresses the page fetches from now on (the router fetches through window.fetch). */
export async function recordFetches(driver) {
  await driver.executeScript(`
    if (!window.__zelkFetched) {
      window.__zelkFetched = [];
      const original = window.fetch;
      window.fetch = (input, init) => {
        window.__zelkFetched.push(new URL(input instanceof Request ? input.url : String(input), location.href).pathname);
        return original(input, init);
      };
    }`);
}

export async function fetchedPaths(driver) {
  return driver.executeScript('return window.__zelkFetched ?? [];');
}

export async function bodyText(driver) {
  return driver.executeScript('return document.body ? document.body.innerText : "";');
}

/** Marks the current document, so a later check can tell a client navigation from a reload. */
export async function markDocument(driver) {
  const mark = `doc-${Date.now()}-${Math.random()}`;
  await driver.executeScript('window.__zelkDocumentMark = arguments[0];', mark);
  return mark;
}

export async function documentMark(driver) {
  return driver.executeScript('return window.__zelkDocumentMark ?? null;');
}

/** Calls a command and fails with its text when it is rejected. */
export async function call(driver, name, args = {}) {
  const answer = await invoke(driver, name, args);
  if (!answer.ok) throw new Error(`${name} was rejected: ${answer.error}`);
  return answer.value;
}

/**
 * Adds `count` active primary students of the signed-in owner's school beside those it has,
 * each with the members `fields(i)` gives; the number of students the school then has.
 */
export async function addStudents(driver, count, fields) {
  const orgId = (await call(driver, 'auth_get_current_user')).sessionUser.publicMetadata.companyId;
  const kept = (await call(driver, 'school_get_students_cmd', { filters: null })).data;
  const added = Array.from({ length: count }, (_, i) => ({
    orgId,
    educationLevel: 'primary',
    status: 'active',
    createdAt: '2026-01-15T10:20:30.000Z',
    ...fields(i),
  }));
  await call(driver, 'write_collection', { collection: 'school_students', docs: [...kept, ...added] });
  return kept.length + count;
}

export const OWNER = {
  firstName: 'Ada',
  lastName: 'Lovelace',
  email: 'ada@hill.test',
  username: 'ada',
  password: 'correct-horse-1',
  companyName: 'Hillside Academy',
};

/** Registers `who` as the owner of a new organisation through the bridge, as the form does. */
export async function registerOwnerByCommand(driver, who = OWNER) {
  return call(driver, 'auth_register_owner', {
    email: who.email,
    password: who.password,
    username: who.username,
    firstName: who.firstName,
    lastName: who.lastName,
    companyName: who.companyName,
  });
}

/**
 * Makes `member` ({ email, password } and any names) a member of the signed-in owner's
 * organisation, as the join form and the owner's approval do, gives it `modules` as its only
 * keys and leaves it signed in; answers its account id.
 */
export async function signInNewMember(driver, member, modules) {
  const owner = await call(driver, 'auth_get_current_user');
  const joined = await call(driver, 'auth_register_join', {
    ...member,
    companyId: owner.sessionUser.publicMetadata.companyId,
    companyName: OWNER.companyName,
    ownerId: owner.user.id,
  });
  await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
  const request = (await call(driver, 'join_requests_get_for_current_org_cmd')).data.find((r) => r.userId === joined.user.id);
  const approved = await call(driver, 'admin_approve_join_request_cmd', { requestId: request._id });
  assert.equal(approved.success, true, approved.error);
  await signInWithModules(driver, member, joined.user.id, modules);
  return joined.user.id;
}

/** Signs the owner in, gives the member `memberId` exactly `modules`, and signs `member` in. */
export async function signInWithModules(driver, member, memberId, modules) {
  await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
  const granted = await call(driver, 'admin_update_user_modules_cmd', { input: { userId: memberId, allowedModules: modules } });
  assert.equal(granted.success, true, granted.error);
  await call(driver, 'auth_login', { identifier: member.email, password: member.password });
}

/** Opens a route as a new document and waits for the command bridge. */
export async function open(driver, path) {
  await driver.get(ORIGIN + path);
  await waitFor(
    driver,
    () => driver.executeScript("return document.readyState === 'complete' && typeof window.__ZELK_BRIDGE__ === 'object';"),
    WAIT_TIMEOUT_MS,
    `the page ${path}`,
  );
}

/**
 * A screenshot once the window shows what a user would see: fonts and images
 * loaded and a few frames painted.
 */
export async function settledScreenshot(driver, name) {
  await waitForFonts(driver);
  await waitFor(
    driver,
    () => driver.executeScript('return [...document.images].every((i) => i.complete);'),
    WAIT_TIMEOUT_MS,
    'the images',
  );
  await driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));',
  );
  return screenshot(driver, name);
}

/** The text of each element marked data-testid=`testId` (a table's rows), in order. */
export const rowTexts = (driver, testId) =>
  driver.executeScript('return [...document.querySelectorAll(`[data-testid="${arguments[0]}"]`)].map((r) => r.innerText);', testId);

/**
 * Scrolls a drawn table (one that draws its first rows and more as its end comes near) until
 * every row it holds is drawn; answers how many rows marked `testId` there are then.
 */
export async function drawToEnd(driver, testId) {
  await waitFor(
    driver,
    () =>
      driver.executeScript(`
        const end = document.querySelector('[data-testid="drawn-end"]');
        if (!end) return true;
        end.scrollIntoView({ block: 'end' });
        return false;`),
    WAIT_TIMEOUT_MS,
    'every row of the table drawn',
  );
  return (await rowTexts(driver, testId)).length;
}

/** Waits until the rows marked `testId` pass `check`. */
export async function waitForRows(driver, testId, check, what) {
  await waitFor(driver, async () => check(await rowTexts(driver, testId)), undefined, what);
}

/**
 * Clicks the control labelled `label` (its text or its aria-label) in the table row whose
 * first cell is `text`, else the first row that shows it.
 */
export async function clickInRow(driver, text, label) {
  await clickFound(
    driver,
    () =>
      driver.executeScript(
        `const [text, label] = arguments;
         const rows = [...document.querySelectorAll('tbody tr')];
         const row = rows.find((r) => r.cells[0] && r.cells[0].innerText.trim() === text) || rows.find((r) => r.innerText.includes(text));
         return row ? [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === label || b.getAttribute('aria-label') === label) || null : null;`,
        text,
        label,
      ),
    `the ${label} button in the row of ${text}`,
  );
}

/**
 * Whether `element` stands where a click will find it: the same box two frames running, and
 * the element (or a child of it) what the point at its centre reaches. A click lands at the
 * point where the element was: a table that settles its height after its rows are drawn moves
 * them (a virtual table replaces its guessed height by the measured one and scrolls back), and
 * a closing menu's backdrop still covers the page.
 */
export async function standsStill(driver, element) {
  return driver.executeAsyncScript(
    `const [el, done] = [arguments[0], arguments[arguments.length - 1]];
     const box = () => { const r = el.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join(' '); };
     const before = box();
     requestAnimationFrame(() => requestAnimationFrame(() => {
       const r = el.getBoundingClientRect();
       const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
       done(el.isConnected && r.width > 0 && box() === before && !!hit && el.contains(hit));
     }));`,
    element,
  );
}

/**
 * Clicks the element `find` gives, brought into view first, once it stands still (standsStill).
 * A table that is still settling its height, or rendering its rows anew, may move the element,
 * hide it or replace it: it is found again and clicked once it stands.
 */
export async function clickFound(driver, find, what) {
  let seen = false;
  await waitFor(
    driver,
    async () => {
      const element = await find();
      if (!element) return false;
      seen = true;
      try {
        await driver.executeScript("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });", element);
        if (!(await standsStill(driver, element))) return false;
        await element.click();
        return true;
      } catch (e) {
        if (e.name === 'ElementNotInteractableError' || e.name === 'StaleElementReferenceError' || e.name === 'ElementClickInterceptedError') return false;
        throw e;
      }
    },
    WAIT_TIMEOUT_MS,
    what,
  ).catch((e) => {
    throw new Error(seen ? e.message : `no ${what}`);
  });
}

/**
 * The visible select that `key` names: its form name (the hidden input's, or its data-select),
 * else its label (a required one's asterisk aside); in the open dialog first, then the page.
 */
const SELECT_BOX = `(key) => {
  const visible = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
  const labelOf = (box) => {
    const ids = (box.getAttribute('aria-labelledby') || '').split(' ').filter(Boolean);
    const named = ids.map((id) => document.getElementById(id)).find((l) => l && l.tagName === 'LABEL');
    const label = named || box.closest('.MuiFormControl-root')?.querySelector('.MuiFormLabel-root');
    return label ? label.textContent.replace('*', '').trim() : null;
  };
  const scopes = [...[...document.querySelectorAll('[role="dialog"]')].filter(visible).reverse(), document];
  for (const scope of scopes) {
    const tagged = scope.querySelector('[data-select="' + key + '"]');
    if (tagged && visible(tagged)) return tagged;
    const input = scope.querySelector('input[name="' + key + '"]');
    const named = input && input.parentElement.querySelector('[role="combobox"]');
    if (named && visible(named)) return named;
    const labelled = [...scope.querySelectorAll('[role="combobox"]')].find((box) => visible(box) && labelOf(box) === key);
    if (labelled) return labelled;
  }
  return null;
}`;

const listOpen = (driver) => driver.executeScript('return !!document.querySelector(\'[role="listbox"]\');');

/**
 * Opens the select that `key` names and waits until its list has finished growing, so a click
 * lands where an option shows. A press that falls in a re-render opens nothing: it is repeated.
 * Gives the select's box.
 */
export async function openSelect(driver, key) {
  let box = null;
  await waitFor(
    driver,
    async () => {
      const state = await driver.executeScript(
        `const list = document.querySelector('[role="listbox"]');
         const paper = list && list.closest('.MuiPaper-root');
         if (paper) {
           const style = getComputedStyle(paper);
           return style.opacity === '1' && (style.transform === 'none' || style.transform === 'matrix(1, 0, 0, 1, 0, 0)') ? 'open' : 'opening';
         }
         const box = (${SELECT_BOX})(arguments[0]);
         if (!box) return 'missing';
         box.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
         return 'pressed';`,
        key,
      );
      assert.notEqual(state, 'missing', `no select named or labelled ${key}`);
      if (state === 'pressed') await driver.sleep(150);
      return state === 'open';
    },
    WAIT_TIMEOUT_MS,
    `the options of ${key}`,
  );
  box = await driver.executeScript(`return (${SELECT_BOX})(arguments[0]);`, key);
  return box;
}

/**
 * Picks `option` in the select that `key` names (its form name or its label) and waits until
 * the select shows it. The list may still be opening, or render again while it is open: the
 * option is found anew and clicked until the list closes on it.
 */
export async function choose(driver, key, option) {
  const box = await openSelect(driver, key);
  await waitFor(
    driver,
    async () => {
      if (!(await listOpen(driver))) return true;
      const item = await driver.executeScript(
        `return [...document.querySelectorAll('[role="listbox"] [role="option"]')].find((o) => o.textContent.trim() === arguments[0]) || null;`,
        option,
      );
      if (item) await item.click().catch(() => {});
      await driver.sleep(300);
      return !(await listOpen(driver));
    },
    WAIT_TIMEOUT_MS,
    `the ${key} option ${option}`,
  );
  let shown = null;
  await waitFor(
    driver,
    async () => {
      const now = await driver.executeScript(`return (${SELECT_BOX})(arguments[0]) || arguments[1];`, key, box);
      shown = await driver.executeScript('return arguments[0].isConnected ? arguments[0].innerText.trim() : null;', now).catch(() => null);
      return shown === option;
    },
    WAIT_TIMEOUT_MS,
    `${option} in ${key}`,
  ).catch((e) => {
    throw new Error(`${e.message}; the select shows ${JSON.stringify(shown)}`);
  });
}

/** The labels of the options of the select that `key` names, read by opening it; it is closed again. */
export async function optionsOf(driver, key) {
  await openSelect(driver, key);
  const labels = await driver.executeScript('return [...document.querySelectorAll(\'[role="option"]\')].map((o) => o.textContent.trim());');
  // The menu's invisible backdrop closes it, as a click beside the menu does.
  await driver.executeScript("document.querySelector('.MuiPopover-root .MuiBackdrop-root').click();");
  await waitFor(driver, async () => !(await listOpen(driver)), WAIT_TIMEOUT_MS, 'the closed menu');
  return labels;
}

/** Sets a date or date-and-time input the way typing does, through React's change event. */
export async function setField(driver, name, value) {
  await driver.executeScript(
    `const input = document.querySelector('input[name="' + arguments[0] + '"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    name,
    value,
  );
}

/** The colour the date box named `name` draws its date in ("rgba(0, 0, 0, 0)" while it holds none). */
export const dateInk = (driver, name) =>
  driver.executeScript('const i = document.querySelector(`input[name="${arguments[0]}"]`); return i ? getComputedStyle(i).color : null;', name);
export const NO_INK = 'rgba(0, 0, 0, 0)';

/** The value on the workspace's stat card `label`. */
export const statCard = (driver, label) =>
  driver.executeScript(
    'const c = document.querySelector(`[data-stat-card="${arguments[0]}"]`); return c ? c.innerText.replace(arguments[0], "").trim() : null;',
    label,
  );

/** Waits until the stat cards show `want` ({label: value}); a timeout names what they showed. */
export async function waitForStatCards(driver, want) {
  let seen = {};
  await waitFor(
    driver,
    async () => {
      seen = {};
      for (const label of Object.keys(want)) seen[label] = await statCard(driver, label);
      return Object.keys(want).every((label) => seen[label] === want[label]);
    },
    undefined,
    `the cards ${JSON.stringify(want)}`,
  ).catch((e) => {
    throw new Error(`${e.message}; they show ${JSON.stringify(seen)}`);
  });
}

/**
 * Runs `act`, which starts a download, and answers the saved file's name once the shell has told
 * the page the file is written ("zelk:download"); a file can be there before its bytes are.
 */
export async function downloaded(driver, act) {
  await driver.executeScript(
    "window.__zelkDownloads = []; window.addEventListener('zelk:download', (e) => window.__zelkDownloads.push(e.detail));",
  );
  await act();
  let ended;
  await waitFor(
    driver,
    async () => (ended = (await driver.executeScript('return window.__zelkDownloads;'))?.[0]),
    WAIT_TIMEOUT_MS,
    'the end of the download',
  );
  if (ended.state !== 'saved') throw new Error(`the download ended ${JSON.stringify(ended)}`);
  return ended.savedAs;
}
