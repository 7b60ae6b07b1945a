// The settings page in the real window: the backend report, a backup written
// as a .zelk download, and its restore on a second data folder, which brings
// the school's records and the page's offline files back and adds nothing twice.
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { artifactsDir, startApp, waitFor, waitForText } from './support/harness.mjs';
import { OWNER, bodyText, call, click, open, registerOwnerByCommand, settledScreenshot, waitForPath } from './support/ui.mjs';

const BACKUP_NAME = /^quorinzelk-\d{4}-\d{2}-\d{2}\.zelk$/;

/** The text of the settings page's message line, or null. */
async function pageMessage(driver) {
  return driver.executeScript('const m = document.querySelector("[data-settings-message]"); return m ? m.textContent : null;');
}

async function waitForMessage(driver, prefix) {
  let last = null;
  await waitFor(
    driver,
    async () => {
      last = await pageMessage(driver);
      return last !== null && last.startsWith(prefix);
    },
    undefined,
    `a message starting "${prefix}"`,
  );
  return last;
}

/** Starts noting each text the backup card's progress line shows. */
async function watchProgress(driver) {
  await driver.executeScript(`
    window.__progress = [];
    window.__progressWatch = new MutationObserver(() => {
      const line = document.querySelector('[data-backup-progress]');
      const text = line ? line.innerText.trim() : null;
      if (text && window.__progress.at(-1) !== text) window.__progress.push(text);
    });
    window.__progressWatch.observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

/** The texts the progress line showed since watchProgress, in order. */
async function progressShown(driver) {
  return driver.executeScript('window.__progressWatch.disconnect(); return window.__progress;');
}

async function offlineFiles(driver) {
  return driver.executeScript('return [...document.querySelectorAll("[data-offline-file]")].map((e) => e.dataset.offlineFile);');
}

/** The shell's save dialog on the app's display, worked through the x_dialog helper built beside the app. */
function saveDialog(app, ...action) {
  const helper = join(dirname(process.env.ZELK_BINARY), 'x_dialog');
  const run = spawnSync(helper, ['Save file', ...action], { env: { ...process.env, DISPLAY: app.display }, encoding: 'utf8' });
  if (run.status === 2) return null;  // not open (yet)
  assert.equal(run.status, 0, `x_dialog ${action.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

async function waitForSaveDialog(app) {
  let info = null;
  await waitFor(app.driver, async () => (info = saveDialog(app, 'info')) !== null, undefined, 'the save dialog');
  return JSON.parse(info);
}

async function restoreFrom(driver, path) {
  // The chooser stays hidden behind its button; the driver hands it the file directly.
  const input = await driver.findElement(By.css('input[data-backup-chooser]'));
  await input.sendKeys(path);
}

describe('backup and restore on the settings page', { timeout: 300_000 }, () => {
  let source;
  let target;
  let backupPath;
  let student;
  const keep = mkdtempSync(join(tmpdir(), 'zelk-backup-'));

  before(async () => {
    source = await startApp();
    await waitForPath(source.driver, '/sign-in');
    await registerOwnerByCommand(source.driver);
    student = (await call(source.driver, 'school_create_student_cmd', { input: { firstName: 'Farai', lastName: 'Dube' } })).data;
  });

  after(async () => {
    await source?.stop();
    await target?.stop();
    rmSync(keep, { recursive: true, force: true });
  });

  it('reports the backend and writes a .zelk file with the records and the offline store', async () => {
    const { driver } = source;
    await open(driver, '/settings');
    await driver.executeScript(`
      localStorage.setItem('offline_file_drafts', JSON.stringify([{ id: 'd1', text: 'Term plan' }]));
      localStorage.setItem('offline_file_index', JSON.stringify(['file_drafts']));`);
    await open(driver, '/settings');
    await waitForText(driver, 'Backend zelk-shell v0.1.0 — OK');
    const text = await bodyText(driver);
    assert.match(text, /Root: .*\nDB: .*\nSecrets: /);
    assert.match(text, /\d+ collection file\(s\) on disk \(\d+ documents\)/);
    assert.deepEqual((await offlineFiles(driver)).sort(), ['drafts', 'index']);

    await watchProgress(driver);
    await click(driver, 'Backup to .zelk file');
    const message = await waitForMessage(driver, 'Backup ');
    assert.match(message, /^Backup downloaded as quorinzelk-\d{4}-\d{2}-\d{2}\.zelk — \d+ database file\(s\), 2 browser store key\(s\)$/);
    // While it worked the card said what it was doing, and says nothing once done.
    const shown = await progressShown(driver);
    assert.ok(shown[0].startsWith('Reading the database'), `first shown: ${shown[0]}`);
    assert.ok(shown.includes('Saving the backup file\u2026'), shown.join(' | '));
    assert.equal(await driver.executeScript('return document.querySelector("[data-backup-progress]");'), null);
    await settledScreenshot(driver, 'settings-backup');

    const name = message.slice('Backup downloaded as '.length).split(' — ')[0];
    assert.match(name, BACKUP_NAME);
    backupPath = join(source.downloadDir, name);
    await waitFor(driver, async () => existsSync(backupPath) && readFileSync(backupPath, 'utf8').trimEnd().endsWith('}'), undefined, 'the backup file');
    const backup = JSON.parse(readFileSync(backupPath, 'utf8'));
    assert.deepEqual(Object.keys(backup), ['format', 'version', 'exportedAt', 'app', 'client', 'server']);
    assert.equal(backup.format, 'quorinzelk-backup');
    assert.equal(backup.version, 1);
    assert.deepEqual(backup.client.files.drafts, [{ id: 'd1', text: 'Term plan' }]);
    const students = backup.server.files['school_students.json'];
    assert.ok(Array.isArray(students) && students.some((s) => s._id === student._id), 'the student travels in the backup');
    assert.equal(readdirSync(source.downloadDir).length, 1);
    // Kept past the first window's clean-up.
    copyFileSync(backupPath, join(keep, name));
    backupPath = join(keep, name);
  });

  it('says the backup failed when the file cannot be written', async () => {
    const { driver } = source;
    await driver.executeScript('document.querySelector("[data-settings-message] button")?.click();');
    rmSync(source.downloadDir, { recursive: true, force: true });
    try {
      await click(driver, 'Backup to .zelk file');
      const failed = await waitForMessage(driver, 'Backup ');
      console.log(`the page said: ${failed}`);
      assert.match(failed, /^Backup failed: could not write .*quorinzelk-\d{4}-\d{2}-\d{2}\.zelk \(.+\)$/);
    } finally {
      mkdirSync(source.downloadDir, { recursive: true });
    }
  });

  it('places the same card on the administration page with its tip', async () => {
    const { driver } = source;
    await open(driver, '/admin?tab=backup');
    await waitForText(driver, 'Tip: run a backup before major updates');
    assert.ok((await bodyText(driver)).includes('Restore from .zelk'));
    await settledScreenshot(driver, 'admin-backup');
  });

  it('restores the file on another data folder, and a second restore adds nothing', async () => {
    assert.ok(backupPath, 'the backup was written');
    // The owner's account already known on the second machine: a restore needs
    // the organisation's own owner signed in.
    const dataDir = join(keep, 'data');
    mkdirSync(join(dataDir, 'secrets'), { recursive: true });
    chmodSync(join(dataDir, 'secrets'), 0o700);
    copyFileSync(join(source.dataDir, 'secrets', 'offline-users.json'), join(dataDir, 'secrets', 'offline-users.json'));
    await source.stop();
    source = undefined;

    // No download folder: this window asks where to save.
    target = await startApp({ dataDir, env: { ZELK_DOWNLOAD_DIR: '' } });
    const { driver } = target;
    await waitForPath(driver, '/sign-in');
    await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
    assert.deepEqual((await call(driver, 'school_get_students_cmd', {})).data, []);

    await open(driver, '/settings');
    await waitForText(driver, 'No offline files');
    await watchProgress(driver);
    await restoreFrom(driver, backupPath);
    const first = await waitForMessage(driver, 'Restore ');
    const shown = await progressShown(driver);
    assert.equal(shown[0], 'Reading the backup file\u2026', shown.join(' | '));
    assert.ok(shown.some((t) => /^(Sending the backup to the database|Restoring the database: )/.test(t)), shown.join(' | '));
    assert.match(first, /^Restore complete \(existing data kept\): Browser data: 2 added, 0 skipped · Offline files: 0 records added, 2 skipped · Database: [1-9]\d* records added, \d+ skipped$/);
    await waitFor(driver, async () => (await offlineFiles(driver)).length === 2, undefined, 'the restored offline files');
    // The backend card counts the restored collection files again.
    await waitFor(
      driver,
      async () => Number((/(\d+) collection file\(s\) on disk/.exec(await bodyText(driver)) ?? [])[1]) > 1,
      undefined,
      'the restored collection files counted',
    );
    assert.deepEqual((await offlineFiles(driver)).sort(), ['drafts', 'index']);
    const restored = (await call(driver, 'school_get_students_cmd', {})).data;
    assert.deepEqual(
      restored.map((s) => [s._id, s.firstName, s.lastName]),
      [[student._id, 'Farai', 'Dube']],
    );
    await settledScreenshot(driver, 'settings-restored');

    await driver.executeScript('document.querySelector("[data-settings-message] button")?.click();');
    await waitFor(driver, async () => (await pageMessage(driver)) === null, undefined, 'the message to close');
    await restoreFrom(driver, backupPath);
    const second = await waitForMessage(driver, 'Restore ');
    assert.match(second, /Browser data: 0 added, 2 skipped · Offline files: 0 records added, 2 skipped · Database: 0 records added, [1-9]\d* skipped$/);
    assert.equal((await call(driver, 'school_get_students_cmd', {})).data.length, 1);
  });

  it('refuses a file that is not a .zelk backup', async () => {
    const { driver } = target;
    const wrong = join(keep, 'notes.zelk');
    writeFileSync(wrong, JSON.stringify({ format: 'something-else', version: 1 }));
    await driver.executeScript('document.querySelector("[data-settings-message] button")?.click();');
    await restoreFrom(driver, wrong);
    assert.equal(await waitForMessage(driver, 'Restore failed'), 'Restore failed: Unrecognized .zelk backup format');
  });

  it('asks where to save in front of the window, and reports the backup only once it is written', async () => {
    const { driver } = target;
    await driver.executeScript('document.querySelector("[data-settings-message] button")?.click();');
    await click(driver, 'Backup to .zelk file');
    assert.deepEqual(await waitForSaveDialog(target), { transientFor: 'Quorin Zelk School' });
    // The whole display, dialog included: the driver's screenshots hold the web view alone.
    const shot = join(artifactsDir, 'backup-save-dialog.png');
    spawnSync('import', ['-window', 'root', shot], { env: { ...process.env, DISPLAY: target.display } });
    console.log(`save dialog screenshot: ${shot}`);
    // Nothing is said while the dialog is open, and cancelling it says so.
    assert.equal(await pageMessage(driver), null);
    saveDialog(target, 'key', 'Escape');
    assert.equal(await waitForMessage(driver, 'Backup '), 'Backup cancelled: no file was saved');
    await waitFor(driver, async () => saveDialog(target, 'info') === null, undefined, 'the dialog to close');

    await driver.executeScript('document.querySelector("[data-settings-message] button")?.click();');
    await click(driver, 'Backup to .zelk file');
    await waitForSaveDialog(target);
    const chosen = join(keep, 'chosen-backup.zelk');
    saveDialog(target, 'type', chosen);
    const message = await waitForMessage(driver, 'Backup ');
    assert.match(message, /^Backup downloaded as chosen-backup\.zelk — \d+ database file\(s\), \d+ browser store key\(s\)$/);
    // Said once the file is there whole.
    assert.equal(JSON.parse(readFileSync(chosen, 'utf8')).format, 'quorinzelk-backup');
  });
});
