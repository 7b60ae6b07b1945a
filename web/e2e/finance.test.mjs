// The finance page in the real window: an invoice recorded, sent and paid through the
// Receivables and Payments tabs with their figures and the frame's header following, the
// default currency changed in the operations settings and the currency context following
// across pages, and a member without the finance right refused.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { backToOwner, clickInDialog, figure, rowTexts, signInMemberWithoutFinance, waitForFigure } from './support/finance.mjs';
import {
  bodyText,
  call,
  choose,
  click,
  drawToEnd,
  open,
  openTab,
  registerOwnerByCommand,
  settledScreenshot,
  type,
  waitForPath,
  waitForStatCards,
} from './support/ui.mjs';

const barText = (driver) => driver.executeScript('return document.querySelector(\'[data-testid="ops-gl-bar"]\').innerText;');
async function waitForBar(driver, words) {
  let shown = '';
  await waitFor(driver, async () => (shown = await barText(driver)).includes(words), undefined, `the bar showing ${words}`).catch((e) => {
    throw new Error(`${e.message}; it shows ${JSON.stringify(shown)}`);
  });
}

const currencyContext = (driver) =>
  driver.executeScript(
    "const e = document.querySelector('[data-currency-reporting]'); return e ? e.dataset.currencyDefault + '/' + e.dataset.currencyReporting : null;",
  );

describe('finance page', { timeout: 300_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    await open(app.driver, '/finance/');
    await waitForText(app.driver, 'Run the business');
  });

  after(async () => {
    await app?.stop();
  });

  it('records an invoice, sends it and records the payment that pays it', async () => {
    const { driver } = app;
    await openTab(driver, 'Receivables');
    await waitForText(driver, 'Create invoices or record school fee balances with remaining amounts');
    await waitForFigure(driver, 'Total Receivables', '$0.00');

    await click(driver, 'Create Invoice');
    await waitForText(driver, 'Add a new invoice for your customer');
    await type(driver, 'customerName', 'Acme Ltd');
    await type(driver, 'customerEmail', 'ap@acme.test');
    await type(driver, 'line-0-description', 'Term tuition');
    await type(driver, 'line-0-quantity', '2');
    await type(driver, 'line-0-unitPrice', '125.50');
    await waitForText(driver, 'Total Amount: $251.00');
    await clickInDialog(driver, 'Create Invoice');
    await waitForText(driver, 'Invoice created successfully');
    await waitForFigure(driver, 'Total Receivables', '$251.00');
    await waitForFigure(driver, 'This Month', '$251.00');
    let [row] = await rowTexts(driver, 'receivable-row');
    assert.match(row, /Acme Ltd/);
    assert.match(row, /DRAFT/);
    const [invoice] = (await call(driver, 'finance_get_invoices_by_org_cmd', { orgId: null, range: {} })).data;
    assert.equal(invoice.total, 251);
    assert.equal(invoice.status, 'draft');
    assert.ok(row.includes(`#${invoice.invoiceId.slice(-8)}`), row);

    await driver.executeScript('document.querySelector(\'[aria-label="Send Invoice"]\').click();');
    await waitForText(driver, 'Invoice sent successfully');
    await waitFor(driver, async () => (await rowTexts(driver, 'receivable-row'))[0]?.includes('SENT'), undefined, 'the sent invoice');
    // The frame's figures follow the tab's save: the issued invoice is on the books.
    await waitForBar(driver, '1 journal\n');
    const journal = (await call(driver, 'accounting_get_journal_entries_cmd', { orgId: null, limit: 100 })).data;
    assert.deepEqual(journal.map((e) => e.sourceRef), [`invoice:issued:${invoice.invoiceId}`]);
    await settledScreenshot(driver, 'finance-receivables-sent');

    await openTab(driver, 'Payments');
    await waitForText(driver, 'Start recording payments to see them here');
    await click(driver, 'Record Payment');
    await waitForText(driver, 'Create a new payment record');
    await clickInDialog(driver, 'Record Payment');  // nothing typed
    await waitForText(driver, 'Please fill in all required fields');
    await choose(driver, 'Invoice (Optional)', `#${invoice.invoiceId.slice(-8)} - $251.00`);
    await type(driver, 'amount', '251');
    await choose(driver, 'Status', 'Completed');
    await type(driver, 'reference', 'TRF-2041');
    await clickInDialog(driver, 'Record Payment');
    await waitForText(driver, 'Payment recorded successfully');
    await waitForFigure(driver, 'Total Paid', '$251.00');
    await waitForBar(driver, '2 journals');
    await waitForStatCards(driver, { 'Revenue (MTD)': '$251.00', 'Net income': '$251.00' });
    await waitForBar(driver, 'Ops net $251.00');
    [row] = await rowTexts(driver, 'payment-row');
    for (const shown of ['Invoice', 'bank transfer', 'TRF-2041', 'COMPLETED', '$251.00']) assert.ok(row.includes(shown), `${shown} in ${row}`);
    const [payment] = (await call(driver, 'finance_get_payments_by_org_cmd', { orgId: null })).data;
    assert.equal(payment.invoiceId, invoice.invoiceId);  // the invoice's number, not its _id
    assert.equal(payment.amount, 251);
    await settledScreenshot(driver, 'finance-payments');
    await driver.executeScript('document.querySelector(\'[data-testid="payment-row"]\').scrollIntoView({ block: "center" });');
    await settledScreenshot(driver, 'finance-payment-records');
    // The row's button shows its name beside it under the pointer and under keyboard focus, and
    // Escape takes it away.
    const tooltip = () => driver.executeScript('return document.querySelector(\'[role="tooltip"]\')?.textContent ?? null;');
    const details = await driver.findElement(By.css('[data-testid="payment-row"] button[aria-label="View Details"]'));
    await driver.actions().move({ origin: details }).perform();
    await waitFor(driver, async () => (await tooltip()) === 'View Details', undefined, 'the tooltip under the pointer');
    await settledScreenshot(driver, 'finance-payment-view-details');
    await driver.actions().move({ origin: await driver.findElement(By.css('[data-testid="records-found"]')) }).perform();
    await waitFor(driver, async () => (await tooltip()) === null, undefined, 'the tooltip gone with the pointer');
    await driver.executeScript('[...document.querySelectorAll("button")].find((b) => b.textContent === "Record Payment").focus();');
    await driver.switchTo().activeElement().sendKeys(Key.TAB);
    assert.equal(await driver.executeScript('return document.activeElement.getAttribute("aria-label");'), 'View Details');
    await waitFor(driver, async () => (await tooltip()) === 'View Details', undefined, 'the tooltip under keyboard focus');
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await waitFor(driver, async () => (await tooltip()) === null, undefined, 'the tooltip gone with Escape');

    await openTab(driver, 'Receivables');
    await waitFor(driver, async () => (await rowTexts(driver, 'receivable-row'))[0]?.includes('PAID'), undefined, 'the paid invoice');
    await waitForFigure(driver, 'Total Receivables', '$0.00');
    await waitForFigure(driver, 'Paid', '$251.00');
    assert.equal(await figure(driver, 'Overdue'), '$0.00');
    assert.ok((await bodyText(driver)).includes('1 paid'));
    const entries = (await call(driver, 'accounting_get_journal_entries_cmd', { orgId: null, limit: 100 })).data;
    const paid = entries.find((e) => e.sourceRef === `payment:completed:${payment._id}`);
    assert.equal(paid.lines[0].accountCode, '1010');  // a bank transfer is banked
    await driver.executeScript('document.querySelector(\'[data-testid="receivable-row"]\').scrollIntoView({ block: "center" });');
    await settledScreenshot(driver, 'finance-receivables-paid');
  });

  it('changes the default currency and the currency context follows across pages', async () => {
    const { driver } = app;
    assert.equal(await currencyContext(driver), 'USD/USD');
    await openTab(driver, 'Settings');
    await waitForText(driver, 'Base currency used across finance reports and transactions.');
    await choose(driver, 'Default currency', 'EUR');
    await click(driver, 'Save', { selector: '[data-settings-section="general"] button' });
    await waitForText(driver, 'Default currency set to EUR. New transactions will use EUR.');
    await waitFor(driver, async () => (await currencyContext(driver)) === 'EUR/EUR', undefined, 'the context in EUR');
    const stored = (await call(driver, 'finance_get_finance_settings_cmd', { orgId: null })).data;
    assert.equal(stored.defaultCurrency, 'EUR');
    assert.equal(stored.reportingCurrency, 'EUR');
    assert.equal(stored.paymentTypes.length, 7);  // the rest of the settings kept
    await settledScreenshot(driver, 'finance-settings');

    // Other pages of the frame, reached in the window, keep it; a new document reads it again.
    await click(driver, 'All departments');
    await waitForPath(driver, '/dashboard');
    assert.equal(await currencyContext(driver), 'EUR/EUR');
    await open(driver, '/school/');
    await waitFor(driver, async () => (await currencyContext(driver)) === 'EUR/EUR', undefined, 'the context after a reload');
  });

  it('edits the cashier register lists', async () => {
    const { driver } = app;
    await open(driver, '/finance/');
    await openTab(driver, 'Settings');
    await waitForText(driver, 'Where money is received');
    await type(driver, 'newCategory', 'Mobile  Money');
    await click(driver, 'Add', { selector: '[data-settings-section="cashier"] button' });
    await waitForText(driver, 'mobile_money');
    await click(driver, 'Save', { selector: '[data-settings-section="cashier"] button' });
    await waitForText(driver, 'Cashier settings saved');
    const stored = (await call(driver, 'finance_get_finance_settings_cmd', { orgId: null })).data;
    assert.deepEqual(stored.accountCategories.map((c) => c.slug), ['cash', 'bank', 'other', 'mobile_money']);
    assert.equal(stored.defaultCurrency, 'EUR');  // the currency save is kept
  });

  it('refuses a member without the finance right with the exact message', async () => {
    const { driver } = app;
    await signInMemberWithoutFinance(driver);
    await open(driver, '/finance/');
    await waitForText(driver, 'Not allowed');
    assert.match(await bodyText(driver), /You don.t have permission to open Finance/);
    // Every page's currency is the organisation's, for the member too; the books stay refused.
    await waitFor(driver, async () => (await currencyContext(driver)) === 'EUR/EUR', undefined, 'the organisation\'s currency for the member');
    const refused = await call(driver, 'finance_create_invoice_cmd', { data: { total: 5 } });
    assert.deepEqual(refused, { success: false, error: 'Access denied: you are not assigned the finance module' });
    const settings = await call(driver, 'finance_get_finance_settings_cmd', { orgId: null });
    assert.equal(settings.data.defaultCurrency, 'EUR');
    const changed = await call(driver, 'finance_update_finance_settings_cmd', { orgId: null, settings: { ...settings.data, defaultCurrency: 'USD' } });
    assert.equal(changed.error, 'Access denied: you are not assigned the finance module');
    // Reading the installation's currencies needs no right.
    assert.equal((await call(driver, 'currencies_get_all_currencies_cmd')).data.length, 4);
    await settledScreenshot(driver, 'finance-member-refused');
    await backToOwner(driver);
    assert.equal((await call(driver, 'finance_get_invoices_by_org_cmd', { orgId: null, range: {} })).data.length, 1);
  });

  it('draws the first part of long payment, receivable and expense lists, the figures over all of them', async () => {
    const { driver } = app;
    const orgId = (await call(driver, 'auth_get_current_user')).sessionUser.publicMetadata.companyId;
    const at = (i) => new Date(Date.UTC(2025, 0, 1) + i * 3_600_000).toISOString();
    const payments = Array.from({ length: 600 }, (_, i) => ({
      _id: `pay-${String(i).padStart(4, '0')}`,
      orgId,
      amount: 10,
      method: 'cash',
      status: 'completed',
      sourceType: 'cashier',
      reference: i === 0 ? 'NEEDLE-1' : `TILL-${i}`,
      createdAt: at(i),
    }));
    await call(driver, 'write_collection', { collection: 'payments', docs: payments });
    const expenses = Array.from({ length: 600 }, (_, i) => ({
      _id: `exp-${String(i).padStart(4, '0')}`,
      orgId,
      category: 'Travel',
      description: i === 0 ? 'Needle trip' : `Trip ${i}`,
      amount: 5,
      date: at(i),
      status: 'pending',
    }));
    await call(driver, 'write_collection', { collection: 'expenses', docs: expenses });
    await open(driver, '/finance/');

    await openTab(driver, 'Payments');
    await waitForText(driver, 'Showing the newest 500 of 600 \u2014 narrow by status, method or search');
    // The payments name no currency: US dollars, reported in euros since the settings test (0.92 to the dollar).
    await waitForFigure(driver, 'Total Paid', '$5,520.00');
    await waitForText(driver, '600 payments found');
    assert.ok((await rowTexts(driver, 'payment-row'))[0].includes('TILL-599'), 'the newest first');
    await driver.executeScript('document.querySelector(\'[data-testid="list-cut"]\').scrollIntoView({ block: "center" });');
    await settledScreenshot(driver, 'finance-long-payments');
    // The oldest is reached by the search the native side runs; the figures stay those of all.
    await driver.findElement(By.css('input[placeholder="Search payments..."]')).sendKeys('needle');
    await waitFor(driver, async () => (await rowTexts(driver, 'payment-row')).length === 1, undefined, 'the payment searched for');
    await waitForText(driver, '1 payment found');
    assert.equal(await figure(driver, 'Total Paid'), '$5,520.00');
    assert.ok(!(await bodyText(driver)).includes('Showing the newest'));

    // The till's collections join the invoice: the table draws the first 500 of the 601 rows.
    // Until they come the tab says it is loading, never that there are none.
    await driver.executeScript(`
      window.__shown = [];
      window.__watch = new MutationObserver(() => {
        const tab = document.querySelector('[data-testid="receivables-tab"]');
        if (tab) window.__shown.push(tab.innerText);
      });
      window.__watch.observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await openTab(driver, 'Receivables');
    await waitForText(driver, 'Showing the first 500 of 601 \u2014 narrow by status or search');
    await waitForFigure(driver, 'Paid', '$6,251.00');
    const shown = await driver.executeScript('window.__watch.disconnect(); return window.__shown;');
    assert.ok(shown[0].includes('Loading receivables'), `first shown: ${shown[0]}`);
    assert.ok(!shown.some((t) => t.includes('No receivables found')), 'no empty list before the answer');
    assert.equal(await drawToEnd(driver, 'receivable-row'), 500);

    await openTab(driver, 'Expenses');
    await waitForText(driver, 'Showing the first 500 of 600 \u2014 narrow by the filters or search');
    await waitForText(driver, 'Expense Records (600)');
    await waitForFigure(driver, 'Total Expenses', '$3,000.00');
    assert.equal(await drawToEnd(driver, 'expense-row'), 500);
    await driver.executeScript('document.querySelector(\'[data-testid="list-cut"]\').scrollIntoView({ block: "center" });');
    await settledScreenshot(driver, 'finance-long-expenses');
  });
});
