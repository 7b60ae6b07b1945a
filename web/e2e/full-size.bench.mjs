// Every signed-in page on a school of full size (5,000 students, 500,000 attendance marks,
// 100,000 fee invoices and the rest, planted by zelk_fixture), and every view of it that
// changes no address (the finance page's views, and each tab of every page and view), first
// after signing in and then again: the time from navigation or click to the view's last
// command answer, the largest answer it received and the web process's resident memory,
// printed as a table beside the targets. It fails only on a view that does not settle within
// 30 s or a web process above 1.5 GB; after such a view the application is started again,
// and the run goes on. Then it types in the searches of the long lists (and the cash office's
// student picker and the reminders' note) key by key and picks their filters, and prints how long
// a key waited and how long the list took to answer.
// Run by `make bench-e2e`; ZELK_FIXTURE names the fixture program (else the one beside
// ZELK_BINARY), ZELK_SCALE=small plants the school 100 times smaller for a quick try, and
// ZELK_YEARS=N plants N school years of history (zelk_fixture --years N) in place of one.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { processTree, readText, readTrace, residentKb, webProcess } from './support/figures.mjs';
import { artifactsDir, startApp, waitFor, waitForText, withTimeout } from './support/harness.mjs';
import { By } from 'selenium-webdriver';
import { call, click, currentPath, openSelect, openTab, settledScreenshot, type, waitForPath } from './support/ui.mjs';
import { bounded, clickView, viewIsShown, viewsShown } from './support/views.mjs';

const SCALE = process.env.ZELK_SCALE === 'small' ? 'small' : 'full';
const YEARS = Number.parseInt(process.env.ZELK_YEARS ?? '', 10) > 0 ? Number.parseInt(process.env.ZELK_YEARS, 10) : 0;
const SCHOOL = YEARS ? `${SCALE}-size school of ${YEARS} years` : `${SCALE}-size school`;
const EMAIL = 'owner@school.test';
const PASSWORD = 'owner-password';

// A page has settled when no command has been in flight for this long since its last one.
const QUIET_MS = 1_000;
const SETTLE_LIMIT_MS = 30_000;
const WEB_LIMIT_KB = 1.5 * 1024 * 1024;
const TARGET = { firstMs: 3_000, warmMs: 2_000, answerBytes: 5e6, webKbAfterAll: 700 * 1024, answerAfterKeyMs: 300, keyMs: 150 };
// A quick typist's pause between keys.
const KEY_GAP_MS = 120;
const SCREENSHOTS = ['/cashier', '/fees', '/settings', '/school', '/fees · Debtors', '/finance · Operations · Payments'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const loads = () => loadavg().map((l) => l.toFixed(2)).join(' ');

/**
 * The routes of the signed-in frame: every page folder under app/(zelk), in the navigation
 * model's order, then those the model does not list (the developer tools).
 */
function signedInRoutes() {
  const root = new URL('../app/(zelk)/', import.meta.url).pathname;
  const pages = [];
  const walk = (dir, path) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (name === 'page.tsx') pages.push(path || '/');
      else if (statSync(full).isDirectory()) walk(full, `${path}/${name}`);
    }
  };
  walk(root, '');
  const groups = JSON.parse(readFileSync(new URL('../data/departments.json', import.meta.url), 'utf8')).groups;
  const listed = [...new Set(groups.flatMap((g) => g.pages.map((p) => p.path)))];
  const missing = listed.filter((p) => !pages.includes(p));
  assert.deepEqual(missing, [], 'pages the navigation lists without a page folder');
  return [...listed, ...pages.filter((p) => !listed.includes(p)).sort()];
}

function plant(dataDir, key) {
  const fixture = process.env.ZELK_FIXTURE || join(dirname(process.env.ZELK_BINARY ?? ''), 'zelk_fixture');
  return new Promise((resolve, reject) => {
    execFile(
      fixture,
      ['--data-dir', dataDir, '--scale', SCALE, ...(YEARS ? ['--years', String(YEARS)] : []), '--email', EMAIL, '--password', PASSWORD],
      { env: { ...process.env, LOCAL_DB_ENCRYPTION_KEY: key }, timeout: 20 * 60_000, maxBuffer: 1 << 20 },
      (error, stdout, stderr) => (error ? reject(new Error(`${fixture}: ${error.message}\n${stderr}`)) : resolve(stdout)),
    );
  });
}

const onRoute = (path, route) => path === route || path === `${route}/`;

const atRoute = (route) => async (driver) => onRoute(await currentPath(driver), route);

/** What the page asked since `since`: its calls, the answers handed to it, the largest of them. */
function asked(trace, since) {
  const t = readTrace(trace);
  const answers = t.answers.filter((a) => a.handedAt >= since);
  return {
    calls: t.calls.filter((c) => c.at >= since).length,
    lastAnswer: answers.length ? Math.max(...answers.map((a) => a.handedAt)) : null,
    largest: answers.reduce((big, a) => (a.bytes > big.bytes ? a : big), { name: '', bytes: 0 }),
  };
}

/**
 * Waits until `shown` (the window shows the view) holds, no command has been in flight for
 * QUIET_MS and the page paints a frame again, and answers the time from `since` to the view's
 * last answer with what it asked. Gives up at `since + limit`, or as soon as the web process
 * `webPid` holds more than WEB_LIMIT_KB.
 */
async function settle(driver, trace, webPid, shown, since, limit) {
  let shownAt = null;
  let pending = null;  // the one driver call under way: the page may hold it for long
  const give = (why) => ({ settled: false, why, ms: Date.now() - since, ...asked(trace, since) });
  for (;;) {
    if (Date.now() - since > limit) return give(`did not settle within ${limit / 1000} s`);
    const webKb = residentKb(webPid);
    if (webKb > WEB_LIMIT_KB) return give(`grew its web process to ${mbOfKb(webKb)}`);
    if (shownAt === null && pending === null) {
      pending = { kind: 'shown', result: undefined };
      const call = pending;
      shown(driver).then((yes) => (call.result = yes), () => (call.result = false));
    }
    if (pending?.kind === 'shown' && pending.result !== undefined) {
      if (pending.result) shownAt = Date.now();
      pending = null;
    }
    const t = readTrace(trace);
    const inFlight = t.calls.length - t.replies;
    const lastEvent = Math.max(t.calls.at(-1)?.at ?? 0, t.answers[t.replies - 1]?.handedAt ?? 0);
    const quiet = shownAt !== null && inFlight === 0 && Date.now() - Math.max(lastEvent, shownAt) >= QUIET_MS;
    if (quiet && pending === null) {
      // Every answer is in, but the page may still be working on them.
      pending = { kind: 'frame', calls: t.calls.length, result: undefined };
      const call = pending;
      driver
        .executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => done(true));')
        .then(() => (call.result = true), () => (call.result = false));
    }
    if (pending?.kind === 'frame' && pending.result !== undefined) {
      const { calls, result } = pending;
      pending = null;
      // Settled, unless it asked for more meanwhile.
      if (result && quiet && t.calls.length === calls) {
        const figures = asked(trace, since);
        return { settled: true, ...figures, ms: (figures.lastAnswer ?? shownAt) - since };
      }
    }
    await sleep(100);
  }
}

const mbOfKb = (k) => `${(k / 1024).toFixed(0)} MB`;
const kb = (bytes) => `${Math.round(bytes / 1024).toLocaleString('en-US')} KB`;

/** The figures of every route, a line each; "*" marks a figure that misses its target. */
function table(rows) {
  const time = (v, target) => (!v ? '-' : v.settled ? `${v.ms.toFixed(0)}${v.ms > target ? '*' : ''}` : 'failed');
  const largest = (v) => (v ? `${kb(v.largest.bytes)}${v.largest.bytes > TARGET.answerBytes ? '*' : ''}` : '-');
  const columns = [
    ['view', 44, (r) => r.route],
    ['first ms', 10, (r) => time(r.first, TARGET.firstMs)],
    ['warm ms', 10, (r) => time(r.warm, TARGET.warmMs)],
    ['calls', 8, (r) => `${r.first?.calls ?? '-'}/${r.warm?.calls ?? '-'}`],
    ['largest first', 15, (r) => largest(r.first)],
    ['warm', 13, (r) => largest(r.warm)],
    ['web RSS first', 15, (r) => (r.first ? mbOfKb(r.first.webKb) : '-')],
    ['warm', 8, (r) => (r.warm ? mbOfKb(r.warm.webKb) : '-')],
    ['  the largest answer', 0, (r) => `  ${(r.first?.largest ?? r.warm?.largest)?.name ?? ''}`],
  ];
  const line = (cell) => columns.map(([, width], i) => (i === 0 || width === 0 ? cell(i).padEnd(width) : cell(i).padStart(width))).join('');
  return [line((i) => columns[i][0]), ...rows.map((r) => line((i) => columns[i][2](r)))].join('\n');
}

function summary(routes, problems, load) {
  const over = (pass, target) => routes.filter((r) => r[pass] && (!r[pass].settled || r[pass].ms > target)).map((r) => r.route);
  const misses = (list) => `${list.length} views miss${list.length ? ` (${list.join(' ')})` : ''}`;
  const bigAnswers = routes.filter((r) => ['first', 'warm'].some((p) => r[p]?.largest.bytes > TARGET.answerBytes));
  const web = routes.flatMap((r) => [r.first?.webKb, r.warm?.webKb]).filter((k) => k !== undefined);
  const last = routes.findLast((r) => r.warm)?.warm.webKb;
  const firstPass = routes.findLast((r) => r.first)?.first.webKb;
  return [
    `${SCHOOL}, ${routes.length} views; settled: no command in flight for ${QUIET_MS} ms; * misses its target`,
    table(routes),
    `first visit within ${TARGET.firstMs} ms: ${misses(over('first', TARGET.firstMs))}`,
    `warm visit within ${TARGET.warmMs} ms: ${misses(over('warm', TARGET.warmMs))}`,
    `no answer above ${TARGET.answerBytes / 1e6} MB: ${misses(bigAnswers.map((r) => r.route))}`,
    `web process under ${mbOfKb(TARGET.webKbAfterAll)} after every route: ${last === undefined ? '-' : mbOfKb(last)}` +
      `${last > TARGET.webKbAfterAll ? '*' : ''} (after the first visits ${firstPass === undefined ? '-' : mbOfKb(firstPass)}, highest ${web.length ? mbOfKb(Math.max(...web)) : '-'})` +
      `${problems.length ? '; a new web process after each view below' : ''}`,
    ...problems.map((p) => `${p}: the application was started again`),
    `load average (1, 5, 15 min): before planting ${load.start}, at sign-in ${load.signIn}, at the end ${loads()}`,
  ].join('\n');
}

describe(`every signed-in page on a ${SCHOOL}`, { timeout: 60 * 60_000 }, () => {
  let app;
  let root;
  let trace;
  let signedIn = false;
  const load = { start: loads(), signIn: '-' };

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'zelk-full-size-'));
    trace = join(root, 'trace.txt');
    const dataDir = join(root, 'data');
    const key = randomBytes(32).toString('hex');
    const began = Date.now();
    const planted = await plant(dataDir, key);
    console.log(`${planted.trimEnd()}\n(planted in ${((Date.now() - began) / 1000).toFixed(0)} s of this run)`);
    app = await startApp({ dataDir, env: { LOCAL_DB_ENCRYPTION_KEY: key, ZELK_TRACE: trace } });
  });

  after(async () => {
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  /** The owner signs in through the form, unless the session survived a restart. */
  async function signIn() {
    const { driver } = app;
    let path = null;
    await waitFor(
      driver,
      async () => {
        path = await currentPath(driver);
        return onRoute(path, '/sign-in') || onRoute(path, '/dashboard');
      },
      60_000,
      'the sign-in page',
    );
    signedIn = true;
    if (onRoute(path, '/dashboard')) return null;
    await click(driver, 'Sign in with email or username', { timeout: 60_000 });
    await type(driver, 'identifier', EMAIL);
    await type(driver, 'password', PASSWORD);
    const since = Date.now();
    await click(driver, 'Sign in');
    await waitForPath(driver, '/dashboard', 60_000);
    return since;
  }

  /**
   * A page that never settled leaves a web process stuck in its script or grown past the
   * limit: it is ended and the application started again on the same data.
   */
  async function startAgain() {
    const old = processTree(app.dataDir);
    for (const p of old.slice(1)) if (p.comm.startsWith('WebKitWebProces')) process.kill(p.pid, 'SIGKILL');
    await withTimeout(app.driver.quit(), 10_000, 'closing the application').catch(() => {});
    const gone = () => old.every((p) => !readText(`/proc/${p.pid}/stat`));
    for (let i = 0; i < 100 && !gone(); i += 1) await sleep(100);
    for (const p of old) if (readText(`/proc/${p.pid}/stat`)) process.kill(p.pid, 'SIGKILL');
    // The new start writes a trace of its own: calls the old one never answered are not in it.
    rmSync(trace, { force: true });
    await app.restart();
    const since = (await signIn()) ?? Date.now();
    // The frame's own first calls are not the next page's.
    await settle(app.driver, trace, webProcess(app.dataDir), atRoute('/dashboard'), since, SETTLE_LIMIT_MS);
  }

  /**
   * After `since` (the last key or the click), until the page has asked for what it shows (at
   * least one call since `askedSince`, with `asks`) and drawn it: every call answered, `shown` true and a
   * frame painted. Answers the ms from `since`, or null when it did not come within SETTLE_LIMIT_MS.
   */
  async function answered(shown, since, asks, askedSince = since) {
    const { driver } = app;
    for (;;) {
      if (Date.now() - since > SETTLE_LIMIT_MS) return null;
      const t = readTrace(trace);
      const asked = !asks || t.calls.some((c) => c.at >= askedSince);
      if (asked && t.calls.length === t.replies && (await bounded(shown(driver), 5_000))) {
        const calls = t.calls.length;
        await bounded(driver.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => done(true));'), 5_000);
        const at = Date.now();
        if (readTrace(trace).calls.length === calls) return at - since;
      }
      await sleep(20);
    }
  }

  /**
   * The calls made since `since`, the longest any of them ran natively, and from `last` (the
   * last key or the click) with `answer` its ms: until the first call reached the shell, and
   * from the last answer handed to the page until the list was drawn.
   */
  function native(since, last, answer) {
    const t = readTrace(trace);
    const answers = t.answers.filter((a) => a.began >= since);
    const runs = answers.map((a) => a.run);
    const asked = t.calls.find((c) => c.at >= last);
    const handed = answers.length ? Math.max(...answers.map((a) => a.handedAt)) : NaN;
    return {
      calls: runs.length,
      longestRun: runs.length ? Math.max(...runs) : undefined,
      ask: asked ? asked.at - last : undefined,
      draw: answer !== null && handed >= last ? last + answer - handed : undefined,
    };
  }

  /**
   * Types `text` into the search `field` (a CSS selector) of the page shown, one key at a time
   * with KEY_GAP_MS between them, as a quick typist does: the longest any key waited for the
   * page to take it and paint, and the time from the last key to the list answered (`shown`;
   * `asks` for a list searched natively).
   */
  async function typeKeys(field, text, shown, asks) {
    const { driver } = app;
    const input = await driver.findElement(By.css(field));
    const waits = [];
    const began = Date.now();
    let last = began;
    let lastSent = began;
    for (const key of text) {
      const at = Date.now();
      lastSent = at;
      await input.sendKeys(key);
      await driver.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => done(true));');
      last = Date.now();
      waits.push(last - at);
      await sleep(KEY_GAP_MS);
    }
    // On a busy machine the page may ask before the last key's frame is painted.
    const answer = await answered(shown, last, asks, lastSent);
    return { longestKey: Math.max(...waits), typing: last - began, answer, whole: answer === null ? null : last + answer - began, ...native(began, last, answer) };
  }

  /** Picks `option` in the select `key` of the page shown: the time from the click to the list answered. */
  async function pick(key, option, shown, asks) {
    const { driver } = app;
    await openSelect(driver, key);
    const item = await driver.executeScript(
      `return [...document.querySelectorAll('[role="listbox"] [role="option"]')].find((o) => o.textContent.trim() === arguments[0]) || null;`,
      option,
    );
    assert.ok(item, `the option ${option} of ${key}`);
    const at = Date.now();
    await item.click();
    const answer = await answered(shown, at, asks);
    return { answer, ...native(at, at, answer) };
  }

  const firstRowHolds = (testId, text) => (driver) =>
    driver.executeScript(
      'const row = document.querySelector(`[data-testid="${arguments[0]}"]`); return !!row && row.innerText.toLowerCase().includes(arguments[1]);',
      testId,
      text.toLowerCase(),
    );
  const rowsAll = (testId, test) => (driver) =>
    driver.executeScript(
      `const rows = [...document.querySelectorAll('[data-testid="' + arguments[0] + '"]')];
       return rows.length > 0 && rows.every((r) => r.innerText.toLowerCase().includes(arguments[1]));`,
      testId,
      test.toLowerCase(),
    );

  it('opens every page and each of its views twice after the owner signs in, and prints the figures', async () => {
    const routes = signedInRoutes();
    // A row per view, in the order first met: the route's own first view, then its modes and tabs.
    const byView = new Map();
    const problems = [];
    const fileName = (view) => `full-size${view.replaceAll('/', '-').replaceAll(' · ', '-').replaceAll(' ', '_')}`;

    /** Records the view `name`; answers whether it settled (after a view that did not, the application is started again). */
    const record = async (name, pass, shown, since) => {
      const webPid = webProcess(app.dataDir);
      const figures = await settle(app.driver, trace, webPid, shown, since, SETTLE_LIMIT_MS);
      if (!byView.has(name)) byView.set(name, { route: name });
      byView.get(name)[pass] = { ...figures, webKb: residentKb(webPid) };
      if (figures.settled) {
        if (pass === 'warm' && SCREENSHOTS.includes(name)) console.log(`${name} screenshot: ${await settledScreenshot(app.driver, fileName(name))}`);
        return true;
      }
      problems.push(`${name} (${pass}) ${figures.why}`);
      // What the window is left showing: the whole display, as the driver waits on the page.
      mkdirSync(artifactsDir, { recursive: true });
      const shot = join(artifactsDir, `${fileName(name)}-${pass}-unsettled.png`);
      spawnSync('import', ['-window', 'root', shot], { env: { ...process.env, DISPLAY: app.display }, timeout: 30_000 });
      console.log(`${name} (${pass}) unsettled screenshot: ${shot}`);
      await startAgain();
      return false;
    };
    const push = (route) => bounded(app.driver.executeScript('window.next.router.push(arguments[0]);', route), 5_000);
    /** Shows `route` (and its `mode`) without recording it: the way back after a restart. */
    const reopen = async (route, mode) => {
      const webPid = webProcess(app.dataDir);
      await push(route);
      await settle(app.driver, trace, webPid, atRoute(route), Date.now(), SETTLE_LIMIT_MS);
      if (mode && (await clickView(app.driver, 'modes', mode)))
        await settle(app.driver, trace, webPid, viewIsShown('modes', mode), Date.now(), SETTLE_LIMIT_MS);
    };

    /** The route, then each of its modes and, in each, every tab the view shows. */
    const visit = async (route, pass, since = null) => {
      if (since === null) {
        since = Date.now();
        await push(route);
      }
      let fine = await record(route, pass, atRoute(route), since);
      if (!fine) await reopen(route, null);
      const { modes } = await viewsShown(app.driver);
      for (const [m, mode] of (modes.length ? modes : [null]).entries()) {
        const prefix = mode ? `${route} · ${mode}` : route;
        if (m > 0) {
          const clicked = Date.now();
          if (!(await clickView(app.driver, 'modes', mode))) continue;
          if (!(await record(prefix, pass, viewIsShown('modes', mode), clicked))) await reopen(route, mode);
        }
        const { tabs } = await viewsShown(app.driver);
        for (const [t, tab] of tabs.entries()) {
          if (t === 0) continue;  // the view opens on its first tab: recorded above
          const clicked = Date.now();
          if (!(await clickView(app.driver, 'tabs', tab))) continue;
          if (!(await record(`${prefix} · ${tab}`, pass, viewIsShown('tabs', tab), clicked))) await reopen(route, mode);
        }
      }
    };

    try {
      // The dashboard the owner lands on after signing in is that page's first visit.
      load.signIn = loads();
      const signedIn = (await signIn()) ?? Date.now();
      // Pages move through the router the frame's navigation uses: the frame stays, as for a user.
      assert.equal(await app.driver.executeScript('return typeof window.next?.router?.push;'), 'function', 'the page router');
      for (const route of routes) await visit(route, 'first', route === '/dashboard' ? signedIn : null);
      for (const route of routes) await visit(route, 'warm');
    } finally {
      console.log(summary([...byView.values()], problems, load));
    }
    assert.deepEqual(problems, []);
  });

  // Run after the pages: the lists are those of the school as the pages left it.
  it('types in the searches of the long lists and picks their filters, and prints the times', async () => {
    const { driver } = app;
    const results = [];
    const goTo = async (route, tab) => {
      await bounded(driver.executeScript('window.next.router.push(arguments[0]);', route), 5_000);
      await waitForPath(driver, route, 60_000);
      if (tab) await openTab(driver, tab);
      // The page's own loads are over before the first key.
      await answered(() => Promise.resolve(true), Date.now(), false);
      await sleep(QUIET_MS);
    };
    try {
      if (!signedIn) await signIn();
      await goTo('/finance', 'Payments');
      // What the measure itself takes, with nothing to wait for: a floor under every figure below.
      const floorAt = Date.now();
      results.push(['(the measure alone)', { answer: await answered(() => Promise.resolve(true), floorAt, false) }]);
      results.push(['Payments: status Completed', await pick('Status', 'Completed', rowsAll('payment-row', 'completed'), true)]);
      results.push(['Payments: method Bank Transfer', await pick('Method', 'Bank Transfer', rowsAll('payment-row', 'bank transfer'), true)]);
      await goTo('/dashboard');
      await goTo('/finance', 'Payments');
      results.push(['Payments: search "BT-50066"', await typeKeys('input[placeholder="Search payments..."]', 'BT-50066', firstRowHolds('payment-row', 'BT-50066'), true)]);
      await goTo('/fees', 'Debtors');
      results.push(['Fees Debtors: search "Tatenda Dube"', await typeKeys('input[data-testid="fees-search"]', 'Tatenda Dube', firstRowHolds('debtor-row', 'Tatenda Dube'), false)]);
      await goTo('/cashier');
      // The till's bank receipts are numbered from POP-1000 in every planted school, of any size or years.
      results.push(['Cash office: search "POP-1049"', await typeKeys('input[placeholder="Search reference, type, description\u2026"]', 'POP-1049', firstRowHolds('cashier-row', 'POP-1049'), true)]);
      // The student picker of a new school-fee payment, over every active student of the school.
      const number = (await call(driver, 'school_get_students_cmd', { filters: { status: 'active' } })).data.at(-1).studentNumber;
      await click(driver, 'Create transaction');
      await waitForText(driver, 'New payment');
      await driver.findElement(By.css('[role="dialog"] button[value="school"]')).click();
      await waitForText(driver, 'Link to student');
      const optionHolds = (text) => (d) =>
        d.executeScript('const o = document.querySelector(\'[role="option"]\'); return !!o && o.innerText.includes(arguments[0]);', text);
      results.push([`Cash office picker: "${number}"`, await typeKeys('input[placeholder="Search name or student number\u2026"]', number, optionHolds(number), false)]);
      await driver.findElement(By.css('button[aria-label="Close"]')).click();
      // The guardian reminders follow the note typed: a message per active student.
      await goTo('/school', 'Reminders');
      results.push(['Reminders: note " Fees due Friday"', await typeKeys('input[name="customNote"]', ' Fees due Friday', firstRowHolds('reminder-row', 'Fees due Friday'), false)]);
    } finally {
      const ms = (v, target = Infinity) => (v === undefined ? '-' : v === null ? 'failed' : `${v.toFixed(0)}${v > target ? '*' : ''}`);
      const lines = results.map(
        ([what, r]) =>
          `${what.padEnd(40)}${ms(r.longestKey, TARGET.keyMs).padStart(12)}${ms(r.typing).padStart(10)}${ms(r.answer, TARGET.answerAfterKeyMs).padStart(12)}${ms(r.whole).padStart(10)}` +
          `${String(r.calls ?? '-').padStart(7)}${ms(r.longestRun).padStart(13)}${ms(r.ask).padStart(8)}${ms(r.draw).padStart(8)}`,
      );
      console.log(
        [
          `typing with ${KEY_GAP_MS} ms between keys; longest key: a key sent until its frame was painted, target ${TARGET.keyMs} ms;`,
          `the answer: from the last key (or the click) to the list drawn, target ${TARGET.answerAfterKeyMs} ms;`,
          'ask: from the last key (or the click) to the first call after it; draw: from the last answer handed to the page to the list drawn',
          `${'list'.padEnd(40)}${'longest key'.padStart(12)}${'typing'.padStart(10)}${'answer ms'.padStart(12)}${'whole'.padStart(10)}${'calls'.padStart(7)}${'longest run'.padStart(13)}${'ask'.padStart(8)}${'draw'.padStart(8)}`,
          ...lines,
          `load average (1, 5, 15 min) at the end: ${loads()}`,
        ].join('\n'),
      );
    }
    assert.ok(results.every(([, r]) => r.answer !== null), 'every list answered');
  });
});
