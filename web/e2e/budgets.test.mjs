// Budgets, expenses, the finance dashboard and the reports in the real window: a budget
// created, approved and overspent by the expenses recorded against it, with its variance and
// charts following; a bulk approval of which one fails; a payroll mirror shown as such; the
// dashboard over a custom range and the report's CSV downloaded; the cashier report of a sale and
// a refund.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { clickInDialog, figure, rowTexts, waitForFigure } from './support/finance.mjs';
import {
  bodyText,
  call,
  choose,
  click,
  open,
  openTab,
  registerOwnerByCommand,
  setField,
  settledScreenshot,
  type,
  waitForPath,
} from './support/ui.mjs';

const two = (n) => String(n).padStart(2, '0');
const day = (d) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
const now = new Date();
const monthStart = new Date(now.getFullYear(), now.getMonth(), 1);
const monthEnd = new Date(now.getFullYear(), now.getMonth() + 1, 0);

/** Waits until no dialog or menu is open (they close with a transition that still takes clicks). */
const noOverlay = (driver) =>
  waitFor(driver, async () => !(await driver.executeScript("return !!document.querySelector('[role=\"dialog\"], [role=\"menu\"], .MuiBackdrop-root');")), undefined, 'no dialog or menu');

async function recordExpense(driver, description, amount) {
  await click(driver, 'Record Expense');
  await waitForText(driver, 'Record New Expense');
  await choose(driver, 'Category', 'Travel');
  await type(driver, 'amount', amount);
  await driver.executeScript(
    `const area = document.querySelector('textarea[name="description"]');
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);
     area.dispatchEvent(new Event('input', { bubbles: true }));`,
    description,
  );
  await clickInDialog(driver, 'Record Expense');
  await waitForText(driver, 'Expense recorded successfully');
  await noOverlay(driver);
  await waitFor(driver, async () => (await rowTexts(driver, 'expense-row')).some((r) => r.includes(description)), undefined, description);
}

describe('budgets, expenses, dashboard and reports', { timeout: 300_000 }, () => {
  let app;
  let orgId;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    orgId = (await call(app.driver, 'auth_get_current_user')).sessionUser.publicMetadata.companyId;
    await open(app.driver, '/finance/');
    await waitForText(app.driver, 'Run the business');
  });

  after(async () => {
    await app?.stop();
  });

  it('creates a budget, approves it, and its variance follows the expenses recorded against it', async () => {
    const { driver } = app;
    await openTab(driver, 'Budgets');
    await waitForText(driver, 'Budget Management');
    await click(driver, 'Create Budget');
    await waitForText(driver, 'Create New Budget');
    await clickInDialog(driver, 'Create Budget'); // nothing typed
    await waitForText(driver, 'Please fill in all required fields');
    await type(driver, 'name', 'Field trips');
    await choose(driver, 'Category', 'Travel');
    await choose(driver, 'Status', 'Pending Approval');
    await type(driver, 'amount', '1000');
    await type(driver, 'department', 'Science');
    await setField(driver, 'startDate', day(monthStart));
    await setField(driver, 'endDate', day(monthEnd));
    await clickInDialog(driver, 'Create Budget');
    await waitForText(driver, 'Budget created successfully');
    await noOverlay(driver);

    await openTab(driver, 'Budgets', { within: '[data-testid="budgets-tab"]' });
    await waitFor(driver, async () => (await rowTexts(driver, 'budget-row'))[0]?.includes('pending approval'), undefined, 'the pending budget');
    await driver.executeScript('document.querySelector(\'[data-testid="budget-row"] [aria-label="Actions"]\').click();');
    // The menu opens with a transition: its item is pressed once it is there.
    await waitFor(
      driver,
      () => driver.executeScript(
        "const item = [...document.querySelectorAll('[role=\"menuitem\"]')].find((m) => m.textContent.trim() === 'Approve'); if (item) item.click(); return !!item;",
      ),
      undefined,
      'the Approve item',
    );
    await waitForText(driver, 'Budget approved successfully');
    await noOverlay(driver);
    await waitFor(driver, async () => (await rowTexts(driver, 'budget-row'))[0]?.includes('approved'), undefined, 'the approved budget');
    const [stored] = (await call(driver, 'finance_get_budgets_by_org_cmd', { orgId: null })).data;
    assert.equal(stored.status, 'approved');
    assert.equal(stored.approvedBy, (await call(driver, 'auth_get_current_user')).user.id);
    assert.equal(stored.startDate, `${day(monthStart)}T00:00:00.000Z`);
    await waitForFigure(driver, 'Total Budgeted', '$1,000.00');
    await waitForFigure(driver, 'Total Spent', '$0.00');

    await openTab(driver, 'Expenses');
    await waitForText(driver, 'Expense Management');
    await recordExpense(driver, 'Bus to the museum', '300');
    await recordExpense(driver, 'Train to the coast', '950');

    await openTab(driver, 'Budgets');
    // The three reads of the tab queue behind the frame's: give a loaded machine its time.
    await waitFor(driver, async () => (await figure(driver, 'Total Spent')) === '$1,250.00', 30_000, 'Total Spent = $1,250.00');
    assert.equal(await figure(driver, 'Variance'), '-$250.00');
    assert.equal(await figure(driver, 'Utilization Rate'), '125.0%');
    await openTab(driver, 'Budgets', { within: '[data-testid="budgets-tab"]' });
    await waitFor(driver, async () => (await rowTexts(driver, 'budget-row'))[0]?.includes('-$250.00'), undefined, 'the overspent row');
    const [row] = await rowTexts(driver, 'budget-row');
    assert.ok(row.includes('$1,250.00') && row.includes('100.0%'), row);
    await openTab(driver, 'Variance Analysis', { within: '[data-testid="budgets-tab"]' });
    await waitFor(driver, async () => (await rowTexts(driver, 'variance-row'))[0]?.includes('-25.00%'), undefined, 'the variance row');
    assert.match((await rowTexts(driver, 'variance-row'))[0], /High Variance/);
    await settledScreenshot(driver, 'budgets-variance');
    await openTab(driver, 'Overview', { within: '[data-testid="budgets-tab"]' });
    await waitForText(driver, 'Budget vs Actual');
    await waitFor(driver, () => driver.executeScript("return document.querySelectorAll('[data-testid=\"budgets-tab\"] svg rect, [data-testid=\"budgets-tab\"] svg path').length > 4;"), undefined, 'the charts');
    await driver.executeScript("document.querySelector('[data-testid=\"budgets-tab\"] [role=\"tablist\"]').scrollIntoView();");
    await settledScreenshot(driver, 'budgets-overview');
  });

  it('bulk-approves three expenses of which one fails and says so', async () => {
    const { driver } = app;
    const created = [];
    for (const [description, amount] of [['Chalk', 10], ['Paper', 20], ['Ink', 30]])
      created.push((await call(driver, 'finance_create_expense_cmd', { data: { orgId, category: 'Office Supplies', description, amount, date: `${day(now)}T00:00:00.000Z`, status: 'pending' } })).data);
    await call(driver, 'write_collection', { collection: 'payroll_records', docs: [{ _id: 'pr-1', orgId, gross: 1200, employeeName: 'Ann Ash' }] });
    await openTab(driver, 'Dashboard');
    await openTab(driver, 'Expenses');
    await waitFor(driver, async () => (await rowTexts(driver, 'expense-row')).some((r) => r.includes('Ink')), undefined, 'the new expenses');
    const mirror = (await rowTexts(driver, 'expense-row')).find((r) => r.includes('From payroll'));
    assert.ok(mirror && mirror.includes('$1,200.00'), 'the payroll mirror is marked');

    for (const d of ['Chalk', 'Paper', 'Ink']) await driver.executeScript(`document.querySelector('[aria-label="Select ${d}"]').click();`);
    await waitForText(driver, '3 selected');
    await call(driver, 'finance_delete_expense_cmd', { expenseId: created[2]._id }); // gone before the approval
    await click(driver, 'Approve All');
    await waitForText(driver, '2 of 3 approved: Expense not found');
    const statuses = Object.fromEntries((await call(driver, 'finance_get_expenses_by_org_cmd', { orgId: null, range: {} })).data.map((e) => [e.description, e.status]));
    assert.equal(statuses.Chalk, 'approved');
    assert.equal(statuses.Paper, 'approved');
    assert.equal(statuses.Ink, undefined);
    await settledScreenshot(driver, 'expenses-bulk');
  });

  it('shows the dashboard for a custom range and exports the report CSV', async () => {
    const { driver } = app;
    // What is still to be settled on payments: the payable (the pending expenses have their own card).
    const pending = await call(driver, 'finance_create_payment_cmd', { data: { amount: 75, method: 'check', status: 'pending' } });
    assert.equal(pending.success, true, JSON.stringify(pending));
    await openTab(driver, 'Dashboard');
    await waitForText(driver, 'Financial Health Score');
    await click(driver, 'Custom Range');
    await waitForText(driver, 'Select Custom Date Range');
    await setField(driver, 'customStart', day(now));
    await setField(driver, 'customEnd', day(monthStart));
    await waitForText(driver, 'End date must be after start date');
    await setField(driver, 'customStart', day(monthStart));
    await setField(driver, 'customEnd', day(monthEnd));
    await clickInDialog(driver, 'Apply Range');
    await noOverlay(driver);
    const fmt = (d) => d.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
    await waitForText(driver, `${fmt(monthStart)} - ${fmt(monthEnd)}`);
    // 300 + 950 pending, 10 + 20 approved, and the payroll mirror's 1,200.
    await waitForFigure(driver, 'Total Expenses', '$2,480.00');
    await waitForFigure(driver, 'Accounts Payable', '$75.00');
    assert.equal(await figure(driver, 'Pending Expenses'), '2');
    assert.ok((await bodyText(driver)).includes('Custom Range'));
    await settledScreenshot(driver, 'finance-dashboard-custom');
    await driver.executeScript("[...document.querySelectorAll('h6')].find((h) => h.textContent === 'Revenue vs Expenses Trend').scrollIntoView();");
    await settledScreenshot(driver, 'finance-dashboard-charts');

    await openTab(driver, 'Reports');
    await waitForText(driver, 'Financial Reports');
    await click(driver, 'CSV');
    const name = `financial-report-${day(new Date())}.csv`;
    await waitForText(driver, `Exported ${name} (0 invoices, 5 expenses)`);
    const file = join(app.downloadDir, name);
    await waitFor(driver, async () => existsSync(file) && readFileSync(file, 'utf8').includes('Expenses'), undefined, 'the downloaded report');
    const lines = readFileSync(file, 'utf8').split('\n');
    assert.deepEqual(lines.slice(0, 4), ['Financial Report Summary', 'Date Range: all', '', 'Metric,Value']);
    assert.ok(lines.includes('Total Expenses,2480'), lines.join('\n'));
    await settledScreenshot(driver, 'finance-reports');
  });

  it('reports the cashier transactions: a sale and a refund summed and listed', async () => {
    const { driver } = app;
    await call(driver, 'finance_create_cashier_transaction_cmd', { data: { type: 'sale', amount: 120, paymentType: 'Cash', accountCategory: 'Fees', reference: 'R-100' } });
    await call(driver, 'finance_create_cashier_transaction_cmd', { data: { type: 'refund', amount: 20, paymentType: 'Card', accountCategory: 'Fees', description: 'Returned book' } });
    const userId = (await call(driver, 'auth_get_current_user')).user.id;
    await openTab(driver, 'Dashboard');
    await openTab(driver, 'Reports');
    await waitForText(driver, 'Financial Reports');
    await choose(driver, 'Report Type', 'Cashier transactions');
    await waitForText(driver, 'All cashier transactions');
    await waitForFigure(driver, 'Net collected', '$100.00');
    assert.equal(await figure(driver, 'Transactions'), '2');
    assert.equal(await figure(driver, 'Cashiers active'), '1');
    assert.equal(await figure(driver, 'Refunds'), '$20.00');
    assert.equal(await figure(driver, 'Total Revenue'), null, 'the summary cards give way to the cashier report');
    const rows = await rowTexts(driver, 'cashier-report-row');
    assert.equal(rows.length, 2);
    const sale = rows.find((r) => r.includes('Sale'));
    const refund = rows.find((r) => r.includes('Refund'));
    for (const part of ['Cash', 'Fees', userId.slice(-8), 'R-100', '$120.00']) assert.ok(sale?.includes(part), `${part} in ${sale}`);
    for (const part of ['Card', 'Fees', 'Returned book', '$20.00']) assert.ok(refund?.includes(part), `${part} in ${refund}`);
    const byType = await driver.executeScript("return document.querySelector('[data-testid=\"cashier-payment-types\"]').innerText;");
    assert.match(byType, /Cash\s+\$120\.00\s+Card\s+-\$20\.00/);  // a type of refunds only is money out
    const body = await bodyText(driver);
    assert.ok(!body.includes('Showing first 100') && !body.includes('No cashier transactions in this period'), 'no caption for two rows');
    await settledScreenshot(driver, 'finance-reports-cashier');
    await driver.executeScript("[...document.querySelectorAll('h6')].find((h) => h.textContent === 'All cashier transactions').scrollIntoView();");
    await settledScreenshot(driver, 'finance-reports-cashier-table');
  });
});
