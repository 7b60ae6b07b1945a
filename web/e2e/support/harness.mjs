// Drives the real executable in its real web view: a private Xvfb display,
// WebKitWebDriver on a free port, and one selenium session whose browser is
// the application itself. Every wait is bounded, and stop() always ends the
// display and the driver (with the application under it), also after a failure.
// A test that fails leaves the window's screenshot and what the page wrote to its
// console during that test in the artefacts folder ("<file>-<test>-failed.png", ".console.txt").
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { afterEach, beforeEach } from 'node:test';
import { Builder } from 'selenium-webdriver';

export const START_TIMEOUT_MS = 45_000;
export const SCRIPT_TIMEOUT_MS = 40_000;
// Generous: a shared machine under a load of 30 runs the window several times slower.
export const WAIT_TIMEOUT_MS = 30_000;
const STOP_TIMEOUT_MS = 5_000;

export const artifactsDir = process.env.ZELK_ARTIFACTS || join(tmpdir(), 'zelk-e2e-artifacts');

// Process groups started here that must not outlive this test process.
const liveGroups = new Set();

// The applications started here and not stopped yet, each with where its log stood when the
// running test began.
const liveApps = new Map();
beforeEach(() => {
  for (const app of liveApps.keys()) liveApps.set(app, app.log().length);
});
afterEach(async (t) => {
  if (t.passed) return;
  for (const [app, logFrom] of liveApps) await keepFailure(app, t.name, logFrom);
});

/** The window as the failed test left it, and the page's console lines of that test. */
async function keepFailure(app, testName, logFrom) {
  const stem = `${basename(process.argv[1] ?? 'e2e', '.mjs')}-${testName}-failed`.replace(/[^A-Za-z0-9._-]/g, '_');
  mkdirSync(artifactsDir, { recursive: true });
  // The shell has the web view write each console message to standard output, as "CONSOLE <level> <text>".
  const lines = app.log().slice(logFrom).split('\n').filter((l) => l.startsWith('CONSOLE '));
  writeFileSync(join(artifactsDir, `${stem}.console.txt`), lines.length ? `${lines.join('\n')}\n` : '(nothing written to the console)\n');
  const shot = app.driver ? await withTimeout(screenshot(app.driver, stem), 10_000, 'the failure screenshot').catch(() => null) : null;
  // A page stuck in its script holds the driver back: the whole display, taken beside it.
  if (!shot && app.display) spawnSync('import', ['-window', 'root', join(artifactsDir, `${stem}.png`)], { env: { ...process.env, DISPLAY: app.display }, timeout: 30_000 });
}
process.on('exit', () => {
  for (const pid of liveGroups) killGroup(pid, 'SIGKILL');
});

function killGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    // already gone
  }
}

/** Rejects with a clear message when `promise` does not settle within `ms`. */
export function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function startGroup(command, args, options) {
  const child = spawn(command, args, { ...options, detached: true });
  liveGroups.add(child.pid);
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited };
}

async function stopGroup(proc) {
  if (!proc) return;
  const { child, exited } = proc;
  if (child.exitCode === null && child.signalCode === null) {
    killGroup(child.pid, 'SIGTERM');
    const ended = await Promise.race([exited.then(() => true), sleep(STOP_TIMEOUT_MS).then(() => false)]);
    if (!ended) {
      killGroup(child.pid, 'SIGKILL');
      await Promise.race([exited, sleep(STOP_TIMEOUT_MS)]);
    }
  } else {
    // The leader is gone; anything it left in its group goes too.
    killGroup(child.pid, 'SIGKILL');
  }
  liveGroups.delete(child.pid);
}

function tail(text, lines = 20) {
  return text.split('\n').slice(-lines).join('\n');
}

async function startXvfb() {
  const proc = startGroup('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let log = '';
  proc.child.stderr.on('data', (d) => (log += d));
  const display = new Promise((resolve, reject) => {
    let text = '';
    proc.child.stdio[3].on('data', (d) => {
      text += d;
      const m = /^(\d+)\n/.exec(text);
      if (m) resolve(m[1]);
    });
    proc.exited.then(({ code, signal }) => reject(new Error(`Xvfb ended (${code ?? signal}):\n${tail(log)}`)));
  });
  try {
    const number = await withTimeout(display, START_TIMEOUT_MS, 'Xvfb start');
    return { ...proc, display: `:${number}` };
  } catch (e) {
    await stopGroup(proc);
    throw e;
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function driverReady(url, driver) {
  const deadline = Date.now() + START_TIMEOUT_MS;
  while (Date.now() < deadline) {
    if (driver.child.exitCode !== null || driver.child.signalCode !== null) return false;
    try {
      const response = await fetch(`${url}/status`, { signal: AbortSignal.timeout(2_000) });
      if (response.ok) return true;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  return false;
}

async function startDriver(env, args = []) {
  for (let attempt = 1; attempt <= 3; attempt += 1) {
    const port = await freePort();
    const proc = startGroup('WebKitWebDriver', [`--port=${port}`, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let log = '';
    proc.child.stdout.on('data', (d) => (log += d));
    proc.child.stderr.on('data', (d) => (log += d));
    const url = `http://127.0.0.1:${port}`;
    if (await driverReady(url, proc)) return { ...proc, url, log: () => log };
    await stopGroup(proc);
    if (attempt === 3) throw new Error(`WebKitWebDriver did not start on ${url}:\n${tail(log)}`);
  }
  throw new Error('unreachable');
}

/** Every process under `root`, as { pid, ppid, exe } (exe: the program in its command line). */
function descendants(root) {
  const all = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const exe = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0')[0];
      all.push({ pid: Number(name), ppid, exe });
    } catch {
      // ended while being read
    }
  }
  const found = [];
  const under = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of all) {
      if (under.has(p.ppid) && !under.has(p.pid)) {
        under.add(p.pid);
        found.push(p);
        grew = true;
      }
    }
  }
  return found;
}

export function accepts(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => socket.end(() => resolve(true)));
    socket.once('error', () => resolve(false));
  });
}

// The application on its own, serving WebKit's remote inspector (which the driver's
// sessions go through) on a free port.
async function startApplication(binary, env) {
  for (let attempt = 1; attempt <= 3; attempt += 1) {
    const port = await freePort();
    const proc = startGroup(binary, [], { env: { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}` }, stdio: ['ignore', 'pipe', 'pipe'] });
    let log = '';
    proc.child.stdout.on('data', (d) => (log += d));
    proc.child.stderr.on('data', (d) => (log += d));
    const deadline = Date.now() + START_TIMEOUT_MS;
    while (Date.now() < deadline && proc.child.exitCode === null && proc.child.signalCode === null) {
      if (await accepts(port)) return { ...proc, inspector: `127.0.0.1:${port}`, log: () => log };
      await sleep(100);
    }
    await stopGroup(proc);
    if (attempt === 3) throw new Error(`the application did not serve its inspector on ${port}:\n${tail(log)}`);
  }
  throw new Error('unreachable');
}

function capabilities(binary) {
  return {
    browserName: 'quorinzelkerp',
    'webkitgtk:browserOptions': { binary, args: [] },
  };
}

async function openSession(driverUrl, binary) {
  const driver = await withTimeout(
    new Builder().usingServer(driverUrl).withCapabilities(capabilities(binary)).build(),
    START_TIMEOUT_MS,
    'starting the application through WebKitWebDriver',
  );
  await driver.manage().setTimeouts({ script: SCRIPT_TIMEOUT_MS, pageLoad: START_TIMEOUT_MS, implicit: 0 });
  await waitForBridge(driver);
  // The window opens on the start page, which sends the visitor on once the signed-in state is
  // known; a test that went to an address before that could be sent on from there.
  await waitFor(
    driver,
    () => driver.executeScript("return !['/', '/index.html'].includes(location.pathname);"),
    START_TIMEOUT_MS,
    'the start page sending the visitor on',
  );
  await waitForBridge(driver);
  return driver;
}

async function quitSession(driver) {
  if (!driver) return;
  try {
    await withTimeout(driver.quit(), STOP_TIMEOUT_MS * 2, 'closing the application');
  } catch {
    // the group kill in stop() ends whatever is left
  }
}

/**
 * Starts the application on a fresh data folder (or `dataDir`) and answers
 * { driver, dataDir, downloadDir, restart(), stop() }. `driver` names the current
 * session; restart() quits it and starts the application again on the same
 * data folder.
 *
 * With `attach`, the harness starts the application itself and the driver attaches to
 * it through WebKit's remote inspector, so the application outlives a session:
 * WebKitWebDriver ends a session whose page's web process ends, and reconnect() then
 * opens a new one on the same window.
 */
export async function startApp({ dataDir, env: extraEnv = {}, attach = false } = {}) {
  const binary = process.env.ZELK_BINARY;
  if (!binary) throw new Error('ZELK_BINARY must name the built executable');

  const root = mkdtempSync(join(tmpdir(), 'zelk-e2e-'));
  const dir = dataDir ?? join(root, 'data');
  const downloads = join(root, 'downloads');
  mkdirSync(dir, { recursive: true });
  mkdirSync(downloads, { recursive: true });

  let xvfb;
  let driverProc;
  let appProc; // with `attach`: the application, started here
  const app = {
    driver: undefined,
    dataDir: dir,
    downloadDir: downloads,
    display: undefined,
    /** What the application (and, without `attach`, the driver over it) has written so far. */
    log: () => (appProc ?? driverProc)?.log() ?? '',
    /** With `attach`: the application's WebKitWebProcess children (under the sandbox's launcher), by pid. */
    webProcesses: () => descendants(appProc.child.pid).filter((p) => p.exe.endsWith('/WebKitWebProcess')).map((p) => p.pid),
    /** With `attach`: resolves with the application's { code, signal } once it has ended. */
    exited: () => appProc.exited,
    async restart() {
      if (appProc) throw new Error('restart() starts the application through the driver: not with `attach`');
      await quitSession(app.driver);
      app.driver = undefined;
      app.driver = await openSession(driverProc.url, binary);
      return app.driver;
    },
    /** With `attach`: a new session on the running application, its window as it is. */
    async reconnect() {
      await quitSession(app.driver);
      app.driver = undefined;
      app.driver = await openSession(driverProc.url, binary);
      return app.driver;
    },
    async stop() {
      liveApps.delete(app);
      await quitSession(app.driver);
      app.driver = undefined;
      await stopGroup(driverProc);
      await stopGroup(appProc);
      await stopGroup(xvfb);
      // A data folder the caller passed in lives outside `root` and is kept.
      rmSync(root, { recursive: true, force: true });
    },
  };

  try {
    xvfb = await startXvfb();
    app.display = xvfb.display;
    const env = { ...process.env };
    delete env.WAYLAND_DISPLAY;
    Object.assign(env, {
      DISPLAY: xvfb.display,
      GDK_BACKEND: 'x11',
      ZELK_AUTOMATION: '1',
      ZELK_DATA_DIR: dir,
      ZELK_DOWNLOAD_DIR: downloads,
      // The web view keeps its local storage under the user's data folder:
      // each run gets its own, so no run sees another's recent accounts.
      XDG_DATA_HOME: join(root, 'xdg-data'),
      XDG_CACHE_HOME: join(root, 'xdg-cache'),
      LOCAL_DB_ENCRYPTION_KEY: randomBytes(32).toString('hex'),
      ...extraEnv,
    });
    let target = [];
    if (attach) {
      appProc = await startApplication(binary, env);
      target = [`--target=${appProc.inspector}`];
    }
    driverProc = await startDriver(env, target);
    app.driver = await openSession(driverProc.url, binary);
    liveApps.set(app, app.log().length);
    return app;
  } catch (e) {
    const log = app.log() ? tail(app.log()) : '';
    await app.stop();
    if (log) e.message += `\n${appProc ? 'The application' : 'WebKitWebDriver'} said:\n${log}`;
    throw e;
  }
}

/** Waits until the page has loaded and the shell's bridge is there. */
export async function waitForBridge(driver, timeout = WAIT_TIMEOUT_MS) {
  await waitFor(
    driver,
    () =>
      driver.executeScript(
        "return document.readyState === 'complete' && typeof window.__ZELK_BRIDGE__ === 'object';",
      ),
    timeout,
    'the page and the command bridge',
  );
}

/** Polls `condition` (an async function answering truthy) until it holds. */
export async function waitFor(driver, condition, timeout = WAIT_TIMEOUT_MS, what = 'condition') {
  await driver.wait(async () => {
    try {
      return Boolean(await condition());
    } catch {
      return false;
    }
  }, timeout, `timed out after ${timeout} ms waiting for ${what}`);
}

/** Waits until the visible text of the page contains `text`. */
export async function waitForText(driver, text, timeout = WAIT_TIMEOUT_MS) {
  await waitFor(
    driver,
    () => driver.executeScript('return document.body ? document.body.innerText : "";').then((t) => t.includes(text)),
    timeout,
    `the text ${JSON.stringify(text)}`,
  );
}

/** Waits until the page's Inter face has loaded (text no longer in the fallback). */
export async function waitForFonts(driver, timeout = WAIT_TIMEOUT_MS) {
  await waitFor(
    driver,
    () =>
      driver.executeScript(
        `return document.fonts.status === 'loaded' &&
           [...document.fonts].some((f) => f.family.replace(/["']/g, '') === 'Inter' && f.status === 'loaded');`,
      ),
    timeout,
    'the Inter font',
  );
}

/**
 * Calls a command as the pages do, through window.__ZELK_BRIDGE__.invoke.
 * Answers { ok: true, value } or { ok: false, error } with the rejection text.
 */
export async function invoke(driver, name, args = {}) {
  return driver.executeAsyncScript(
    `const [name, args, done] = arguments;
     const text = (e) => (typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e));
     try {
       window.__ZELK_BRIDGE__.invoke(name, args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: text(error) }));
     } catch (e) {
       done({ ok: false, error: 'invoke threw: ' + text(e) });
     }`,
    name,
    args,
  );
}

/** Saves a PNG of the window into the artefacts folder and answers its path. */
export async function screenshot(driver, name) {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, `${name.replace(/[^A-Za-z0-9._-]/g, '_')}.png`);
  writeFileSync(path, Buffer.from(await driver.takeScreenshot(), 'base64'));
  return path;
}
