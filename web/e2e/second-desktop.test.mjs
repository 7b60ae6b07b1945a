// A school's second desktop, on a data folder of its own: the first desktop sets up the school
// and its server, synchronises and writes a backup; the second, with no account yet, starts
// from that backup on its sign-in screen, signs in and receives the school's records from the
// server.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { startServer } from './support/server.mjs';
import { OWNER, call, click, open, registerOwnerByCommand, settledScreenshot, signInNewMember, type, waitForPath } from './support/ui.mjs';

const MEMBER = { email: 'tendai@hill.test', password: 'member-pass-1', username: 'tendai', firstName: 'Tendai', lastName: 'Moyo' };
// Both desktops run with the school's key: the backup's accounts and the server's connection
// string are sealed under it.
const SCHOOL = { env: { LOCAL_DB_ENCRYPTION_KEY: randomBytes(32).toString('hex') } };
const PUPILS = [
  ['Rudo', 'Chikwanha'],
  ['Farai', 'Dube'],
];

const pupils = async (driver) =>
  ((await call(driver, 'school_get_students_cmd', {})).data ?? []).map((s) => `${s.firstName} ${s.lastName}`).sort();

/** Signs in through the profile tile of `name` on the sign-in screen. */
async function signInAs(driver, name, password) {
  await driver.executeScript(`document.querySelector('[aria-label="Sign in as ${name}"]').click();`);
  await waitForText(driver, 'Enter your password to unlock your workspace');
  await type(driver, 'password', password);
  await click(driver, 'Continue');
  await waitForPath(driver, '/dashboard');
}

describe('a second desktop of the school', { timeout: 400_000 }, () => {
  let server;
  let first;
  let second;
  let backupPath;
  let firstDevice;
  const keep = mkdtempSync(join(tmpdir(), 'zelk-second-desktop-'));

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await first?.stop();
    await second?.stop();
    await server?.stop();
    rmSync(keep, { recursive: true, force: true });
  });

  it('sets up the school and its server on the first desktop, synchronises and writes a backup', async () => {
    first = await startApp(SCHOOL);
    const { driver } = first;
    await waitForPath(driver, '/sign-in');
    await registerOwnerByCommand(driver);
    await signInNewMember(driver, MEMBER, ['attendance']);
    await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
    for (const [firstName, lastName] of PUPILS) {
      const made = await call(driver, 'school_create_student_cmd', { input: { firstName, lastName } });
      assert.equal(made.success, true, JSON.stringify(made));
    }
    const saved = await call(driver, 'database_save_settings_cmd', {
      input: { mode: 'hybrid', mongoUri: server.uri, databaseName: 'hillside', sslEnabled: false },
    });
    assert.equal(saved.success, true, saved.error);
    firstDevice = saved.data.deviceId;

    await open(driver, '/admin?tab=database');
    await waitForText(driver, 'MongoDB: Connected');
    await click(driver, 'Sync now');
    await waitForText(driver, 'Sync complete — pushed');

    await open(driver, '/admin?tab=backup');
    await click(driver, 'Backup to .zelk file');
    await waitFor(
      driver,
      () => readdirSync(first.downloadDir).some((n) => n.endsWith('.zelk') && readFileSync(join(first.downloadDir, n), 'utf8').trimEnd().endsWith('}')),
      undefined,
      'the backup file',
    );
    const name = readdirSync(first.downloadDir).find((n) => n.endsWith('.zelk'));
    backupPath = join(keep, name);
    copyFileSync(join(first.downloadDir, name), backupPath);
    const backup = JSON.parse(readFileSync(backupPath, 'utf8'));
    assert.equal(typeof backup.server.accounts, 'string', 'the accounts travel');
    assert.ok(!backup.server.accounts.includes(MEMBER.email), 'the accounts travel sealed');
    await first.stop();
    first = undefined;
  });

  it('starts the second desktop from the backup on its sign-in screen', async () => {
    assert.ok(backupPath && existsSync(backupPath), 'the backup was written');
    second = await startApp(SCHOOL);
    const { driver } = second;
    await waitForPath(driver, '/sign-in');
    await waitForText(driver, 'No saved profiles on this device yet.');
    console.log(`second desktop's sign-in screen: ${await settledScreenshot(driver, 'second-desktop-sign-in')}`);
    // The chooser stays hidden behind its button; the driver hands it the file directly.
    await driver.findElement(By.css('input[data-start-chooser]')).sendKeys(backupPath);
    await waitForText(driver, `This desktop now signs in to ${OWNER.companyName}.`);
    await waitForText(driver, 'Tendai Moyo');
    console.log(`second desktop started: ${await settledScreenshot(driver, 'second-desktop-started')}`);
    assert.deepEqual(
      (await call(driver, 'auth_list_public_profiles')).map((p) => [p.email, p.companyName]),
      [
        [OWNER.email, OWNER.companyName],
        [MEMBER.email, OWNER.companyName],
      ],
    );
    // The records come from the server, not from the file.
    assert.equal(readdirSync(join(second.dataDir, 'db', 'quorinzelk')).includes('school_students.json'), false);
  });

  it('signs the owner in, and the first synchronisation brings the school records', async () => {
    const { driver } = second;
    await signInAs(driver, `${OWNER.firstName} ${OWNER.lastName}`, OWNER.password);
    await waitForText(driver, 'Welcome back, Ada.');
    // The frame synchronises at sign-in, as the school's settings ask.
    await waitFor(driver, async () => (await pupils(driver)).length === PUPILS.length, 60_000, "the school's pupils");
    assert.deepEqual(await pupils(driver), PUPILS.map((p) => p.join(' ')).sort());
    // The dashboard opened beside that run, and reads its figures again once the records came.
    const totalStudents = () =>
      driver.executeScript(`const v = document.querySelector('[data-figure="Total students"] [data-figure-value]'); return v && v.textContent;`);
    await waitFor(driver, async () => (await totalStudents()) === String(PUPILS.length), 30_000, 'the dashboard to count the pupils');

    await open(driver, '/admin?tab=database');
    await waitForText(driver, 'MongoDB: Connected');
    await waitFor(driver, async () => (await call(driver, 'database_get_sync_progress_cmd')).data.running === false, 60_000, 'the first run to end');
    await click(driver, 'Sync now');
    await waitForText(driver, 'Sync complete — pushed');
    const settings = (await call(driver, 'database_get_settings_cmd')).data;
    assert.equal(settings.databaseName, 'hillside');
    assert.match(settings.deviceId, /^dev_[0-9a-f]{16}$/);
    assert.notEqual(settings.deviceId, firstDevice, 'a device id of its own');
    console.log(`second desktop synchronised: ${await settledScreenshot(driver, 'second-desktop-synced')}`);
  });

  it("signs the school's member in on the second desktop", async () => {
    const { driver } = second;
    await call(driver, 'auth_logout');
    await open(driver, '/sign-in');
    await waitForText(driver, 'Select your profile — password only when you continue.');
    await signInAs(driver, `${MEMBER.firstName} ${MEMBER.lastName}`, MEMBER.password);
    const me = await call(driver, 'auth_get_current_user');
    assert.equal(me.user.email, MEMBER.email);
  });
});
