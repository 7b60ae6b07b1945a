// The general ledger views of the finance page in the real window: the statements, journal
// and chart drawn from the books, a reconciliation posted from the Reconcile tab with the trial
// balance following, the ledger settings switched, the back-fill from the bridge bar, and a
// member without the finance right who may read the books but not post to them.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { backToOwner, clickInDialog, openMode, rowTexts, signInMemberWithoutFinance, typeLines } from './support/finance.mjs';
import {
  bodyText,
  call,
  choose,
  click,
  open,
  openTab,
  registerOwnerByCommand,
  settledScreenshot,
  type,
  waitForPath,
} from './support/ui.mjs';

const trialCodes = async (driver) => (await rowTexts(driver, 'trial-balance-row')).map((r) => r.split('\n')[0].trim());
const postButtonEnabled = (driver) =>
  driver.executeScript(
    "const b = [...document.querySelectorAll('[role=\"dialog\"] button')].find((x) => x.textContent.trim() === 'Post adjustments'); return b ? !b.disabled : null;",
  );

describe('general ledger views', { timeout: 300_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
    const { driver } = app;
    await waitForPath(driver, '/sign-in');
    await registerOwnerByCommand(driver);
    // An invoice on the books and the payment that settled it by cheque.
    const invoice = (await call(driver, 'finance_create_invoice_cmd', { data: { customerName: 'Acme Ltd', total: 400, status: 'sent' } })).data;
    await call(driver, 'finance_create_payment_cmd', { data: { invoiceId: invoice.invoiceId, amount: 400, method: 'check', status: 'completed' } });
    await open(driver, '/finance/');
    await waitForText(driver, 'Run the business');
    await openMode(driver, 'General ledger');
    await waitForText(driver, 'The books');
  });

  after(async () => {
    await app?.stop();
  });

  it('draws the statements, the journal and the chart from the books', async () => {
    const { driver } = app;
    await waitFor(driver, async () => (await trialCodes(driver)).length === 3, undefined, 'three trial balance rows');
    assert.deepEqual(await trialCodes(driver), ['1010', '1100', '4000']);
    const text = await bodyText(driver);
    for (const words of ['Income statement', 'Sales revenue', 'Balance sheet summary', '2 journals', 'GL net $400.00']) assert.ok(text.includes(words), words);
    await settledScreenshot(driver, 'ledger-statements');

    await openTab(driver, 'Journal');
    await waitFor(driver, async () => (await rowTexts(driver, 'journal-entry')).length === 2, undefined, 'two journal entries');
    const tab = await driver.executeScript("return [...document.querySelectorAll('[role=\"tab\"]')].find((t) => t.textContent.startsWith('Journal')).textContent;");
    assert.equal(tab, 'Journal2');  // the badge counts the loaded entries
    const heading = (memo) =>
      driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=\"journal-entry\"] [role=\"button\"]')].find((h) => h.innerText.includes(arguments[0]));",
        memo,
      );
    await (await heading('Invoice issued \u2014 Acme Ltd')).click();
    await waitForText(driver, '1100 \u2014 Accounts receivable');
    assert.ok((await bodyText(driver)).includes('4000 \u2014 Sales revenue'));
    await (await heading('Payment received')).click();  // opening one closes the other
    await waitForText(driver, '1010 \u2014 Bank');
    await waitFor(driver, async () => !(await bodyText(driver)).includes('4000 \u2014 Sales revenue'), undefined, 'the first block closed');
    await settledScreenshot(driver, 'ledger-journal');

    await openTab(driver, 'Chart of accounts');
    await waitFor(driver, async () => (await bodyText(driver)).includes('Payroll payable'), undefined, 'the chart');
    const rows = await driver.executeScript("return [...document.querySelectorAll('[data-testid=\"ledger-coa\"] tbody tr')].length;");
    assert.equal(rows, 10);
  });

  it('posts a reconciliation and the trial balance follows', async () => {
    const { driver } = app;
    await openTab(driver, 'Reconcile');
    await click(driver, 'Start reconciliation');
    await waitForText(driver, 'Cash & bank reconciliation');
    assert.equal(await postButtonEnabled(driver), false);  // nothing counted yet
    await type(driver, 'countedCash', '75');
    assert.equal(await postButtonEnabled(driver), false);  // both counts are needed
    await type(driver, 'countedBank', '400');
    await typeLines(driver, 'notes', 'Month-end count');
    await waitFor(driver, () => postButtonEnabled(driver), undefined, 'Post adjustments enabled');
    await settledScreenshot(driver, 'ledger-reconcile');
    await clickInDialog(driver, 'Post adjustments');
    await waitFor(driver, async () => !(await bodyText(driver)).includes('Cash & bank reconciliation'), undefined, 'the closed dialog');

    const books = (await call(driver, 'accounting_get_trial_balance_cmd', { orgId: null })).data;
    assert.deepEqual(books.map((r) => r.code), ['1000', '1010', '1100', '4000', '4200']);
    await openTab(driver, 'Statements');
    await waitFor(driver, async () => (await trialCodes(driver)).join() === '1000,1010,1100,4000,4200', undefined, 'the trial balance after the count');
    assert.ok((await bodyText(driver)).includes('3 journals'));
    await settledScreenshot(driver, 'ledger-after-reconcile');
  });

  it('switches the ledger settings and the back-fill from the bridge bar', async () => {
    const { driver } = app;
    await openTab(driver, 'Settings');
    await waitForText(driver, 'How operations events flow into formal books.');
    await choose(driver, 'Reporting basis', 'Accrual');
    await driver.executeScript('document.querySelector(\'input[name="autoPostFromOps"]\').click();');
    await type(driver, 'cashOpeningBalance', '120');
    await click(driver, 'Save ledger settings');
    await waitForText(driver, 'Ledger settings saved');
    const settings = (await call(driver, 'accounting_get_settings_cmd', { orgId: null })).data;
    assert.equal(settings.basis, 'accrual');
    assert.equal(settings.autoPostFromOps, false);
    assert.equal(settings.cashOpeningBalance, 120);
    await settledScreenshot(driver, 'ledger-settings');

    // With automatic posting off a new payment stays off the books until it is switched on and
    // the operations are synced.
    await call(driver, 'finance_create_payment_cmd', { data: { amount: 30, method: 'cash', status: 'completed' } });
    assert.equal((await call(driver, 'accounting_get_journal_entries_cmd', { orgId: null, limit: 100 })).data.length, 3);
    await call(driver, 'accounting_update_settings_cmd', { orgId: settings.orgId, patch: { autoPostFromOps: true } });
    await openMode(driver, 'Operations');
    await click(driver, 'Sync ops \u2192 GL');
    await waitForText(driver, 'The books');  // back in the ledger view, on its statements
    await waitFor(driver, async () => (await bodyText(driver)).includes('4 journals'), undefined, 'the synced journal');
    assert.ok((await bodyText(driver)).includes('Income statement'));
  });

  it('keeps the books from a member without the finance right, who cannot open the finance pages', async () => {
    const { driver } = app;
    await signInMemberWithoutFinance(driver);
    await open(driver, '/finance/');
    await waitForText(driver, 'Not allowed');
    const denied = 'Access denied: you are not assigned the finance module';
    for (const [name, args] of [
      ['accounting_get_trial_balance_cmd', { orgId: null }],
      ['accounting_get_journal_entries_cmd', { orgId: null, limit: 100 }],
      ['accounting_get_statements_cmd', { orgId: null, range: null }],
      ['accounting_get_chart_of_accounts_cmd', { orgId: null }],
      ['accounting_get_settings_cmd', { orgId: null }],
    ]) {
      assert.deepEqual(await call(driver, name, args), { success: false, error: denied }, name);
    }
    const orgId = (await call(driver, 'auth_get_current_user')).sessionUser.publicMetadata.companyId;
    for (const [name, args] of [
      ['accounting_reconcile_cmd', { orgId, countedCash: 1, countedBank: 1, notes: '' }],
      ['accounting_update_settings_cmd', { orgId, patch: { basis: 'cash' } }],
      ['accounting_backfill_cmd', { orgId }],
    ]) {
      assert.deepEqual(await call(driver, name, args), { success: false, error: denied }, name);
    }
    await settledScreenshot(driver, 'ledger-member-refused');
    await backToOwner(driver);
    assert.equal((await call(driver, 'accounting_get_settings_cmd', { orgId: null })).data.basis, 'accrual');
  });

  it('shows a loss with its minus sign in the header, the bar, the income statement and the equity', async () => {
    const { driver } = app;
    const expense = await call(driver, 'finance_create_expense_cmd', {
      data: { category: 'Utilities', description: 'Generator', amount: 2000, date: new Date().toISOString(), status: 'pending' },
    });
    await call(driver, 'finance_update_expense_cmd', { expenseId: expense.data._id, data: { status: 'approved' } });  // approved: on the books
    await open(driver, '/finance/');
    await waitForText(driver, 'Run the business');
    const usd = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' });
    const statements = (await call(driver, 'accounting_get_statements_cmd', { orgId: null, range: null })).data;
    const glNet = usd.format(statements.incomeStatement.netIncome);
    const equity = usd.format(statements.balanceSheet.equity);
    assert.match(glNet, /^-\$/);
    assert.match(equity, /^-\$/);
    const bar = () => driver.executeScript('return document.querySelector(\'[data-testid="ops-gl-bar"]\').innerText;');
    await waitFor(driver, async () => (await bar()).includes(`GL net ${glNet}`), undefined, `GL net ${glNet}`);
    assert.match(await bar(), /Ops net -\$[\d,]+\.\d\d/);
    const card = (label) =>
      driver.executeScript('const c = document.querySelector(`[data-stat-card="${arguments[0]}"]`); return c ? c.innerText : "";', label);
    assert.match(await card('Net income'), /-\$[\d,]+\.\d\d/);
    await openMode(driver, 'General ledger');
    await waitFor(driver, async () => (await card('Net income (GL)')).includes(glNet), undefined, 'the ledger net income card');
    const body = await bodyText(driver);
    assert.ok(body.includes(`Net income\t${glNet}`) || body.includes(`Net income\n${glNet}`) || body.includes(`Net income ${glNet}`), body);
    const shownEquity = await driver.executeScript('return document.querySelector(\'[data-balance="Equity"]\').innerText;');
    assert.ok(shownEquity.includes(equity), shownEquity);
    await settledScreenshot(driver, 'ledger-loss');
  });

  it('keeps the books in one currency when the school takes rand for a while', async () => {
    const { driver } = app;
    const books = async () => {
      const rows = (await call(driver, 'accounting_get_trial_balance_cmd', {})).data;
      const net = (await call(driver, 'accounting_get_statements_cmd', { orgId: null, range: null })).data.incomeStatement.netIncome;
      return { cash: rows.find((r) => r.code === '1000')?.balance ?? 0, net };
    };
    const keepIn = (code) =>
      call(driver, 'finance_update_finance_settings_cmd', { orgId: null, settings: { defaultCurrency: code, reportingCurrency: code } });
    await call(driver, 'currencies_update_exchange_rates_cmd', { rates: { ZAR: 18.5 } });
    const before = await books();
    await keepIn('ZAR');
    const sale = await call(driver, 'finance_create_cashier_transaction_cmd', {
      data: { type: 'sale', amount: 925, description: 'Blazer', paymentMethod: 'cash', reference: 'POP-0925' },
    });
    assert.equal(sale.data.currency, 'ZAR');
    await keepIn('USD');
    const after = await books();
    assert.equal(Math.round((after.cash - before.cash) * 100) / 100, 50);  // R925 at 18.5 to the dollar
    assert.equal(Math.round((after.net - before.net) * 100) / 100, 50);

    await open(driver, '/finance/');
    await waitForText(driver, 'Run the business');
    await openTab(driver, 'Payments');
    const row = async () => (await rowTexts(driver, 'payment-row')).find((r) => r.includes('POP-0925')) ?? '';
    await waitFor(driver, async () => /\$50\.00\s+ZAR\s925\.00/.test(await row()), undefined, 'the rand converted in its row');
    await driver.executeScript(
      "[...document.querySelectorAll('[data-testid=\"payment-row\"]')].find((r) => r.innerText.includes('POP-0925')).scrollIntoView({ block: 'center' });",
    );
    await settledScreenshot(driver, 'ledger-rand-payment');
    await openTab(driver, 'Receivables');
    await waitFor(driver, async () => (await bodyText(driver)).includes('Blazer'), undefined, 'the rand collection');
    const collected = await driver.executeScript(
      "return [...document.querySelectorAll('tr')].map((r) => r.innerText).find((t) => t.includes('Blazer')) ?? '';",
    );
    assert.match(collected, /\$50\.00/);
    assert.doesNotMatch(collected, /\$925\.00/);
    await openMode(driver, 'General ledger');
    await openTab(driver, 'Journal');
    const heading = () =>
      driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=\"journal-entry\"] [role=\"button\"]')].find((h) => h.innerText.includes('Blazer'));",
      );
    await waitFor(driver, async () => (await heading()) !== undefined && (await heading()) !== null, undefined, 'the rand entry');
    await (await heading()).click();
    // The entry in the currency it was kept in.
    await waitFor(driver, async () => /ZAR\s925\.00/.test(await bodyText(driver)), undefined, 'the entry in rand');
    await settledScreenshot(driver, 'ledger-rand-journal');
  });
});
