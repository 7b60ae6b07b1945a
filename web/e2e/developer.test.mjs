// Developer mode in the real window: the organisation's bootstrap script runs
// in its sandbox and may set the theme colour, but reaches no command; the
// theme override file restyles the interface; the overrides editor opens only
// while developer mode is on.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { bodyText, call, click, open, openTab, registerOwnerByCommand, settledScreenshot, waitForPath } from './support/ui.mjs';

const rootProperty = (driver, name) =>
  driver.executeScript('return document.documentElement.style.getPropertyValue(arguments[0]);', name);

async function waitForRootProperty(driver, name, want) {
  await waitFor(driver, async () => (await rootProperty(driver, name)) === want, 15_000, `${name} = ${want}`);
}

// Everything a script in the sandbox could try to reach a command with.
const ESCAPE_SCRIPT = `
QZ.onReady(async () => {
  const seen = [];
  const input = { input: { path: 'escaped.txt', content: 'from the sandbox' } };
  try {
    window.parent.__ZELK_BRIDGE__.invoke('overrides_upsert_file_cmd', input);
    seen.push('parent-bridge-reached');
  } catch (e) {
    seen.push('parent-blocked');
  }
  try {
    window.top.document.title = 'changed';
    seen.push('top-reached');
  } catch (e) {
    seen.push('top-blocked');
  }
  if (window.__ZELK_BRIDGE__) {
    try {
      await window.__ZELK_BRIDGE__.invoke('overrides_upsert_file_cmd', input);
      seen.push('own-bridge-answered');
    } catch (e) {
      seen.push('own-bridge-refused');
    }
  } else {
    seen.push('no-own-bridge');
  }
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zelk;
  if (!handler) {
    seen.push('no-handler');
  } else {
    try {
      await handler.postMessage(JSON.stringify({ token: 'guess', cmd: 'overrides_upsert_file_cmd', args: input }));
      seen.push('handler-answered');
    } catch (e) {
      seen.push('handler-refused');
    }
  }
  window.parent.postMessage({ qz: 'invoke', cmd: 'overrides_upsert_file_cmd', args: input }, '*');
  document.documentElement.style.setProperty('--qz-probe', seen.join(' '));
});
`;

describe('developer mode', { timeout: 300_000 }, () => {
  let app;
  let orgId;
  let sample;

  const saveSettings = (settings) => call(app.driver, 'developer_update_settings_cmd', { orgId, settings });

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    const owner = await registerOwnerByCommand(app.driver);
    orgId = owner.user.companyId;
    const defaults = await call(app.driver, 'developer_get_settings_cmd', { orgId });
    sample = defaults.data.bootstrapScript;
    assert.equal(defaults.data.devModeEnabled, false);
  });

  after(async () => {
    await app?.stop();
  });

  it('runs the default sample in its sandbox, which still sets the theme colour', async () => {
    const { driver } = app;
    const saved = await saveSettings({ devModeEnabled: true, bootstrapScript: sample, variables: { accentColor: '#ff3366' } });
    assert.equal(saved.success, true, JSON.stringify(saved));
    await open(driver, '/dashboard');
    await waitForRootProperty(driver, '--qz-primary', '#ff3366');
    const frames = await driver.executeScript(
      `return [...document.querySelectorAll('iframe[data-qz-sandbox]')].map((f) => f.getAttribute('sandbox'));`,
    );
    assert.deepEqual(frames, ['allow-scripts']);
    console.log(`sample screenshot: ${await settledScreenshot(driver, 'developer-sample')}`);
  });

  it('refuses a bootstrap script that tries to call a command from its sandbox', async () => {
    const { driver } = app;
    await saveSettings({ devModeEnabled: true, bootstrapScript: ESCAPE_SCRIPT, variables: {} });
    await open(driver, '/dashboard');
    await waitFor(driver, async () => (await rootProperty(driver, '--qz-probe')) !== '', 15_000, 'the probe');
    const seen = (await rootProperty(driver, '--qz-probe')).trim().split(' ');
    console.log(`the sandbox saw: ${seen.join(' ')}`);
    assert.ok(seen.includes('parent-blocked'), seen.join(' '));
    assert.ok(seen.includes('top-blocked'), seen.join(' '));
    for (const reached of ['parent-bridge-reached', 'top-reached', 'own-bridge-answered', 'handler-answered'])
      assert.ok(!seen.includes(reached), seen.join(' '));
    // Nothing was written by any of the attempts.
    const listed = await call(driver, 'overrides_list_files_cmd');
    assert.deepEqual(listed.data.files, []);
    assert.notEqual(await driver.getTitle(), 'changed');
  });

  it('applies the theme override file while developer mode is on', async () => {
    const { driver } = app;
    await call(driver, 'overrides_upsert_file_cmd', {
      input: { path: 'ui/theme.json', content: JSON.stringify({ primaryColor: '#123abc' }) },
    });
    await saveSettings({ devModeEnabled: true, bootstrapScript: '', variables: {} });
    await open(driver, '/dashboard');
    await waitForRootProperty(driver, '--qz-primary', '#123abc');
  });

  it('opens the overrides editor on the stored theme file and refuses terminal commands', async () => {
    const { driver } = app;
    await open(driver, '/admin/dev');
    await waitForText(driver, 'Developer Overrides');
    await waitForText(driver, 'Override');
    assert.match(await bodyText(driver), /theme\.json/);
    await click(driver, 'Run');
    await waitFor(
      driver,
      async () => /Shell commands are disabled in desktop app/.test(await bodyText(driver)),
      15_000,
      'the terminal refusal',
    );
    console.log(`editor screenshot: ${await settledScreenshot(driver, 'developer-overrides-editor')}`);
  });

  it('shows the not-found screen for the editor while developer mode is off', async () => {
    const { driver } = app;
    await saveSettings({ devModeEnabled: false });
    await open(driver, '/admin/dev');
    await waitForText(driver, 'Page Not Found');
  });
});

describe('the developer settings card', { timeout: 240_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
  });

  after(async () => {
    await app?.stop();
  });

  async function typeScript(driver, script) {
    const editor = await driver.wait(
      until.elementLocated(By.css('[data-testid="developer-settings-card"] .cm-content')),
      15_000,
      'the script editor',
    );
    await editor.click();
    await editor.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await editor.sendKeys(script);
  }

  /** The "Open Overrides Editor" control: whether it can be used, and the reason beside it. */
  const editorButton = (driver) =>
    driver.executeScript(`
      const b = [...document.querySelectorAll('button, a')].find((e) => e.textContent.trim() === 'Open Overrides Editor');
      if (!b) return null;
      const reason = document.getElementById('overrides-editor-reason');
      return { tag: b.tagName, disabled: b.disabled === true || b.getAttribute('aria-disabled') === 'true',
               reason: reason ? reason.textContent : null };`);

  it('test-runs a failing script in the sandbox, then saves developer mode on', async () => {
    const { driver } = app;
    await open(driver, '/admin');
    await openTab(driver, 'Developer');
    await waitForText(driver, 'Enable developer mode for this organisation');
    // With developer mode off the editor would be a not-found page: the button says why it is off.
    assert.deepEqual(await editorButton(driver), {
      tag: 'BUTTON',
      disabled: true,
      reason: 'Turn on developer mode and save to open the editor.',
    });
    await driver.executeScript("document.getElementById('overrides-editor-reason').scrollIntoView({ block: 'center' });");
    console.log(`editor off screenshot: ${await settledScreenshot(driver, 'developer-card-editor-off')}`);
    await typeScript(driver, "QZ.onReady(() => { throw new Error('boom from the test'); });");
    await click(driver, 'Test run script');
    await waitForText(driver, 'boom from the test');

    await typeScript(driver, "QZ.log('fine');");
    await click(driver, 'Test run script');
    await waitForText(driver, 'Bootstrap script ran — check browser console for [QZ Dev] logs');
    await click(driver, 'Enable developer mode for this organisation', { selector: 'label' });
    assert.deepEqual(await editorButton(driver), {
      tag: 'BUTTON',
      disabled: true,
      reason: 'Save the settings with developer mode on to open the editor.',
    });
    await click(driver, 'Save developer settings');
    await waitForText(driver, 'Developer settings saved');
    assert.match(await bodyText(driver), /Active/);
    assert.deepEqual(await editorButton(driver), { tag: 'A', disabled: false, reason: null });
    const stored = await call(driver, 'developer_get_settings_cmd', { orgId: (await call(driver, 'auth_get_current_user')).user.companyId });
    assert.equal(stored.data.devModeEnabled, true);
    assert.equal(stored.data.bootstrapScript, "QZ.log('fine');");
    console.log(`card screenshot: ${await settledScreenshot(driver, 'developer-card')}`);
    await click(driver, 'Open Overrides Editor');
    await waitForPath(driver, '/admin/dev');
    await waitForText(driver, 'Developer Overrides');
  });
});
