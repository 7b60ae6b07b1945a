// Payroll in the real window: a record calculated and saved on the finance payroll tab, seen
// in the ledger and on the payroll page; leave requested by a staff member and approved by the
// owner on the HR page; the employees CSV downloaded.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { clickInDialog, openMode } from './support/finance.mjs';
import {
  bodyText,
  call,
  choose,
  click,
  downloaded,
  open,
  openTab,
  OWNER,
  registerOwnerByCommand,
  setField,
  settledScreenshot,
  signInNewMember,
  type,
  waitForPath,
} from './support/ui.mjs';

const STAFF = { email: 'tendai@hill.test', password: 'staff-pass-1' };

describe('payroll, leave and the staff list', { timeout: 300_000 }, () => {
  let app;
  let ownerName = '';

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
  });

  after(async () => {
    await app?.stop();
  });

  it('calculates a record on the finance payroll tab, saves it and finds it in the ledger', async () => {
    const { driver } = app;
    const staff = (await call(driver, 'payroll_get_org_members_for_hr_cmd')).data;
    const owner = staff.find((m) => m.email === OWNER.email);
    assert.ok(owner, JSON.stringify(staff));
    ownerName = owner.name;

    await open(driver, '/finance/');
    await waitForText(driver, 'Run the business');
    await openTab(driver, 'Payroll');
    await waitForText(driver, 'Payroll Management');
    await waitForText(driver, 'No payroll records found');
    await click(driver, 'New Payroll Record');
    await waitForText(driver, 'Create Payroll Record');
    await clickInDialog(driver, 'Create Record');
    await waitForText(driver, 'Please fill in all required fields');

    await choose(driver, 'employeeId', owner.name);
    await type(driver, 'payPeriod', '2026-06');
    await type(driver, 'gross', '1000');
    await waitForText(driver, 'Employer cost $1,031.50 incl. NSSA employer');
    const shown = await driver.executeScript(
      `const v = (n) => document.querySelector('input[name="' + n + '"]').value;
       return [v('tax'), v('insurance'), document.querySelector('[data-testid="payroll-calculated-net"]').innerText];`,
    );
    assert.deepEqual(shown, ['211.15', '31.5', '$757.35']);
    await settledScreenshot(driver, 'finance-payroll-calculator');
    await clickInDialog(driver, 'Create Record');
    await waitForText(driver, 'Payroll record created successfully');

    const [record] = (await call(driver, 'payroll_get_records_for_current_org_cmd', { limit: null })).data;
    assert.equal(record.zwPaye, 205);
    assert.equal(record.net, 757.35);
    assert.equal(record.employerCost, 1031.5);
    assert.equal(record.employeeName, owner.name);
    await waitFor(driver, async () => (await bodyText(driver)).includes('1 record'), undefined, 'the record count');
    const row = await driver.executeScript(`return document.querySelector('[data-payroll-row="${record._id}"]').innerText;`);
    assert.match(row, new RegExp(`${ownerName}[\\s\\S]*2026-06[\\s\\S]*\\$1,000\\.00[\\s\\S]*\\$242\\.65[\\s\\S]*\\$757\\.35`));
    await settledScreenshot(driver, 'finance-payroll-tab');

    const journal = (await call(driver, 'accounting_get_journal_entries_cmd', { orgId: null, limit: 100 })).data;
    assert.deepEqual(journal.map((e) => e.sourceRef), [`payroll:accrued:${record._id}`]);
    const expenses = (await call(driver, 'finance_get_expenses_by_org_cmd', { orgId: null, range: null })).data;
    assert.deepEqual(expenses.map((e) => [e.category, e.status, e.amount]), [['Payroll', 'approved', 1000]]);

    // The ledger views load with the page: open it again to read the new entry.
    await open(driver, '/finance/');
    await waitForText(driver, 'Run the business');
    await openMode(driver, 'General ledger');
    await openTab(driver, 'Journal');
    await waitForText(driver, `Payroll \u2014 ${ownerName}`);
    await waitForText(driver, '1,031.50');
    await settledScreenshot(driver, 'finance-payroll-ledger');
  });

  it('shows the stored figures on the payroll page', async () => {
    const { driver } = app;
    await open(driver, '/payroll/');
    await waitForText(driver, 'Process pay runs, track deductions, and review payroll by period.');
    await waitForText(driver, 'Deductions breakdown');
    await openTab(driver, 'Records');
    await waitForText(driver, ownerName);
    const text = await bodyText(driver);
    assert.match(text, /Records \(1\)/);
    assert.match(text, /\$757\.35/);
    await settledScreenshot(driver, 'payroll-page');
  });

  it('shows in the payroll page dialog the figures that Create stores', async () => {
    const { driver } = app;
    await click(driver, 'New record');
    await waitForText(driver, 'New payroll record');
    await choose(driver, 'employeeId', ownerName);
    await type(driver, 'payPeriod', '2026-12');
    // Typed deductions give way to the statutory ones once there is a gross.
    await type(driver, 'tax', '120');
    await type(driver, 'insurance', '30');
    await type(driver, 'retirement', '54');
    const dialogNet = () => driver.executeScript('return document.querySelector(\'[data-testid="payroll-dialog-net"]\').innerText;');
    await type(driver, 'gross', '1200');
    await waitFor(driver, async () => (await dialogNet()) === 'Deductions: $304.45 \u00b7 Net pay: $895.55', undefined, 'the statutory net');
    const fields = await driver.executeScript(
      "return ['tax', 'insurance', 'retirement', 'other'].map((k) => { const i = document.querySelector('input[name=\"' + k + '\"]'); return i.value + (i.disabled ? ' (fixed)' : ''); });",
    );
    assert.deepEqual(fields, ['272.95 (fixed)', '31.5 (fixed)', '0 (fixed)', '0 (fixed)']);
    await settledScreenshot(driver, 'payroll-page-dialog-statutory');
    await clickInDialog(driver, 'Create');
    await waitForText(driver, 'Payroll record created');
    const stored = (await call(driver, 'payroll_get_records_for_current_org_cmd', { limit: 500 })).data.find((r) => r.payPeriod === '2026-12');
    const d = stored.deductions;
    assert.deepEqual([stored.net, Math.round((d.tax + d.insurance + d.retirement + d.other) * 100) / 100], [895.55, 304.45]);
    // The record's expense is described by the employee's name, not the account id.
    const expenses = (await call(driver, 'finance_get_expenses_by_org_cmd', { orgId: null, range: {} })).data;
    assert.ok(expenses.some((e) => e.description === `Salary \u2014 ${ownerName} \u2014 2026-12`), JSON.stringify(expenses.map((e) => e.description)));
    await waitFor(driver, async () => (await bodyText(driver)).includes('$895.55'), undefined, 'the stored net in the records');
  });

  it('takes a leave request from a staff member and its approval from the owner', async () => {
    const { driver } = app;
    // The staff member opens the HR page with the staff key alone.
    await signInNewMember(driver, { ...STAFF, firstName: 'Tendai', lastName: 'Moyo' }, ['staff']);
    const staff = (await call(driver, 'payroll_get_org_members_for_hr_cmd')).data;
    const me = staff.find((m) => m.email === STAFF.email);
    assert.ok(me, JSON.stringify(staff));
    await open(driver, '/hr/');
    await waitForText(driver, 'HR & Payroll');
    await click(driver, 'Request leave');
    await waitForText(driver, 'New leave request');
    await choose(driver, 'employeeId', me.name);
    await choose(driver, 'leaveType', 'Sick');
    await setField(driver, 'startDate', '2026-01-05T09:00');
    await setField(driver, 'endDate', '2026-01-07T09:00');
    await clickInDialog(driver, 'Submit');
    await waitForText(driver, 'Leave request submitted');
    const [stored] = (await call(driver, 'payroll_get_leave_requests_for_current_org_cmd', { limit: null })).data;
    assert.deepEqual([stored.employeeId, stored.leaveType, stored.status, stored.days, stored.reason], [me.id, 'Sick', 'Pending', 3, 'Leave request']);

    await call(driver, 'auth_login', { identifier: OWNER.email, password: OWNER.password });
    await open(driver, '/hr/');
    await waitForText(driver, 'HR & Payroll');
    await openTab(driver, 'Leave');
    await waitFor(driver, async () => (await bodyText(driver)).includes(me.name), undefined, 'the request');
    await click(driver, 'Approve');
    await waitForText(driver, 'Leave approved');
    const decided = (await call(driver, 'payroll_get_leave_requests_for_current_org_cmd', { limit: null })).data;
    assert.deepEqual(decided.map((r) => r.status), ['Approved']);
    await settledScreenshot(driver, 'hr-leave-decided');
    const leaveRow = () => driver.executeScript('const r = document.querySelector("[data-leave-row]"); return r ? r.innerText : "";');
    await waitFor(driver, async () => /Approved/.test(await leaveRow()), undefined, 'the approved request');
    assert.match(await leaveRow(), /Sick[\s\S]*Jan 5, 2026 – Jan 7, 2026[\s\S]*3/);
    const buttons = await driver.executeScript(`return [...document.querySelectorAll('[data-leave-row] button')].map((b) => b.innerText);`);
    assert.deepEqual(buttons, ['Delete']);
    await settledScreenshot(driver, 'hr-leave-approved');
  });

  it('downloads the employees CSV from the staff page', async () => {
    const { driver } = app;
    await open(driver, '/staff/');
    await waitForText(driver, 'HR & Payroll');
    await openTab(driver, 'Employees');
    await waitForText(driver, 'tendai@hill.test');
    await settledScreenshot(driver, 'staff-employees');
    const saved = await downloaded(driver, () => click(driver, 'Export CSV'));
    assert.equal(saved, `employees-${new Date().toISOString().slice(0, 10)}.csv`);
    const file = join(app.downloadDir, saved);
    const lines = readFileSync(file, 'utf8').split('\n');
    assert.equal(lines[0], 'Name,Email,Role,Department');
    assert.ok(lines.some((l) => l.includes('tendai@hill.test')), lines.join('\n'));
    assert.ok(lines.some((l) => l.includes(OWNER.email)), lines.join('\n'));
  });
});
