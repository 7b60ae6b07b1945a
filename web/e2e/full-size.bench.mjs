// Every signed-in page on a school of full size (5,000 students, 500,000 attendance marks,
// 100,000 fee invoices and the rest, planted by zelk_fixture), first after signing in and
// then again: the time from navigation to the page's last command answer, the largest answer
// it received and the web process's resident memory, printed as a table beside the targets.
// It fails only on a page that does not settle within 30 s or a web process above 1.5 GB;
// after such a page the application is started again, and the run goes on.
// Run by `make bench-e2e`; ZELK_FIXTURE names the fixture program (else the one beside
// ZELK_BINARY), ZELK_SCALE=small plants the school 100 times smaller for a quick try.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { processTree, readText, readTrace, residentKb, webProcess } from './support/figures.mjs';
import { artifactsDir, startApp, waitFor, withTimeout } from './support/harness.mjs';
import { click, currentPath, settledScreenshot, type, waitForPath } from './support/ui.mjs';

const SCALE = process.env.ZELK_SCALE === 'small' ? 'small' : 'full';
const EMAIL = 'owner@school.test';
const PASSWORD = 'owner-password';

// A page has settled when no command has been in flight for this long since its last one.
const QUIET_MS = 1_000;
const SETTLE_LIMIT_MS = 30_000;
const WEB_LIMIT_KB = 1.5 * 1024 * 1024;
const TARGET = { firstMs: 3_000, warmMs: 2_000, answerBytes: 5e6, webKbAfterAll: 800 * 1024 };
const SCREENSHOTS = ['/cashier', '/fees', '/settings', '/school'];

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
      ['--data-dir', dataDir, '--scale', SCALE, '--email', EMAIL, '--password', PASSWORD],
      { env: { ...process.env, LOCAL_DB_ENCRYPTION_KEY: key }, timeout: 20 * 60_000, maxBuffer: 1 << 20 },
      (error, stdout, stderr) => (error ? reject(new Error(`${fixture}: ${error.message}\n${stderr}`)) : resolve(stdout)),
    );
  });
}

const onRoute = (path, route) => path === route || path === `${route}/`;

/** `promise`, or null once `ms` have passed: a page stuck in its script holds the driver's calls back. */
const bounded = (promise, ms) => withTimeout(promise, ms, 'the page').catch(() => null);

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
 * Waits until the window shows `route`, no command has been in flight for QUIET_MS and the
 * page paints a frame again, and answers the time from `since` to the page's last answer with
 * what it asked. Gives up at `since + limit`, or as soon as the web process `webPid` holds
 * more than WEB_LIMIT_KB.
 */
async function settle(driver, trace, webPid, route, since, limit) {
  let shownAt = null;
  let pending = null;  // the one driver call under way: the page may hold it for long
  const give = (why) => ({ settled: false, why, ms: Date.now() - since, ...asked(trace, since) });
  for (;;) {
    if (Date.now() - since > limit) return give(`did not settle within ${limit / 1000} s`);
    const webKb = residentKb(webPid);
    if (webKb > WEB_LIMIT_KB) return give(`grew its web process to ${mbOfKb(webKb)}`);
    if (shownAt === null && pending === null) {
      pending = { kind: 'path', result: undefined };
      const call = pending;
      currentPath(driver).then((path) => (call.result = path), () => (call.result = null));
    }
    if (pending?.kind === 'path' && pending.result !== undefined) {
      if (pending.result !== null && onRoute(pending.result, route)) shownAt = Date.now();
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
    ['route', 16, (r) => r.route],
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
  const misses = (list) => `${list.length} routes miss${list.length ? ` (${list.join(' ')})` : ''}`;
  const bigAnswers = routes.filter((r) => ['first', 'warm'].some((p) => r[p]?.largest.bytes > TARGET.answerBytes));
  const web = routes.flatMap((r) => [r.first?.webKb, r.warm?.webKb]).filter((k) => k !== undefined);
  const last = routes.findLast((r) => r.warm)?.warm.webKb;
  const firstPass = routes.findLast((r) => r.first)?.first.webKb;
  return [
    `${SCALE}-size school, ${routes.length} routes; settled: no command in flight for ${QUIET_MS} ms; * misses its target`,
    table(routes),
    `first visit within ${TARGET.firstMs} ms: ${misses(over('first', TARGET.firstMs))}`,
    `warm visit within ${TARGET.warmMs} ms: ${misses(over('warm', TARGET.warmMs))}`,
    `no answer above ${TARGET.answerBytes / 1e6} MB: ${misses(bigAnswers.map((r) => r.route))}`,
    `web process under ${mbOfKb(TARGET.webKbAfterAll)} after every route: ${last === undefined ? '-' : mbOfKb(last)}` +
      `${last > TARGET.webKbAfterAll ? '*' : ''} (after the first visits ${firstPass === undefined ? '-' : mbOfKb(firstPass)}, highest ${web.length ? mbOfKb(Math.max(...web)) : '-'})` +
      `${problems.length ? '; a new web process after each page below' : ''}`,
    ...problems.map((p) => `${p}: the application was started again`),
    `load average (1, 5, 15 min): before planting ${load.start}, at sign-in ${load.signIn}, at the end ${loads()}`,
  ].join('\n');
}

describe(`every signed-in page on a ${SCALE}-size school`, { timeout: 60 * 60_000 }, () => {
  let app;
  let root;
  let trace;
  const load = { start: loads(), signIn: '-' };

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'zelk-full-size-'));
    trace = join(root, 'trace.txt');
    const dataDir = join(root, 'data');
    const key = randomBytes(32).toString('hex');
    const began = Date.now();
    const planted = await plant(dataDir, key);
    console.log(`${planted.trimEnd()}\n(planted in ${((Date.now() - began) / 1000).toFixed(0)} s of this run)`);
    app = await startApp({ dataDir, env: { LOCAL_DB_ENCRYPTION_KEY: key, ZELK_TRACE: trace }, gpuRaster: true });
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
    await settle(app.driver, trace, webProcess(app.dataDir), '/dashboard', since, SETTLE_LIMIT_MS);
  }

  it('opens every page twice after the owner signs in, and prints the figures', async () => {
    const routes = signedInRoutes();
    const byRoute = new Map(routes.map((route) => [route, { route }]));
    const problems = [];

    const record = async (route, pass, since) => {
      const webPid = webProcess(app.dataDir);
      const figures = await settle(app.driver, trace, webPid, route, since, SETTLE_LIMIT_MS);
      byRoute.get(route)[pass] = { ...figures, webKb: residentKb(webPid) };
      if (figures.settled) return;
      problems.push(`${route} (${pass}) ${figures.why}`);
      // What the window is left showing: the whole display, as the driver waits on the page.
      mkdirSync(artifactsDir, { recursive: true });
      const shot = join(artifactsDir, `full-size${route.replaceAll('/', '-')}-${pass}-unsettled.png`);
      spawnSync('import', ['-window', 'root', shot], { env: { ...process.env, DISPLAY: app.display }, timeout: 30_000 });
      console.log(`${route} (${pass}) unsettled screenshot: ${shot}`);
      await startAgain();
    };
    const visit = async (route, pass) => {
      const since = Date.now();
      await bounded(app.driver.executeScript('window.next.router.push(arguments[0]);', route), 5_000);
      await record(route, pass, since);
    };

    try {
      // The dashboard the owner lands on after signing in is that page's first visit.
      load.signIn = loads();
      await record('/dashboard', 'first', (await signIn()) ?? Date.now());
      // Pages move through the router the frame's navigation uses: the frame stays, as for a user.
      assert.equal(await app.driver.executeScript('return typeof window.next?.router?.push;'), 'function', 'the page router');

      for (const route of routes) if (route !== '/dashboard') await visit(route, 'first');
      for (const route of routes) {
        await visit(route, 'warm');
        if (SCREENSHOTS.includes(route) && byRoute.get(route).warm.settled) {
          console.log(`${route} screenshot: ${await settledScreenshot(app.driver, `full-size${route.replaceAll('/', '-')}`)}`);
        }
      }
    } finally {
      console.log(summary([...byRoute.values()], problems, load));
    }
    assert.deepEqual(problems, []);
  });
});
