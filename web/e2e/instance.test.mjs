// One running application per data folder: a second start on the same folder opens neither
// the store nor a window of its own. With the desktop's session bus it brings the running
// window forward; without one it says so in a dialog; either way it ends with status 101 and
// the message on standard error, while the first window goes on saving. Another data folder
// runs beside it.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { artifactsDir, startApp, waitFor, withTimeout } from './support/harness.mjs';
import { call, registerOwnerByCommand, waitForPath } from './support/ui.mjs';

const MESSAGE = 'quorinzelkerp: start-up failed: the application is already open on this data folder: ';
const DIALOG_TITLE = 'Already open';

/** The executable started on its own, as a user's second click would; its group is ended by stop(). */
function startAgain(env) {
  const child = spawn(process.env.ZELK_BINARY, [], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  child.stdout.resume();
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    exited,
    stderr: () => stderr,
    stop() {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    },
  };
}

/** The dialog of the second start, worked through the x_dialog helper built beside the app. */
function dialog(display, ...action) {
  const helper = join(dirname(process.env.ZELK_BINARY), 'x_dialog');
  const run = spawnSync(helper, [DIALOG_TITLE, ...action], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  if (run.status === 2) return null; // not open
  assert.equal(run.status, 0, `x_dialog ${action.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

async function addStudent(driver, firstName) {
  const answer = await call(driver, 'school_create_student_cmd', { input: { firstName, lastName: 'Moyo' } });
  assert.equal(answer.success, true, JSON.stringify(answer));
}

async function studentNames(driver) {
  const answer = await call(driver, 'school_get_students_cmd', {});
  assert.equal(answer.success, true, JSON.stringify(answer));
  return answer.data.map((s) => s.firstName).sort();
}

function environment(app, key, scratch, extra = {}) {
  const env = { ...process.env, DISPLAY: app.display, GDK_BACKEND: 'x11', ZELK_DATA_DIR: app.dataDir };
  delete env.WAYLAND_DISPLAY;
  return {
    ...env,
    LOCAL_DB_ENCRYPTION_KEY: key,
    // The web view's own storage stays in this test's folder.
    XDG_DATA_HOME: join(scratch, 'xdg-data'),
    XDG_CACHE_HOME: join(scratch, 'xdg-cache'),
    ...extra,
  };
}

describe('a second start on the same data folder', { timeout: 240_000 }, () => {
  const key = randomBytes(32).toString('hex');
  const scratch = mkdtempSync(join(tmpdir(), 'zelk-instance-'));
  let app;
  let bus;

  before(async () => {
    // A session bus of this test's own: the desktop's single-instance mechanism.
    bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'], detached: true });
    const address = await withTimeout(
      new Promise((resolve) => {
        let text = '';
        bus.stdout.on('data', (d) => {
          text += d;
          if (text.includes('\n')) resolve(text.trim());
        });
      }),
      10_000,
      'the session bus',
    );
    app = await startApp({ env: { LOCAL_DB_ENCRYPTION_KEY: key, DBUS_SESSION_BUS_ADDRESS: address, NO_AT_BRIDGE: '1' } });
    app.bus = address;
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    await addStudent(app.driver, 'Rudo');
  });

  after(async () => {
    await app?.stop();
    if (bus) process.kill(-bus.pid, 'SIGKILL');
    rmSync(scratch, { recursive: true, force: true });
  });

  it('brings the running window forward and ends with status 101 where the desktop allows', async () => {
    const second = startAgain(environment(app, key, scratch, { DBUS_SESSION_BUS_ADDRESS: app.bus, NO_AT_BRIDGE: '1' }));
    try {
      const { code } = await withTimeout(second.exited, 20_000, 'the second start');
      assert.equal(code, 101, second.stderr());
      assert.equal(second.stderr(), `${MESSAGE}${app.dataDir}\n`);
      assert.equal(dialog(app.display, 'info'), null, 'no dialog where the window could be brought forward');
      await waitFor(app.driver, () => app.log().includes('[shell] a second start on this data folder: bringing this window forward'),
        undefined, 'the first window told to come forward');
    } finally {
      second.stop();
    }
    await addStudent(app.driver, 'Tari');
    assert.deepEqual(await studentNames(app.driver), ['Rudo', 'Tari']);
  });

  it('says so in a dialog where there is no session bus, and ends with status 101 once it is closed', async () => {
    const second = startAgain(environment(app, key, scratch, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(scratch, 'no-bus')}` }));
    try {
      await waitFor(app.driver, () => second.stderr().includes(MESSAGE), undefined, 'the message on standard error');
      await waitFor(app.driver, () => dialog(app.display, 'info') !== null, undefined, 'the dialog');
      mkdirSync(artifactsDir, { recursive: true });
      const shot = spawnSync('import', ['-display', app.display, '-window', 'root', join(artifactsDir, 'instance-already-open.png')]);
      assert.equal(shot.status, 0, String(shot.stderr));
      // The first window works on while the dialog is up.
      await addStudent(app.driver, 'Nyasha');
      assert.equal(second.child.exitCode, null, 'the second start waits for its dialog');
      dialog(app.display, 'key', 'Return');
      const { code } = await withTimeout(second.exited, 20_000, 'the second start after its dialog');
      assert.equal(code, 101, second.stderr());
      assert.equal(second.stderr(), `${MESSAGE}${app.dataDir}\n`);
    } finally {
      second.stop();
    }
    assert.deepEqual(await studentNames(app.driver), ['Nyasha', 'Rudo', 'Tari']);
  });

  it('lets another data folder run beside it', async () => {
    const other = join(scratch, 'other');
    const beside = startAgain(environment(app, key, scratch, { ZELK_DATA_DIR: other, DBUS_SESSION_BUS_ADDRESS: app.bus, NO_AT_BRIDGE: '1' }));
    try {
      await new Promise((resolve) => setTimeout(resolve, 3_000));
      assert.equal(beside.child.exitCode, null, `the application on another folder ended: ${beside.stderr()}`);
      assert.doesNotMatch(beside.stderr(), /already open/);
    } finally {
      beside.stop();
    }
    await addStudent(app.driver, 'Chipo');
    assert.deepEqual(await studentNames(app.driver), ['Chipo', 'Nyasha', 'Rudo', 'Tari']);
  });
});
