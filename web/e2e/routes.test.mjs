// The routes of the interface as the embedded files serve them, and the pages
// that open without anyone signed in: the help centre, about and information.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { readFileSync } from 'node:fs';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { bodyText, click, documentMark, markDocument, open, registerOwnerByCommand, settledScreenshot, waitForPath } from './support/ui.mjs';

const ROUTES = [
  '/',
  '/sign-in',
  '/sign-up',
  '/about',
  '/info',
  '/docs',
  '/docs/users',
  '/docs/developer',
  '/dashboard',
  '/profile',
  '/notifications',
  '/admin',
  '/logs',
  '/settings',
  '/library',
  '/alumni',
  '/graduation',
];

async function fetchFile(driver, path) {
  return driver.executeAsyncScript(
    `const [path, done] = arguments;
     fetch(path).then(
       async (r) => done({ status: r.status, type: r.headers.get('content-type'), body: await r.text() }),
       (e) => done({ status: 0, type: null, body: String(e) }));`,
    path,
  );
}

describe('routes and open pages', { timeout: 240_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
  });

  after(async () => {
    await app?.stop();
  });

  it('serves every route its own page and its route payload as text/plain', async () => {
    const { driver } = app;
    const startPage = await fetchFile(driver, '/index.html');
    const startPayload = await fetchFile(driver, '/index.txt');
    for (const route of ROUTES) {
      const folder = route === '/' ? '/' : route + '/';
      const page = await fetchFile(driver, folder);
      assert.equal(page.status, 200, route);
      assert.match(page.type, /^text\/html/, route);
      const payload = await fetchFile(driver, folder + 'index.txt?_rsc=1a2b3');
      assert.equal(payload.status, 200, route);
      assert.match(payload.type, /^text\/plain/, `${route} payload`);
      assert.ok(payload.body.length > 0, `${route} payload is empty`);
      if (route !== '/') {
        // A missing file would be answered with the start page.
        assert.notEqual(page.body, startPage.body, `${route} answered with the start page`);
        assert.notEqual(payload.body, startPayload.body, `${route} answered with the start payload`);
      }
    }
  });

  it('opens the help centre without a signed-in user and moves between its pages in place', async () => {
    const { driver } = app;
    await click(driver, 'Visit the docs');
    await waitForPath(driver, '/docs');
    await waitForText(driver, 'Learn the system fast');
    const mark = await markDocument(driver);
    await click(driver, 'Helpdesk handling');
    await waitForPath(driver, '/docs/users');
    await waitForText(driver, 'Master daily operations faster');
    assert.equal(await documentMark(driver), mark);
    // The section scrolls into view below the sticky bar, and stays closed.
    await waitFor(
      driver,
      () =>
        driver.executeScript(
          `const h = document.getElementById('helpdesk-header');
           const top = h && h.getBoundingClientRect().top;
           return h !== null && top >= 60 && top < window.innerHeight / 2;`,
        ),
      undefined,
      'the helpdesk section under the bar',
    );
    const expanded = await driver.executeScript("return document.getElementById('helpdesk-header').getAttribute('aria-expanded');");
    assert.equal(expanded, 'false');
    const sections = await driver.executeScript("return document.querySelectorAll('[id$=\"-header\"]').length;");
    assert.equal(sections, 16);
    await settledScreenshot(driver, 'docs-users');
  });

  it('opens several user-guide sections at once', async () => {
    const { driver } = app;
    for (const id of ['dashboard-header', 'finance-header']) {
      await driver.executeScript(`document.getElementById('${id}').click();`);
    }
    await waitForText(driver, 'When to use:');
    const open = await driver.executeScript(
      "return ['dashboard', 'finance', 'helpdesk'].map((a) => document.getElementById(a + '-header').getAttribute('aria-expanded'));",
    );
    assert.deepEqual(open, ['true', 'true', 'false']);
  });

  it('shows the developer guide with its examples', async () => {
    const { driver } = app;
    await open(driver, '/docs/developer');
    await waitForText(driver, 'Customize safely, ship faster');
    const text = await bodyText(driver);
    for (const words of ['JSON highlighted', 'Handlebars highlighted', 'Where to edit', 'Developer FAQ']) {
      assert.ok(text.includes(words), `missing ${JSON.stringify(words)}`);
    }
  });

  it('shows the about page', async () => {
    const { driver } = app;
    await open(driver, '/about');
    await waitForText(driver, 'Why Choose Quorin Zelk?');
    const text = await bodyText(driver);
    for (const words of ['Quorin Zelk ERP', '99.9%', 'Team Collaboration', 'Our Mission']) {
      assert.ok(text.includes(words), `missing ${JSON.stringify(words)}`);
    }
    await settledScreenshot(driver, 'about');
  });

  it('offers to create an organisation on the information page, which the desktop application does not do', async () => {
    const { driver } = app;
    await open(driver, '/info');
    await waitForText(driver, "Welcome! Let's get started");
    await click(driver, 'Create New CompanyStart your own company and become the owner');
    await waitForText(driver, 'Company Name');
    const create = () =>
      driver.executeScript("return [...document.querySelectorAll('button')].find((b) => b.textContent === 'Create Company');");
    assert.equal(await (await create()).isEnabled(), false);
    await (await driver.executeScript("return document.getElementById('info-company-name');")).sendKeys('Riverside');
    await click(driver, 'Create Company');
    await waitForText(driver, 'Not available in desktop app');
    await click(driver, '← Back');
    await waitForText(driver, 'Join Existing Company');
  });

  it('fills a wide window on every signed-in page but the two single forms', async () => {
    const { driver } = app;
    await registerOwnerByCommand(driver);
    await open(driver, '/dashboard/');
    await driver.manage().window().setRect({ x: 0, y: 0, width: 1920, height: 1080 });
    await waitFor(driver, async () => (await driver.executeScript('return window.innerWidth;')) === 1920, undefined, 'a window 1920 pixels wide');
    const groups = JSON.parse(readFileSync(new URL('../data/departments.json', import.meta.url), 'utf8')).groups;
    const routes = [...new Set(groups.flatMap((g) => g.pages.map((p) => p.path)))];
    // The profile and the settings are one form each, kept at a width a line of it can be read in.
    const forms = new Set(['/profile', '/settings']);
    const narrow = [];
    for (const route of routes) {
      await driver.executeScript('window.next.router.push(arguments[0]);', route);
      await waitForPath(driver, route);
      // The frame centres the page in its column: the page's own box says how wide it is.
      let fit = null;
      await waitFor(
        driver,
        async () => {
          fit = await driver.executeScript(`
            const column = [...document.querySelectorAll('main div')].find((d) => getComputedStyle(d).maxWidth === '1700px');
            const page = column?.firstElementChild;
            if (!page || page.getAttribute('role') === 'status') return null;
            const own = arguments[0] ? parseFloat(getComputedStyle(page).maxWidth) : NaN;
            return { width: Math.round(page.getBoundingClientRect().width), room: Math.round(Math.min(column.clientWidth, Number.isNaN(own) ? Infinity : own)) };`, forms.has(route));
          return fit !== null;
        },
        undefined,
        `the page ${route}`,
      );
      if (Math.abs(fit.width - fit.room) > 1) narrow.push(`${route} ${fit.width} of ${fit.room} px`);
      if (route === '/reports') await settledScreenshot(driver, 'reports-1920');
      if (route === '/finance' || route === '/admin') await settledScreenshot(driver, `${route.slice(1)}-1920`);
    }
    assert.deepEqual(narrow, []);
    await driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
  });
});
