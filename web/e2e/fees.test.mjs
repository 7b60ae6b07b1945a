// The fee management page in the real window: a fee type and a class term fee,
// a class billed from the catalogue, an invoice marked paid, a scholarship, and
// the debtors and the figures following each step.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  bodyText,
  call,
  choose,
  click,
  clickInRow,
  drawToEnd,
  open,
  openTab,
  OWNER,
  registerOwnerByCommand,
  rowTexts,
  settledScreenshot,
  signInNewMember,
  type,
  waitForPath,
  waitForRows,
} from './support/ui.mjs';

const figure = (driver, label) =>
  driver.executeScript('const f = document.querySelector(`[data-testid="figure-${arguments[0]}"]`); return f ? f.innerText : null;', label);

async function waitForFigure(driver, label, value) {
  await waitFor(driver, async () => (await figure(driver, label)) === value, undefined, `${label} ${value}`);
}

const waitForDialog = (driver, testId) =>
  waitFor(driver, () => driver.executeScript('return !!document.querySelector(`[data-testid="${arguments[0]}"]`);', testId), undefined, testId);
const dialogGone = (driver) =>
  waitFor(driver, () => driver.executeScript('return !document.querySelector(\'[role="dialog"]\');'), undefined, 'the dialog to close');

describe('fee management page', { timeout: 300_000 }, () => {
  let app;
  let students;
  let owner;

  before(async () => {
    app = await startApp();
    const { driver } = app;
    await waitForPath(driver, '/sign-in');
    owner = (await registerOwnerByCommand(driver)).user;
    const klass = await call(driver, 'school_create_class_cmd', { input: { name: 'Grade 1 Blue', educationLevel: 'primary' } });
    students = [];
    for (const [firstName, lastName] of [['Tendai', 'Moyo'], ['Rudo', 'Dube']]) {
      const s = await call(driver, 'school_create_student_cmd', { input: { firstName, lastName, classId: klass.data._id } });
      students.push(s.data);
    }
    await open(driver, '/fees/');
    await waitForText(driver, 'Fee management');
  });

  after(async () => {
    await app?.stop();
  });

  it('adds a fee type and sets the class term fee', async () => {
    const { driver } = app;
    await waitForText(driver, 'No fee types yet. Add tuition, transport, or other catalogue items.');
    const term = await driver.executeScript('return document.querySelector(\'[data-testid="fees-intro"]\').innerText;');
    assert.match(term, /debtors for Term \d · \w{3}–\w{3} \d{4}\. Collect payments in the cash office\./);
    await click(driver, 'Add fee type');
    await waitForDialog(driver, 'structure-dialog');
    await type(driver, 'name', '  Grade 1 tuition ');
    await type(driver, 'amount', '350');
    await click(driver, 'Save');
    await dialogGone(driver);
    await waitForRows(driver, 'structure-row', (rows) => rows.length === 1 && rows[0].includes('Grade 1 tuition'), 'the fee type');
    const [row] = await rowTexts(driver, 'structure-row');
    for (const shown of ['Tuition', '$350.00', 'On']) assert.ok(row.includes(shown), shown);
    const stored = await call(driver, 'fees_get_structures_cmd', { filters: { educationLevel: 'primary' } });
    assert.equal(stored.data.length, 1);
    assert.equal(stored.data[0].name, 'Grade 1 tuition');
    assert.equal(stored.data[0].educationLevel, 'primary');
    assert.match(stored.data[0].term, /^Term \d/);

    await choose(driver, 'Class', 'Grade 1 Blue ($0.00/term)');
    await type(driver, 'feesPerTerm', '350');
    await click(driver, 'Update');
    await waitFor(
      driver,
      async () => (await call(driver, 'school_get_classes_cmd', { filters: null })).data[0].feesPerTerm === 350,
      undefined,
      'the class fee',
    );
    await settledScreenshot(driver, 'fees-structures');

    await openTab(driver, 'Debtors');
    await waitForRows(driver, 'debtor-row', (rows) => rows.length === 2, 'two debtors');
    for (const r of await rowTexts(driver, 'debtor-row')) assert.ok(r.includes('$350.00'), r);
  });

  it('bills the class from the catalogue and marks an invoice paid', async () => {
    const { driver } = app;
    await openTab(driver, 'Invoices');
    await waitForText(driver, 'No invoices yet.');
    for (const s of students) {
      await click(driver, 'New invoice');
      await waitForDialog(driver, 'invoice-dialog');
      await choose(driver, 'Student', `${s.firstName} ${s.lastName} (${s.studentNumber})`);
      await choose(driver, 'From catalogue', 'Grade 1 tuition · $350.00');
      if (s === students[0]) await settledScreenshot(driver, 'fees-invoice-dialog');
      await click(driver, 'Save');
      await dialogGone(driver);
    }
    await waitForRows(driver, 'invoice-row', (rows) => rows.length === 2, 'two invoices');
    for (const r of await rowTexts(driver, 'invoice-row')) {
      assert.match(r, /^FEE-[0-9A-F]{8}/);
      assert.ok(r.includes('pending'), r);
    }
    await waitForFigure(driver, 'Invoices', '2');
    await waitForFigure(driver, 'Outstanding', '$700.00');
    const invoices = (await call(driver, 'fees_get_invoices_cmd', { filters: null })).data;
    for (const inv of invoices) {
      assert.equal(inv.amount, 350);
      assert.equal(inv.description, 'Grade 1 tuition');
      assert.ok(inv.structureId);
      assert.match(inv.termId, /^\d{4}-T\d$/);
    }

    // "Mark paid" asks first, and a "no" changes nothing.
    await driver.executeScript('window.__asked = []; window.confirm = (q) => { window.__asked.push(q); return false; };');
    await clickInRow(driver, 'Tendai Moyo', 'Mark paid');
    const [question] = await driver.executeScript('return window.__asked;');
    assert.match(question, /^Mark FEE-[0-9A-F]{8} of Tendai Moyo as paid\? Its \$350\.00 still unpaid is counted as settled/);
    assert.ok(question.includes('No money is recorded at the cash office'), question);
    assert.equal((await call(driver, 'fees_get_invoices_cmd', { filters: { status: 'paid' } })).data.length, 0);
    await driver.executeScript('window.confirm = () => true;');
    await clickInRow(driver, 'Tendai Moyo', 'Mark paid');
    await waitForRows(driver, 'invoice-row', (rows) => rows.some((r) => r.includes('Tendai Moyo') && r.includes('paid') && !r.includes('Mark paid')), 'the paid invoice');
    await waitForFigure(driver, 'Collected', '$350.00');
    await waitForFigure(driver, 'Outstanding', '$350.00');
    await settledScreenshot(driver, 'fees-invoices');
    // The student owes nothing on every page that shows his balance.
    await openTab(driver, 'Debtors');
    await waitForRows(driver, 'debtor-row', (rows) => rows.length === 1 && rows[0].includes('Rudo Dube') && rows[0].includes('$350.00'), 'only Rudo owes');
    const [tendai] = students;
    const balance = await call(driver, 'school_get_student_term_fee_balance_cmd', { studentId: tendai._id });
    assert.equal(balance.data.remainingBalance, 0);
  });

  it('grants a scholarship and follows a payment at the cashier in the debtors list', async () => {
    const { driver } = app;
    await openTab(driver, 'Scholarships');
    await waitForText(driver, 'No scholarships yet.');
    await click(driver, 'Add scholarship');
    await waitForDialog(driver, 'scholarship-dialog');
    const [, rudo] = students;
    await choose(driver, 'Student', `${rudo.firstName} ${rudo.lastName} (${rudo.studentNumber})`);
    await type(driver, 'name', 'Merit bursary');
    await type(driver, 'sponsor', 'Hill Trust');
    await click(driver, 'Save');
    await dialogGone(driver);
    await waitForRows(driver, 'scholarship-row', (rows) => rows.length === 1 && rows[0].includes('50%'), 'the scholarship');
    assert.ok((await rowTexts(driver, 'scholarship-row'))[0].includes('Hill Trust'));
    await waitForFigure(driver, 'Scholarships', '1');
    await settledScreenshot(driver, 'fees-scholarships');

    // A school payment taken at the till pays Rudo's invoice: the debtors list says what the receipt says.
    const tx = await call(driver, 'finance_create_cashier_transaction_cmd', {
      data: {
        orgId: rudo.orgId,
        type: 'sale',
        amount: 200,
        description: 'School fees',
        reference: '',
        accountCategoryId: 'cash',
        accountCategory: 'Cash',
        paymentMethod: 'cash',
        paymentTypeId: 'tuition-fees',
        paymentType: 'Tuition Fees',
        currency: 'USD',
        isSchoolPayment: true,
        studentId: rudo._id,
        studentName: 'Rudo Dube',
        cashierName: 'Ada Lovelace',
      },
    });
    assert.equal(tx.data.termFeesRemaining, 150);
    await open(driver, '/fees/');  // the page reads the balances afresh
    await waitForText(driver, 'Fee management');
    await openTab(driver, 'Debtors');
    await waitForRows(
      driver,
      'debtor-row',
      (rows) => rows.length === 1 && rows[0].includes('Rudo Dube') && rows[0].includes('$150.00'),
      'the debtors after the payment',
    );
    await waitForFigure(driver, 'Outstanding', '$150.00');
    await settledScreenshot(driver, 'fees-debtors');
  });

  it('shows a refused save in the dialog and keeps what was typed', async () => {
    const { driver } = app;
    await openTab(driver, 'Invoices');
    const [inv] = (await call(driver, 'fees_get_invoices_cmd', { filters: { status: 'partial' } })).data;  // Rudo's, paid in part at the till
    await call(driver, 'fees_delete_invoice_cmd', { invoiceId: inv._id });  // removed behind the page's back
    await waitForRows(driver, 'invoice-row', (rows) => rows.some((r) => r.includes(inv.invoiceNumber)), 'the invoice');
    await clickInRow(driver, inv.invoiceNumber, 'Edit');
    await waitForDialog(driver, 'invoice-dialog');
    await type(driver, 'description', 'Term fees, second instalment');
    await click(driver, 'Save');
    await waitFor(
      driver,
      () => driver.executeScript('const a = document.querySelector(\'[data-testid="dialog-alert"]\'); return a && a.innerText.includes("Invoice not found");'),
      undefined,
      'the dialog alert',
    );
    const typed = await driver.executeScript('return document.querySelector(\'input[name="description"]\').value;');
    assert.equal(typed, 'Term fees, second instalment');
    await click(driver, 'Cancel');
  });

  it('shows the newest part of the school’s invoices with the figures over all of them', async () => {
    const { driver } = app;
    const [tendai] = students;
    const due = (i) => new Date(Date.UTC(2025, 0, 1) + i * 86_400_000).toISOString().slice(0, 10);
    const docs = Array.from({ length: 600 }, (_, i) => ({
      _id: `inv-${String(i).padStart(4, '0')}`,
      orgId: tendai.orgId,
      invoiceNumber: i === 3 ? 'FEE-NEEDLE01' : `FEE-${String(i).padStart(8, '0')}`,
      studentId: tendai._id,
      studentFirstName: 'Takudzwa',
      studentLastName: 'Mavhunga',
      studentNumber: tendai.studentNumber,
      feeType: 'tuition',
      amount: 10,
      paidAmount: 2.5,
      status: 'partial',
      dueDate: due(i),
      educationLevel: 'primary',
    }));
    await call(driver, 'write_collection', { collection: 'school_fee_invoices', docs });
    await open(driver, '/fees/');
    await waitForText(driver, 'Fee management');
    await openTab(driver, 'Invoices');
    await waitForText(driver, 'Showing the newest 500 of 600 \u2014 narrow by status, level or search');
    await waitForFigure(driver, 'Invoices', '600');
    // Beside the words that name the term, the money is the term's, as the debtors owe it: not the
    // $4,500 left on the invoices of every term.
    const term = (await call(driver, 'school_get_students_with_balances_cmd', { filters: {}, limit: 0 })).data.figures;
    assert.ok(term.totalDue > 0 && term.totalDue < 4500, JSON.stringify(term));
    const usd = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' });
    await waitForFigure(driver, 'Outstanding', usd.format(term.totalDue));
    assert.equal(await figure(driver, 'Collected'), usd.format(term.totalPaid));
    // The latest due date first.
    await waitFor(driver, async () => (await rowTexts(driver, 'invoice-row'))[0]?.startsWith('FEE-00000599'), undefined, 'the newest invoice first');
    // At 1280 pixels the columns and a row's three actions fit: the table does not scroll sideways.
    const fit = await driver.executeScript(
      'const box = document.querySelector(\'[data-testid="invoice-row"]\').closest("table").parentElement; return [window.innerWidth, box.scrollWidth - box.clientWidth];',
    );
    assert.deepEqual(fit, [1280, 0]);
    await settledScreenshot(driver, 'fees-long-invoices');

    // The oldest are reached by searching, which the native side does.
    await driver.findElement(By.css('[data-testid="fees-search"]')).sendKeys('needle');
    await waitForRows(driver, 'invoice-row', (rows) => rows.length === 1 && rows[0].startsWith('FEE-NEEDLE01'), 'the invoice searched for');
    assert.ok(!(await bodyText(driver)).includes('Showing the newest'));
  });

  it('draws the largest part of a long debtors list, and finds a debtor by number at once', async () => {
    const { driver } = app;
    const [tendai] = students;
    const klass = (await call(driver, 'school_create_class_cmd', { input: { name: 'Form 1 Gold', educationLevel: 'high_school', feesPerTerm: 100 } })).data;
    const docs = Array.from({ length: 600 }, (_, i) => ({
      _id: `stu-${String(i).padStart(4, '0')}`,
      orgId: tendai.orgId,
      studentNumber: `ST25${String(1000 + i)}Z`,
      firstName: `Pupil${i}`,
      lastName: 'Gold',
      classId: klass._id,
      educationLevel: 'high_school',
      status: 'active',
    }));
    await call(driver, 'write_collection', { collection: 'school_students', docs: [...students, ...docs] });
    // The two pupils of the earlier steps may owe too.
    const balances = (await call(driver, 'school_get_students_with_balances_cmd', { filters: {} })).data;
    const owing = balances.filter((s) => s.feeBalance.hasClassFees && s.feeBalance.remainingBalance > 0).length;
    assert.ok(owing >= 600, `${owing} debtors`);
    await open(driver, '/fees/');
    await waitForText(driver, 'Fee management');
    await openTab(driver, 'Debtors');
    await waitForText(driver, `Showing the largest 500 of ${owing} \u2014 search by name, number or class`);
    // The first rows are drawn at once, the rest of the 500 as the table's end comes into view.
    await waitForRows(driver, 'debtor-row', (rows) => rows.length > 0 && rows.length < 500 && rows[0].includes('$'), 'the first debtors drawn');
    await settledScreenshot(driver, 'fees-long-debtors');
    assert.equal(await drawToEnd(driver, 'debtor-row'), 500);

    await driver.findElement(By.css('[data-testid="fees-search"]')).sendKeys('st251599z');
    await waitForRows(driver, 'debtor-row', (rows) => rows.length === 1 && rows[0].includes('Pupil599 Gold'), 'the debtor searched for');
    assert.ok(!(await bodyText(driver)).includes('Showing the largest'));
  });

  // Signs in as a member, so it runs last.
  it('lets a member given the Finance department alone set a class term fee and read the debtors', async () => {
    const { driver } = app;
    const member = { firstName: 'Nyasha', lastName: 'Dube', email: 'nyasha@hill.test', username: 'nyasha', password: 'member-pass-1' };
    await signInNewMember(driver, member, ['finance']);
    const pageAlert = () => driver.executeScript('const a = document.querySelector(\'[data-testid="page-alert"]\'); return a ? a.innerText : null;');
    await open(driver, '/fees/');
    await waitForText(driver, 'Fee management');
    await choose(driver, 'Class', 'Grade 1 Blue ($350.00/term)');
    await type(driver, 'feesPerTerm', '420');
    await click(driver, 'Update');
    const klass = async () => (await call(driver, 'school_get_classes_cmd', { filters: { educationLevel: 'primary' } })).data.find((c) => c.name === 'Grade 1 Blue');
    await waitFor(driver, async () => (await klass()).feesPerTerm === 420, undefined, 'the class fee the member set');
    await openTab(driver, 'Debtors');
    await waitForRows(driver, 'debtor-row', (rows) => rows.length > 0, 'the debtors');
    assert.equal(await drawToEnd(driver, 'debtor-row'), 500, 'the debtors, as the owner sees them');
    assert.equal(await pageAlert(), null);
    await settledScreenshot(driver, 'fees-member-debtors');
    // The term fee is the fees page's to set; the rest of the class stays the school page's.
    const renamed = await call(driver, 'school_update_class_cmd', { classId: (await klass())._id, input: { name: 'Grade 1 Red' } });
    assert.deepEqual(renamed, { success: false, error: 'Access denied: you are not assigned the school module' });
  });
});
