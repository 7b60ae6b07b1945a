// Each department key alone, as the owner gives it to a member: the navigation offers the
// departments the key opens, and every page the navigation model opens for it (the table of
// web/data/departments.json) shows, on each of its views, no access refusal and asks only for
// commands that its list in web/data/page-commands.json names; the native walk over the same
// lists (tests/guards) holds each of those to answer that member.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { readTrace } from './support/figures.mjs';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  bodyText,
  call,
  click,
  open,
  registerOwnerByCommand,
  settledScreenshot,
  signInNewMember,
  signInWithModules,
  waitForPath,
} from './support/ui.mjs';
import { clickView, viewIsShown, viewsShown } from './support/views.mjs';

const data = (name) => JSON.parse(readFileSync(new URL(`../data/${name}`, import.meta.url), 'utf8'));
const GROUPS = data('departments.json').groups;
// The key every account holds, which grants no department.
const EVERYONE = data('departments.json').everyoneKey;
const LISTS = data('page-commands.json');
// The dashboard reads its figures' commands besides its list.
const FIGURES = data('dashboard-figures.json');
const DASHBOARD_READS = [...FIGURES.figures, ...FIGURES.charts].map((f) => f.command).filter((c) => c !== null);
// Each department's key: those the administration page offers, and the dashboard's, which
// an approved member starts with.
const KEYS = GROUPS.map((g) => g.accessKey);
const MEMBER = { email: 'walker@hill.test', password: 'member-pass-1' };
// What a page shows when the native side refused the member, or the page guard did.
const REFUSED = /Access denied|you are not assigned|permission to open|Only the organisation owner/;
// A view has settled when it has asked nothing for this long with no answer outstanding and
// no progress indicator left: a late call only goes unchecked, it fails nothing.
const QUIET_MS = 600;

/** The keys a list of granted keys opens, expanded over the table as the pages and the native module check expand them. */
function expand(keys) {
  const set = new Set(keys);
  const grants = (k) => k !== EVERYONE && set.has(k);
  for (const g of GROUPS) {
    if (grants(g.id) || grants(g.accessKey)) [g.accessKey, ...g.pages.map((p) => p.moduleKey)].forEach((k) => set.add(k));
  }
  for (const g of GROUPS) {
    if (g.pages.some((p) => set.has(p.moduleKey))) [g.accessKey, g.id].forEach((k) => set.add(k));
  }
  return [...set];
}

/** The pages, in the table's order, that a member holding only `key` opens (the always-open ones too). */
function pagesOpenedBy(key) {
  const opened = expand([key]);
  const opens = (p) => ['dashboard', 'settings', 'profile'].includes(p.moduleKey) || (p.moduleKey !== 'admin' && opened.includes(p.moduleKey));
  return [...new Set(GROUPS.flatMap((g) => g.pages.filter(opens).map((p) => p.path)))];
}

describe('a member given one department key', { timeout: 20 * 60_000 }, () => {
  let app;
  let root;
  let trace;
  let memberId;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'zelk-walk-'));
    trace = join(root, 'trace.txt');
    app = await startApp({ env: { ZELK_TRACE: trace } });
    const { driver } = app;
    await waitForPath(driver, '/sign-in');
    await registerOwnerByCommand(driver);
    // Something for each page to show: a class with a term fee and a pupil in it.
    const klass = await call(driver, 'school_create_class_cmd', { input: { name: 'Grade 1 Blue', feesPerTerm: 350 } });
    const pupil = await call(driver, 'school_create_student_cmd', { input: { firstName: 'Tariro', lastName: 'Moyo', classId: klass.data._id } });
    assert.equal(pupil.success, true, pupil.error);
    memberId = await signInNewMember(driver, MEMBER, []);
  });

  after(async () => {
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  /** Signs the member in with `keys` as the only modules the owner gave. */
  const memberWith = (keys) => signInWithModules(app.driver, MEMBER, memberId, keys);

  /** Waits until the view has settled; answers the commands it asked for since `since`. */
  async function settle(since, what) {
    const { driver } = app;
    let busy = '';
    await waitFor(
      driver,
      async () => {
        const t = readTrace(trace);
        if (t.calls.length > t.replies) {
          busy = `${t.calls.length - t.replies} answers outstanding`;
          return false;
        }
        const last = Math.max(since, t.calls.at(-1)?.at ?? 0, t.answers[t.replies - 1]?.handedAt ?? 0);
        if (Date.now() - last < QUIET_MS) return false;
        busy = 'a progress indicator shown';
        // A bar with a value is a figure; one without is something still loading.
        return driver.executeScript('return !document.querySelector(\'[role="progressbar"]:not([aria-valuenow])\');');
      },
      undefined,
      `${what} to settle`,
    ).catch(async (e) => {
      e.message += ` (${busy}; ${await settledScreenshot(driver, `walk-unsettled${what.replace(/\W+/g, '-')}`)})`;
      throw e;
    });
    return readTrace(trace).calls.filter((c) => c.at >= since).map((c) => c.name);
  }

  /** The department titles the navigation offers. */
  const departmentsOffered = () =>
    app.driver.executeScript(
      `return [...document.querySelectorAll('[data-nav-view="modules"] .MuiListItemButton-root .MuiListItemText-primary')]
         .filter((e) => e.getBoundingClientRect().width > 0).map((e) => e.textContent.trim());`,
    );

  /**
   * The view just shown, as the member sees it: no refusal in the window, and every command it
   * asked for in the page's list or the frame's. Answers the problems found.
   */
  async function check(route, view, since) {
    const asked = await settle(since, `${route}${view}`);
    const problems = [];
    const text = await bodyText(app.driver);
    const refusal = text.split('\n').find((line) => REFUSED.test(line));
    if (refusal) problems.push(`${route}${view} shows "${refusal.trim()}"`);
    const allowed = new Set([...LISTS.frame, ...(LISTS.pages[route] ?? []), ...(route === '/dashboard' ? DASHBOARD_READS : [])]);
    for (const name of new Set(asked)) {
      if (!allowed.has(name)) problems.push(`${route}${view} asks for ${name}, which its list in web/data/page-commands.json lacks`);
    }
    return problems;
  }

  /** The route shown, then each mode and each tab of it. */
  async function visitViews(route, since) {
    const { driver } = app;
    const problems = await check(route, '', since);
    const { modes } = await viewsShown(driver);
    for (const [m, mode] of (modes.length ? modes : [null]).entries()) {
      if (m > 0) {
        const clicked = Date.now();
        if (!(await clickView(driver, 'modes', mode))) continue;
        await waitFor(driver, () => viewIsShown('modes', mode)(driver), undefined, `the ${mode} view`);
        problems.push(...(await check(route, ` · ${mode}`, clicked)));
      }
      const { tabs } = await viewsShown(driver);
      for (const [t, tab] of tabs.entries()) {
        if (t === 0) continue; // the view opens on its first tab: checked above
        const clicked = Date.now();
        if (!(await clickView(driver, 'tabs', tab))) continue;
        await waitFor(driver, () => viewIsShown('tabs', tab)(driver), undefined, `the ${tab} tab`);
        problems.push(...(await check(route, `${mode ? ` · ${mode}` : ''} · ${tab}`, clicked)));
      }
    }
    return problems;
  }

  it('walks the same model as the pages and the native check', () => {
    for (const c of data('departments.cases.json').cases) assert.deepEqual(new Set(expand(c.allowed)), new Set(c.expanded), c.name);
  });

  for (const key of KEYS) {
    it(`opens every page the "${key}" key offers`, async () => {
      const { driver } = app;
      await memberWith([key]);
      const pages = pagesOpenedBy(key);
      let since = Date.now();
      await open(driver, '/dashboard');
      // The navigation offers each department with a page the member opens (the administration
      // one only with full access), once it has the member's keys; the walk then goes to each of
      // those pages as a click does.
      const groups = GROUPS.filter((g) => g.id !== 'administration' && g.pages.some((p) => pages.includes(p.path)));
      const want = JSON.stringify(groups.map((g) => g.title));
      let offered = [];
      await waitFor(driver, async () => JSON.stringify((offered = await departmentsOffered())) === want, undefined, `the departments ${want}`).catch(
        (e) => {
          e.message += `; the navigation offers ${JSON.stringify(offered)}`;
          throw e;
        },
      );
      const problems = [];
      for (const page of pages) {
        if (page !== '/dashboard') {
          since = Date.now();
          await driver.executeScript('window.next.router.push(arguments[0]);', page);
        }
        await waitForPath(driver, page);
        problems.push(...(await visitViews(page, since)));
      }
      console.log(`"${key}" opened ${pages.join(' ')}`);
      assert.deepEqual(problems, [], problems.join('\n'));
    });
  }
  it('finds an enrolled pupil and the term balance at the cash office with the finance key alone', async () => {
    const { driver } = app;
    await memberWith(['finance']);
    await open(driver, '/cashier');
    await click(driver, 'Create transaction');
    await waitForText(driver, 'New payment');
    await driver.findElement(By.css('[role="dialog"] button[value="school"]')).click();
    await driver.findElement(By.css('input[placeholder="Search name or student number…"]')).sendKeys('Tariro');
    await click(driver, 'Tariro Moyo', { selector: '[role="option"] *' });
    await waitFor(
      driver,
      async () => /Term fees \$350\.00/.test(await driver.executeScript('const p = document.querySelector(\'[data-testid="balance-preview"]\'); return p ? p.innerText : "";')),
      undefined,
      'the pupil\'s term balance',
    );
    console.log(`member cash office screenshot: ${await settledScreenshot(driver, 'walk-finance-cashier')}`);
  });
});
