// The cashier register in the real window: a school fee taken in a second currency for a
// student with an open fee invoice (the balance preview, the receipt with its term block and
// its currency, the invoice paid, the mirrored payment, the journal entry, the day's summary),
// a member who holds only the cashier's right using the till and no other finance page, and a
// uniform payment paying the uniform invoiced as misc.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { clickInDialog, figure, openMode, rowTexts, waitForFigure } from './support/finance.mjs';
import {
  addStudents,
  bodyText,
  call,
  click,
  dateInk,
  NO_INK,
  open,
  openTab,
  OWNER,
  registerOwnerByCommand,
  settledScreenshot,
  signInNewMember,
  type,
  waitForPath,
  waitForStatCards,
} from './support/ui.mjs';

const TILL = { email: 'till@hill.test', password: 'till-pass-1' };
const receiptText = (driver) =>
  driver.executeScript('const r = document.querySelector(\'[data-testid="receipt-view"]\'); return r ? r.innerText : null;');
const previewText = (driver) =>
  driver.executeScript('const p = document.querySelector(\'[data-testid="balance-preview"]\'); return p ? p.innerText : null;');

describe('cashier register', { timeout: 300_000 }, () => {
  let app;
  let student;
  let invoiceId;

  before(async () => {
    app = await startApp();
    const { driver } = app;
    await waitForPath(driver, '/sign-in');
    await registerOwnerByCommand(driver);
    // The till takes rand; the books report in dollars; the school keeps its fees in dollars.
    await call(driver, 'currencies_update_exchange_rates_cmd', { rates: { ZAR: 20 } });
    await call(driver, 'finance_update_finance_settings_cmd', {
      orgId: null,
      settings: { defaultCurrency: 'ZAR', reportingCurrency: 'USD' },
    });
    const klass = await call(driver, 'school_create_class_cmd', {
      input: { name: 'Grade 1 Blue', educationLevel: 'primary', feesPerTerm: 400 },
    });
    student = (
      await call(driver, 'school_create_student_cmd', { input: { firstName: 'Tendai', lastName: 'Moyo', classId: klass.data._id } })
    ).data;
    const invoice = await call(driver, 'fees_create_invoice_cmd', {
      input: { studentId: student._id, feeType: 'tuition', amount: 120, description: 'Term tuition', dueDate: '2026-01-31' },
    });
    assert.equal(invoice.success, true, JSON.stringify(invoice));
    invoiceId = invoice.data._id;
    await open(driver, '/cashier/');
    await waitForText(driver, 'Hello, Ada');
  });

  after(async () => {
    await app?.stop();
  });

  it('takes a school fee in rand and prints its receipt with the term in dollars', async () => {
    const { driver } = app;
    await waitForText(driver, 'No payments yet');
    await click(driver, 'Create transaction');
    await waitForText(driver, 'New payment');
    await driver.findElement(By.css('[role="dialog"] button[value="school"]')).click();
    await waitForText(driver, 'Link to student');
    const picker = await driver.findElement(By.css('input[placeholder="Search name or student number…"]'));
    await picker.sendKeys('Tendai');
    await waitFor(driver, () => driver.executeScript('return !!document.querySelector(\'[role="option"]\');'), undefined, 'the students');
    const option = await driver.findElement(By.css('[role="option"]'));
    assert.match(await option.getText(), new RegExp(`Tendai Moyo\\s*${student.studentNumber} · Grade 1 Blue · Primary`));
    await option.click();
    await driver.findElement(By.css('[data-payment-type="tuition-fees"]')).click();
    await type(driver, 'amount', '2400');
    // 2,400 rand at 20 to the dollar pays the 120 dollars owed.
    await waitFor(driver, async () => /100% paid/.test((await previewText(driver)) ?? ''), undefined, 'the balance preview');
    assert.match(await previewText(driver), /Fully paid/);
    await waitForText(driver, 'You are recording');
    await waitForText(driver, 'R2,400.00 · Tuition Fees · sale');  // the amount in the till's currency, grouped
    await settledScreenshot(driver, 'cashier-new-school-fee');
    await clickInDialog(driver, 'Record school fee');
    await waitForText(driver, 'Payment recorded successfully');

    await waitFor(driver, async () => (await receiptText(driver)) !== null, undefined, 'the receipt');
    const receipt = await receiptText(driver);
    assert.match(receipt, /Total\s+ZAR\s2,400\.00/);
    assert.match(receipt, /Term fee statement — Term \d/);
    assert.match(receipt, /Tendai Moyo · Grade 1 Blue/);
    assert.match(receipt, /Paid this term\s+\$120\.00 \/ \$120\.00/);
    assert.match(receipt, /Balance\s+\$0\.00/);
    await settledScreenshot(driver, 'cashier-receipt');
    await driver.findElement(By.css('button[aria-label="Close receipt"]')).click();

    const [tx] = (await call(driver, 'finance_get_cashier_transactions_cmd', { orgId: null })).data;
    assert.equal(tx.currency, 'ZAR');
    assert.equal(tx.exchangeRateToUsd, 0.05);
    assert.equal(tx.termFeesPaid, 120);
    assert.equal(tx.cashierName, 'Ada Lovelace');
    const [invoice] = (await call(driver, 'fees_get_invoices_cmd', { filters: { studentId: student._id } })).data;
    assert.equal(invoice._id, invoiceId);
    assert.equal(invoice.status, 'paid');
    assert.equal(invoice.paidAmount, 120);
    const payments = (await call(driver, 'finance_get_payments_by_org_cmd', { orgId: null })).data;
    assert.deepEqual(payments.map((p) => p.sourceRef), [`cashier:${tx._id}`]);
    const journal = (await call(driver, 'accounting_get_journal_entries_cmd', { orgId: null, limit: 10 })).data;
    assert.deepEqual(journal.map((e) => e.sourceRef), [`cashier:sale:${tx._id}`]);
    const day = (await call(driver, 'finance_get_daily_cash_summary_cmd', {})).data;
    assert.equal(day.sales, 120);  // in the reporting currency
    assert.equal(day.closingBalance, 120);
    assert.deepEqual(day.transactions.map((t) => t._id), [tx._id]);

    // The figures add in dollars; the row shows the rand converted.
    await waitForFigure(driver, 'Money in', '$120.00');
    assert.equal(await figure(driver, 'Net collected'), '$120.00');
    assert.match(await bodyText(driver), /\+\$120\.00/);
    await driver.executeScript('document.querySelector(`[data-row-id="${arguments[0]}"]`).click();', tx._id);
    await waitForText(driver, 'Payment details');
    assert.match(await bodyText(driver), /Paid this term\s+\$120\.00/);
    await settledScreenshot(driver, 'cashier-register');
  });

  it('lets a member with only the cashier right use the till and no other finance page', async () => {
    const { driver } = app;
    const tillId = await signInNewMember(driver, TILL, ['cashier']);

    await open(driver, '/cashier/');
    await waitForText(driver, 'Hello, till');
    await click(driver, 'Create transaction');
    await driver.findElement(By.css('[data-payment-type="general-sale"]')).click();
    await type(driver, 'amount', '15');
    await clickInDialog(driver, 'Record payment');
    await waitForText(driver, 'Payment recorded successfully');
    await waitFor(driver, async () => (await receiptText(driver)) !== null, undefined, 'the receipt');
    assert.match(await receiptText(driver), /ZAR\s15\.00/);
    await driver.findElement(By.css('button[aria-label="Close receipt"]')).click();
    const listed = (await call(driver, 'finance_get_cashier_transactions_cmd', { orgId: null })).data;
    assert.equal(listed.length, 2);
    await settledScreenshot(driver, 'cashier-member-till');

    // The fee management page and its commands stay closed to the till.
    await open(driver, '/fees/');
    await waitForText(driver, 'Not allowed');
    const fees = await call(driver, 'fees_get_invoices_cmd', { filters: null });
    assert.equal(fees.success, false);
    assert.match(fees.error, /^Access denied/);
    await settledScreenshot(driver, 'cashier-member-fees-refused');

    // The cashier's sale is in the audit trail under the member's own id.
    await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
    const logs = (await call(driver, 'audit_get_audit_logs_by_actor_cmd', { actorId: tillId, limit: 10 })).data;
    assert.deepEqual(logs.map((l) => l.action), ['cashier.create']);
  });
  it('shows the school fee taken at the till in the Schools view of the finance page', async () => {
    const { driver } = app;
    await open(driver, '/finance/');
    await openMode(driver, 'Schools');
    await waitForText(driver, 'School finance overview');
    await waitForFigure(driver, 'Total collected · Current term', '$120.00');
    assert.equal(await figure(driver, 'Tuition fees'), '$120.00');
    // The header says the same of the term, in place of the operations figures.
    await waitForStatCards(driver, { 'Fees received (term)': '$120.00', Tuition: '$120.00', Transport: '$0.00', Outstanding: '$0.00' });
    assert.equal(await driver.executeScript('return document.querySelectorAll("[data-stat-card]").length;'), 4);
    await settledScreenshot(driver, 'cashier-schools-dashboard');

    await openTab(driver, 'Collections');
    await waitForText(driver, 'Fee collections ledger');
    await waitFor(driver, async () => (await rowTexts(driver, 'collection-row')).length === 1, undefined, 'the collection');
    const [row] = await rowTexts(driver, 'collection-row');
    for (const shown of ['Tendai Moyo', 'Tuition Fees', '$120.00']) assert.ok(row.includes(shown), `${shown} in ${row}`);

    // The term's fee is its invoice of 120, paid at the till: nothing is outstanding, as the receipt said.
    await openTab(driver, 'Outstanding');
    await waitForText(driver, 'Outstanding term fees');
    await waitForText(driver, 'All term fees collected');
    assert.equal((await rowTexts(driver, 'outstanding-row')).length, 0);
    await waitForFigure(driver, 'Collected this term', '$120.00');
    await settledScreenshot(driver, 'cashier-schools-outstanding');
  });

  it('adds the rand taken at the till in dollars on every page, with the rand beside it', async () => {
    const { driver } = app;
    const payments = (await call(driver, 'finance_get_payments_by_org_cmd', { orgId: null })).data;
    const fee = payments.find((p) => p.originalAmount === 2400);
    assert.deepEqual([fee.amount, fee.currency, fee.originalCurrency], [120, 'USD', 'ZAR']);
    // The fee of R2,400 and the member's sale of R15, at 20 rand to the dollar.
    await open(driver, '/finance/');
    await openTab(driver, 'Payments');
    await waitForFigure(driver, 'Total Paid', '$120.75');
    assert.equal(await figure(driver, 'This Month'), '$120.75');
    await waitForStatCards(driver, { 'Revenue (MTD)': '$120.75' });
    const rows = await rowTexts(driver, 'payment-row');
    assert.ok(rows.some((r) => /\$120\.00\s+ZAR\s2,400\.00/.test(r)), rows.join(' | '));
    await settledScreenshot(driver, 'cashier-rand-in-payments');
    await driver.executeScript('document.querySelector(\'[data-testid="payment-row"]\').scrollIntoView({ block: "center" });');
    await settledScreenshot(driver, 'cashier-rand-payment-rows');
    await open(driver, '/cashier/');
    await waitForFigure(driver, 'Money in', '$120.75');
    assert.match(await bodyText(driver), /\+\$120\.00\s+ZAR\s2,400\.00/);
    await settledScreenshot(driver, 'cashier-rand-in-register');
  });

  it('books card and cheque takings to the bank as their categories say: only cash is cash on hand', async () => {
    const { driver } = app;
    const balances = async () => {
      const rows = (await call(driver, 'accounting_get_trial_balance_cmd', {})).data;
      return Object.fromEntries(['1000', '1010'].map((code) => [code, rows.find((r) => r.code === code)?.balance ?? 0]));
    };
    const before = await balances();
    await open(driver, '/finance/');
    await openTab(driver, 'Settings');
    await waitForText(driver, 'Where money is received');
    for (const name of ['Card', 'Cheque']) {
      await type(driver, 'newCategory', name);
      await click(driver, 'Add', { selector: '[data-settings-section="cashier"] button' });
      await waitForText(driver, name.toLowerCase());
    }
    const methods = () =>
      driver.executeScript('return [...document.querySelectorAll(\'input[name^="method-"]\')].map((i) => i.value);');
    assert.deepEqual(await methods(), ['cash', 'bank_transfer', 'cash', 'card', 'check']);
    await driver.executeScript('document.querySelector(\'[data-settings-section="cashier"]\').scrollIntoView({ block: "center" });');
    await settledScreenshot(driver, 'cashier-category-methods');
    await click(driver, 'Save', { selector: '[data-settings-section="cashier"] button' });
    await waitForText(driver, 'Cashier settings saved');
    const stored = (await call(driver, 'finance_get_finance_settings_cmd', { orgId: null })).data;
    assert.deepEqual(stored.accountCategories.slice(3).map((c) => [c.name, c.method]), [['Card', 'card'], ['Cheque', 'check']]);

    await open(driver, '/cashier/');
    await waitForText(driver, 'Hello, Ada');
    for (const [tab, amount, reference, printed] of [['Card', '350', 'VISA-4411', 'Card'], ['Cheque', '100', 'CHQ-000517', 'Cheque']]) {
      await click(driver, 'Create transaction');
      await waitForText(driver, 'New payment');
      await openTab(driver, tab);
      await driver.findElement(By.css('[data-payment-type="general-sale"]')).click();
      await type(driver, 'amount', amount);
      await driver.findElement(By.css('input[placeholder="Receipt #, invoice…"]')).sendKeys(reference);
      await clickInDialog(driver, 'Record payment');
      await waitFor(driver, async () => (await receiptText(driver)) !== null, undefined, 'the receipt');
      const receipt = await receiptText(driver);
      assert.match(receipt, new RegExp(`Payment: ${printed}`));
      assert.doesNotMatch(receipt, /Payment: Cash/);
      await settledScreenshot(driver, `cashier-${tab.toLowerCase()}-receipt`);
      await driver.findElement(By.css('button[aria-label="Close receipt"]')).click();
      await waitFor(driver, async () => (await receiptText(driver)) === null, undefined, 'the receipt closed');
    }
    const payments = (await call(driver, 'finance_get_payments_by_org_cmd', { orgId: null })).data;
    const method = (ref) => payments.find((p) => p.reference === ref)?.method;
    assert.deepEqual([method('VISA-4411'), method('CHQ-000517')], ['credit_card', 'check']);
    // R350 and R100 at 20 to the dollar went into the bank; cash on hand did not move.
    const after = await balances();
    assert.equal(after['1000'], before['1000']);
    assert.equal(Math.round((after['1010'] - before['1010']) * 100) / 100, 22.5);
  });

  it('shows the newest part of a long till with the figures over all of it, and a bank payment its own receipt', async () => {
    const { driver } = app;
    const owner = await call(driver, 'auth_get_current_user');
    const orgId = owner.sessionUser.publicMetadata.companyId;
    const day = (i) => new Date(Date.UTC(2025, 0, 1) + i * 3_600_000).toISOString();
    const docs = Array.from({ length: 600 }, (_, i) => ({
      _id: `till-${String(i).padStart(4, '0')}`,
      orgId,
      type: 'sale',
      amount: 1,
      currency: 'USD',
      exchangeRateToUsd: 1,
      description: i === 7 ? 'Needle and thread' : `Counter sale ${i}`,
      accountCategoryId: 'cash',
      accountCategory: 'Cash',
      paymentTypeId: 'general-sale',
      paymentType: 'General Sale',
      cashierName: 'Ada Lovelace',
      createdAt: day(i),
    }));
    await call(driver, 'write_collection', { collection: 'cashier_transactions', docs });
    await open(driver, '/cashier/');
    await waitForText(driver, 'Showing the newest 500 of 600 \u2014 narrow by date, type or search');
    await waitForText(driver, '600 payments in view');
    await waitForFigure(driver, 'Money in', '$600.00');  // over every transaction, not the part shown
    assert.equal(await figure(driver, 'Transactions'), '600');
    await settledScreenshot(driver, 'cashier-long-till');
    // The columns as the register names them: the account category (Cash, Bank) and the payment type (the fee).
    const head = await driver.executeScript('return [...document.querySelectorAll("thead th")].map((c) => c.innerText.trim());');
    assert.deepEqual(head, ['When', 'Type', 'Category', 'Payment', 'Details', 'Amount']);
    const cells = await driver.executeScript('return [...document.querySelector("[data-row-id]").querySelectorAll("td")].map((c) => c.innerText.trim());');
    assert.deepEqual(cells.slice(1, 4), ['Sale', 'Cash', 'General Sale']);
    // A row of another year shows its year.
    assert.match(cells[0], new Date().getFullYear() === 2025 ? /^Jan \d+, \d\d:\d\d [AP]M$/ : /^Jan \d+, 2025, \d\d:\d\d [AP]M$/);

    // The oldest ones are reached by searching: the search is asked of the native side.
    await driver.findElement(By.css('input[placeholder="Search reference, type, description…"]')).sendKeys('needle');
    await waitForText(driver, '1 payment in view');
    assert.ok(!(await bodyText(driver)).includes('Showing the newest'));
    assert.equal(await driver.executeScript('return document.querySelectorAll("[data-row-id]").length;'), 1);
    await waitForFigure(driver, 'Money in', '$1.00');

    // Money taken into the bank is a bank transfer on the receipt, its reprint and the details, and in the bank's account.
    await click(driver, 'Create transaction');
    await waitForText(driver, 'New payment');
    await openTab(driver, 'Bank');
    await driver.findElement(By.css('[data-payment-type="general-sale"]')).click();
    await type(driver, 'amount', '40');
    await driver.findElement(By.css('input[placeholder="Receipt #, invoice…"]')).sendKeys('BT-7');
    await clickInDialog(driver, 'Record payment');
    await waitFor(driver, async () => (await receiptText(driver)) !== null, undefined, 'the receipt');
    const receipt = await receiptText(driver);
    assert.match(receipt, /Payment: Bank transfer/);
    assert.doesNotMatch(receipt, /Payment: (card|Card|cash|Cash)/);
    await settledScreenshot(driver, 'cashier-bank-receipt');
    await driver.findElement(By.css('button[aria-label="Close receipt"]')).click();
    const [banked] = (await call(driver, 'finance_get_cashier_transactions_cmd', { orgId: null, search: 'BT-7', limit: 5 })).data.rows;
    assert.equal(banked.accountCategoryId, 'bank');
    assert.equal(banked.paymentMethod, 'bank_transfer');
    const payments = (await call(driver, 'finance_get_payments_by_org_cmd', { orgId: null })).data;
    assert.equal(payments.find((p) => p.sourceRef === `cashier:${banked._id}`)?.method, 'bank_transfer');
    const entry = (await call(driver, 'accounting_get_journal_entries_cmd', { orgId: null, limit: 100 })).data.find(
      (e) => e.sourceRef === `cashier:deposit:${banked._id}` || e.sourceRef === `cashier:sale:${banked._id}`,
    );
    assert.equal(entry?.lines[0].accountCode, '1010');

    const search = driver.findElement(By.css('input[placeholder="Search reference, type, description…"]'));
    await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE, 'BT-7');
    await waitFor(driver, () => driver.executeScript(`return !!document.querySelector('[data-row-id="${banked._id}"]');`), undefined, 'the bank row');
    await waitFor(driver, async () => (await receiptText(driver)) === null, undefined, 'the receipt closed');
    await driver.executeScript('document.querySelector(`[data-row-id="${arguments[0]}"]`).click();', banked._id);
    await waitFor(driver, () => driver.executeScript('const d = document.querySelector(\'[data-testid="cashier-drawer"]\'); return !!d && d.innerText.includes("Bank transfer");'), undefined, 'the method in the details');
    assert.ok(!(await driver.executeScript('return document.querySelector(\'[data-testid="cashier-drawer"]\').innerText;')).includes('bank_transfer'));
    await click(driver, 'View receipt');
    await waitFor(driver, async () => /Payment: Bank transfer/.test((await receiptText(driver)) ?? ''), undefined, 'the reprint');
    await settledScreenshot(driver, 'cashier-bank-reprint');
    await driver.findElement(By.css('button[aria-label="Close receipt"]')).click();
  });

  it('shows the first matches of a school of many students in the picker, and the one typed in full', async () => {
    const { driver } = app;
    await addStudents(driver, 120, (i) => ({
      _id: `picker-${String(i).padStart(3, '0')}`,
      studentNumber: `ST26${2000 + i}B`,
      firstName: `Pupil${i}`,
      lastName: 'Many',
    }));
    await open(driver, '/cashier/');
    await waitForText(driver, 'Hello, Ada');
    await click(driver, 'Create transaction');
    await waitForText(driver, 'New payment');
    await driver.findElement(By.css('[role="dialog"] button[value="school"]')).click();
    await waitForText(driver, 'Link to student');
    const picker = await driver.findElement(By.css('input[placeholder="Search name or student number…"]'));
    const options = () => driver.executeScript('return [...document.querySelectorAll(\'[role="option"]\')].map((o) => o.innerText);');
    await picker.sendKeys('ST');
    await waitFor(driver, async () => (await options()).length > 0, undefined, 'the first matches');
    assert.equal((await options()).length, 50);
    await settledScreenshot(driver, 'cashier-student-picker');
    await picker.sendKeys('262077B');
    await waitFor(driver, async () => (await options()).length === 1, undefined, 'the one student');
    assert.match((await options())[0], /Pupil77 Many\s*ST262077B/);
    await driver.findElement(By.css('button[aria-label="Close"]')).click();
  });

  it('leaves the empty From and To boxes empty while the figures cover every day', async () => {
    const { driver } = app;
    await open(driver, '/cashier/');
    await waitFor(driver, async () => (await dateInk(driver, 'from')) !== null, undefined, 'the period boxes');
    assert.deepEqual([await dateInk(driver, 'from'), await dateInk(driver, 'to')], [NO_INK, NO_INK]);
    await settledScreenshot(driver, 'cashier-empty-period');
    await click(driver, 'Today', { selector: '.MuiChip-root' });
    await waitFor(
      driver,
      async () => (await dateInk(driver, 'from')) !== NO_INK && (await dateInk(driver, 'to')) !== NO_INK,
      undefined,
      'the day drawn in both boxes',
    );
  });

  it('pays the uniform, invoiced as misc, with a uniform payment: the preview, the receipt and the debtors agree', async () => {
    const { driver } = app;
    const uniform = await call(driver, 'fees_create_invoice_cmd', {
      input: { studentId: student._id, feeType: 'misc', amount: 45, description: 'School uniform', dueDate: '2026-02-15' },
    });
    assert.equal(uniform.success, true, JSON.stringify(uniform));
    const owed = async () => {
      const rows = (await call(driver, 'school_get_students_with_balances_cmd', { filters: {} })).data;
      return rows.find((r) => r._id === student._id).feeBalance.remainingBalance;
    };
    assert.equal(await owed(), 45);
    await open(driver, '/cashier/');
    await waitForText(driver, 'Hello, Ada');
    await click(driver, 'Create transaction');
    await waitForText(driver, 'New payment');
    await driver.findElement(By.css('[role="dialog"] button[value="school"]')).click();
    await driver.findElement(By.css('input[placeholder="Search name or student number…"]')).sendKeys('Tendai');
    await waitFor(driver, () => driver.executeScript('return !!document.querySelector(\'[role="option"]\');'), undefined, 'the students');
    await driver.findElement(By.css('[role="option"]')).click();
    await driver.findElement(By.css('[data-payment-type="uniform-fee"]')).click();
    await type(driver, 'amount', '900');  // R900 at 20 to the dollar: the $45 of the uniform
    await waitFor(driver, async () => /100% paid/.test((await previewText(driver)) ?? ''), undefined, 'the preview counting the uniform');
    await settledScreenshot(driver, 'cashier-uniform-preview');
    await clickInDialog(driver, 'Record school fee');
    await waitForText(driver, 'Payment recorded successfully');
    await waitFor(driver, async () => (await receiptText(driver)) !== null, undefined, 'the receipt');
    const receipt = await receiptText(driver);
    assert.match(receipt, /Paid this term\s+\$165\.00 \/ \$165\.00/);
    assert.match(receipt, /Balance\s+\$0\.00/);
    await settledScreenshot(driver, 'cashier-uniform-receipt');
    await driver.findElement(By.css('button[aria-label="Close receipt"]')).click();
    const invoices = (await call(driver, 'fees_get_invoices_cmd', { filters: { studentId: student._id } })).data;
    const byType = Object.fromEntries(invoices.map((i) => [i.feeType, [i.status, i.paidAmount]]));
    assert.deepEqual(byType, { tuition: ['paid', 120], misc: ['paid', 45] });
    assert.equal(await owed(), 0);
  });
});
