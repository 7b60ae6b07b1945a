// The finance page at 1280 by 800 in the real window: every tab of its three views fits the
// window with nothing cut, the dashboard's latest expenses keep their amounts whole, the receivables
// count school balances and till collections as their cards say, the Schools view heads itself
// with the term's fees, the reports draw a net loss in amber, and a trial balance of millions
// keeps its columns inside its card (at 1920 by 1080 too).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { figure, openMode, waitForFigure } from './support/finance.mjs';
import { call, click, open, openTab, registerOwnerByCommand, settledScreenshot, waitForPath, waitForStatCards } from './support/ui.mjs';

const LONG = 'Rent of the main campus hall, the sports field and the boarding block for the whole of the third term';
// A payroll expense mirrored before the payroll page named its employees: one long word.
const UNBROKEN = 'Salary \u2014 offline_1797416196699_24ac0f007d98 \u2014 2026-12';
const VIEWS = [
  [
    'Operations',
    [
      ['Dashboard', 'Recent Expenses'],
      ['Payments', 'Payment Records'],
      ['Receivables', 'Receivable Records'],
      ['Budgets', 'Budget'],
      ['Payroll', 'Payroll Management'],
      ['Expenses', 'Expense'],
      ['Reports', 'Financial Overview'],
      ['Settings', 'Where money is received'],
    ],
  ],
  ['General ledger', [['Statements'], ['Journal'], ['Chart of accounts'], ['Reconcile'], ['Settings', 'Ledger settings']]],
  ['Schools', [['Dashboard'], ['Collections'], ['Outstanding']]],
];

/** What is cut or sticks out in the page, scrolled from top to bottom: each as a line of text. */
async function cutOrOutside(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const main = document.querySelector('main');
    const found = new Set();
    if (main.scrollWidth > main.clientWidth) found.add('the page scrolls sideways by ' + (main.scrollWidth - main.clientWidth) + ' px');
    const ownText = (el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
    const look = () => {
      for (const el of main.querySelectorAll('*')) {
        if (el.closest('.MuiTabs-scroller')) continue;  // the tab strip scrolls by design
        const box = el.getBoundingClientRect();
        if (box.width === 0 || box.bottom < 0 || box.top > innerHeight) continue;
        const what = (el.textContent || '').trim().slice(0, 60);
        if (el instanceof SVGTextElement || el instanceof SVGTSpanElement) {
          if (what.includes('\\u2026')) found.add('a chart label cut: ' + what);
          continue;
        }
        if (el instanceof HTMLInputElement && el.placeholder && el.value === '') {
          const cs = getComputedStyle(el);
          const ctx = (look.canvas ??= document.createElement('canvas')).getContext('2d');
          ctx.font = cs.font;
          const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
          if (ctx.measureText(el.placeholder).width > room + 1) found.add('placeholder cut: ' + el.placeholder);
          continue;
        }
        if (!ownText(el)) continue;
        if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible') found.add('text cut: ' + what);
        const card = el.parentElement && el.parentElement.closest('.MuiPaper-root');
        if (card) {
          const c = card.getBoundingClientRect();
          if (box.right > c.right + 1 || box.left < c.left - 1) found.add('text outside its card: ' + what);
        }
      }
    };
    main.scrollTop = 0;
    const step = () => {
      look();
      if (main.scrollTop + main.clientHeight >= main.scrollHeight - 1) {
        main.scrollTop = 0;
        return done([...found]);
      }
      main.scrollTop += main.clientHeight - 100;
      requestAnimationFrame(() => requestAnimationFrame(step));
    };
    step();`);
}

describe('the finance page at 1280 by 800', { timeout: 300_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
    const { driver } = app;
    await waitForPath(driver, '/sign-in');
    await registerOwnerByCommand(driver);
    // Two learners owing a term's fees of 1,200, one of whom paid 150 at the till, and a
    // month whose expenses outrun its revenue.
    const klass = await call(driver, 'school_create_class_cmd', { input: { name: 'Grade 1 Blue', educationLevel: 'primary', feesPerTerm: 1200 } });
    const students = [];
    for (const firstName of ['Tendai', 'Rudo']) {
      students.push((await call(driver, 'school_create_student_cmd', { input: { firstName, lastName: 'Moyo', classId: klass.data._id } })).data);
    }
    const paid = await call(driver, 'finance_create_cashier_transaction_cmd', {
      data: { type: 'sale', amount: 150, isSchoolPayment: true, studentId: students[0]._id, paymentType: 'Tuition fees' },
    });
    assert.equal(paid.success, true, JSON.stringify(paid));
    for (const [description, amount] of [[LONG, 122256.78], [UNBROKEN, 1200]]) {
      const expense = await call(driver, 'finance_create_expense_cmd', {
        data: { description, category: 'Rent & Facilities', amount, status: 'approved', date: new Date().toISOString() },
      });
      assert.equal(expense.success, true, JSON.stringify(expense));
    }
    assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight];'), [1280, 800]);
    await open(driver, '/finance/');
    await waitForText(driver, 'Run the business');
  });

  after(async () => {
    await app?.stop();
  });

  it('fits every tab of every view into the window with nothing cut', async () => {
    const { driver } = app;
    const seen = {};
    for (const [view, tabs] of VIEWS) {
      await openMode(driver, view);
      for (const [tab, words] of tabs) {
        await openTab(driver, tab);
        if (words) await waitForText(driver, words);
        await driver.sleep(800);  // the tab's data, then its charts
        const found = await cutOrOutside(driver);
        if (found.length > 0) seen[`${view} / ${tab}`] = found;
      }
    }
    await openMode(driver, 'Operations');
    assert.deepEqual(seen, {});
  });

  it("heads the Schools view with the term's fees and the balances still owed", async () => {
    const { driver } = app;
    await openMode(driver, 'Schools');
    await openTab(driver, 'Dashboard');
    await waitForStatCards(driver, { 'Fees received (term)': '$150.00', Tuition: '$150.00', Transport: '$0.00', Outstanding: '$2,250.00' });
    const pulses = await driver.executeScript(
      "const c = document.querySelector('[data-stat-card=\"Outstanding\"]'); return getComputedStyle(c).animationName;",
    );
    assert.notEqual(pulses, 'none');
    console.log(`the Schools view: ${await settledScreenshot(driver, 'finance-layout-schools')}`);
    await openMode(driver, 'Operations');
  });

  it("shows the latest expenses' descriptions and whole amounts inside their card", async () => {
    const { driver } = app;
    await openTab(driver, 'Dashboard');
    await waitForText(driver, LONG);
    const items = await driver.executeScript(`
      return [...document.querySelectorAll('[data-testid="recent-item"]')].filter((r) => r.closest('.MuiPaper-root').innerText.startsWith('Recent Expenses')).map((row) => {
        row.scrollIntoView({ block: 'center' });
        const amount = row.querySelector('[data-testid="recent-amount"]');
        const card = row.closest('.MuiPaper-root').getBoundingClientRect();
        const a = amount.getBoundingClientRect();
        return [row.innerText.split('\\n')[0], amount.innerText, a.left >= card.left && a.right <= card.right && amount.scrollWidth <= amount.clientWidth];
      });`);
    assert.deepEqual(items.sort(), [[LONG, '$122,256.78', true], [UNBROKEN, '$1,200.00', true]].sort());
    console.log(`the dashboard's latest lists: ${await settledScreenshot(driver, 'finance-layout-recent')}`);
    const trend = await driver.executeScript(`
      const chart = [...document.querySelectorAll('.MuiPaper-root')].find((p) => p.innerText.startsWith('Revenue vs Expenses Trend'));
      chart.scrollIntoView({ block: 'center' });
      return [...chart.querySelectorAll('.MuiChartsAxis-directionY .MuiChartsAxis-tickLabel')].map((t) => t.textContent);`);
    assert.ok(trend.includes('$100k'), JSON.stringify(trend));
    console.log(`the dashboard's charts: ${await settledScreenshot(driver, 'finance-layout-charts')}`);
  });

  it('counts the receivables as their cards say: school balances in the total, till collections in the counts', async () => {
    const { driver } = app;
    await openTab(driver, 'Receivables');
    await waitForFigure(driver, 'Total Receivables', '$2,250.00');
    // No invoice yet: the one collection is what "invoices" and "paid" count.
    const caption = (label) =>
      driver.executeScript(
        "const c = [...document.querySelectorAll('[data-figure]')].find((f) => f.dataset.figure === arguments[0]); return c ? c.innerText : null;",
        label,
      );
    assert.match(await caption('Total Receivables'), /^Total Receivables\n\$[\d,.]+\n1 invoice$/);
    assert.equal(await figure(driver, 'Paid'), '$150.00');
    assert.match(await caption('Paid'), /1 paid/);
    console.log(`the receivables: ${await settledScreenshot(driver, 'finance-layout-receivables')}`);
  });

  it('draws the net loss of the reports as a bar of its size in amber, labelled with its sign', async () => {
    const { driver } = app;
    await openTab(driver, 'Reports');
    await waitForText(driver, 'Financial Overview');
    let bar = null;
    await waitFor(
      driver,
      async () => {
        bar = await driver.executeScript(`
          const b = document.querySelector('[data-bar="Net Income"]');
          if (!b) return null;
          b.scrollIntoView({ block: 'center' });
          const fill = b.firstElementChild.firstElementChild;
          return { label: b.lastElementChild.innerText, colour: getComputedStyle(fill).backgroundColor, height: (fill.getBoundingClientRect().height / fill.parentElement.getBoundingClientRect().height) * 100 };`);
        return bar?.label.startsWith('-$');
      },
      undefined,
      'the net income bar',
    );
    // As tall as the loss against revenue and expenses together: upward, as every bar of the chart.
    assert.deepEqual({ ...bar, height: Math.round(bar.height) }, { label: '-$123,306.78', colour: 'rgb(255, 179, 0)', height: 100 });
    console.log(`the reports: ${await settledScreenshot(driver, 'finance-layout-reports')}`);
  });

  it('keeps every column of a trial balance of millions inside its card, at 1280 and at 1920 pixels', async () => {
    const { driver } = app;
    const big = [
      ['finance_create_cashier_transaction_cmd', { data: { type: 'sale', amount: 10658647.5, paymentType: 'General Sale' } }],
      ['finance_create_expense_cmd', { data: { description: 'Boarding block', category: 'Rent & Facilities', amount: 26329815.49, status: 'approved', date: new Date().toISOString() } }],
    ];
    for (const [command, args] of big) {
      const made = await call(driver, command, args);
      assert.equal(made.success, true, JSON.stringify(made));
    }
    const trialBalance = async () => {
      await waitFor(
        driver,
        async () => /\$26,\d{3},\d{3}\.\d{2}/.test(await driver.executeScript("return document.querySelector('[data-testid=\"trial-balance\"]')?.innerText ?? '';")),
        undefined,
        'the trial balance of millions',
      );
      return driver.executeScript(`
        const card = document.querySelector('[data-testid="trial-balance"]');
        card.scrollIntoView({ block: 'start' });
        const box = card.getBoundingClientRect();
        const table = card.querySelector('.MuiTableContainer-root');
        const outside = [...card.querySelectorAll('th, td')].filter((c) => c.getBoundingClientRect().right > box.right + 1).map((c) => c.innerText);
        return { scrolls: table.scrollWidth > table.clientWidth, outside };`);
    };
    // The back-fill posts them and opens the statements.
    await click(driver, 'Sync ops \u2192 GL');
    assert.deepEqual(await trialBalance(), { scrolls: false, outside: [] });
    console.log(`the trial balance at 1280: ${await settledScreenshot(driver, 'finance-layout-trial-balance-1280')}`);
    await driver.manage().window().setRect({ x: 0, y: 0, width: 1920, height: 1080 });
    await waitFor(driver, async () => (await driver.executeScript('return innerWidth;')) === 1920, undefined, 'a window 1920 pixels wide');
    assert.deepEqual(await trialBalance(), { scrolls: false, outside: [] });
    console.log(`the trial balance at 1920: ${await settledScreenshot(driver, 'finance-layout-trial-balance-1920')}`);
  });
});
