// The library, alumni and graduation pages in the real window: a book of two
// copies lent twice and refused a third time, a return with a fine, a delete the
// service refuses; an alumnus and a donation; a candidate stepped from eligible
// to graduated with the certificate number the service issues.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  alertText,
  counterText,
  rowAction,
  setField,
  type,
  waitForCounter,
  waitForDialogClosed,
  waitForRows,
} from './support/records.mjs';
import {
  call,
  choose,
  click,
  open,
  openTab,
  optionsOf,
  registerOwnerByCommand,
  settledScreenshot,
  waitForPath,
} from './support/ui.mjs';

describe('library, alumni and graduation pages', { timeout: 420_000 }, () => {
  let app;
  let tendai;
  let rudo;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    tendai = (await call(app.driver, 'school_create_student_cmd', { input: { firstName: 'Tendai', lastName: 'Moyo' } })).data;
    rudo = (await call(app.driver, 'school_create_student_cmd', { input: { firstName: 'Rudo', lastName: 'Dube' } })).data;
  });

  after(async () => {
    await app?.stop();
  });

  const label = (s) => `${s.firstName} ${s.lastName} (${s.studentNumber})`;

  it('lends both copies of a book, is refused a third, and takes one back with a fine', async () => {
    const { driver } = app;
    await open(driver, '/library/');
    await waitForText(driver, 'No books in the catalogue yet.');
    await click(driver, 'Add book');
    await waitForText(driver, 'Publisher');
    await type(driver, 'title', '  Things Fall Apart ');
    await type(driver, 'author', 'Chinua Achebe');
    await type(driver, 'category', 'Fiction');
    await setField(driver, 'copies', '2');
    await click(driver, 'Save');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('Things Fall Apart') && rows[0].includes('Chinua Achebe'), 'the book');
    await waitForCounter(driver, 'titles', 1);
    await waitForCounter(driver, 'available', 2);
    const [book] = (await call(driver, 'library_get_books_cmd', { filters: null })).data;
    assert.equal(book.title, 'Things Fall Apart');
    assert.equal(book.copies, 2);
    assert.equal(book.available, 2);

    await openTab(driver, 'Loans');
    await waitForText(driver, 'No loans yet.');
    await click(driver, 'Issue loan');
    await waitForText(driver, 'Due date');
    await choose(driver, 'bookId', 'Things Fall Apart (2 available)');
    await choose(driver, 'borrowerId', label(tendai));
    await click(driver, 'Issue');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('Tendai Moyo') && rows[0].includes('active'), 'the first loan');
    await waitForCounter(driver, 'activeLoans', 1);
    await waitForCounter(driver, 'available', 1);

    // The dialog offers the last copy; lent behind the page's back, the service refuses it.
    await click(driver, 'Issue loan');
    await choose(driver, 'bookId', 'Things Fall Apart (1 available)');
    await choose(driver, 'borrowerId', label(rudo));
    const lent = await call(driver, 'library_create_loan_cmd', {
      input: { bookId: book._id, borrowerId: rudo._id, dueDate: '2099-01-31' },
    });
    assert.equal(lent.success, true);
    await click(driver, 'Issue');
    await waitFor(driver, async () => (await alertText(driver, 'dialog-alert'))?.includes('No copies available'), undefined, 'the refusal');
    await settledScreenshot(driver, 'library-no-copies');
    await click(driver, 'Cancel');
    await waitForDialogClosed(driver);

    await open(driver, '/library/');
    await openTab(driver, 'Loans');
    await waitForRows(driver, (rows) => rows.length === 2, 'both loans');
    await waitForCounter(driver, 'available', 0);
    await click(driver, 'Issue loan');
    await waitForText(driver, 'Due date');
    assert.deepEqual(await optionsOf(driver, 'bookId'), []);  // no copy left to lend
    await click(driver, 'Cancel');
    await waitForDialogClosed(driver);

    await rowAction(driver, 'Rudo Dube', 'Return');
    await waitForText(driver, 'Return book');
    await waitForText(driver, 'Things Fall Apart \u2014 Rudo Dube');
    await type(driver, 'fine', '2.5');
    await click(driver, 'Confirm return');
    await waitForDialogClosed(driver);
    await waitForRows(
      driver,
      (rows) => rows.some((r) => r.includes('Rudo Dube') && r.includes('returned') && r.includes('$2.50')),
      'the returned loan with its fine',
    );
    await waitForCounter(driver, 'activeLoans', 1);
    await waitForCounter(driver, 'available', 1);
    await waitForCounter(driver, 'fines', '$2.50');
    const returned = (await call(driver, 'library_get_loans_cmd', { filters: { status: 'returned' } })).data;
    assert.equal(returned.length, 1);
    assert.equal(returned[0].fine, 2.5);
    assert.equal(returned[0].borrowerName, 'Rudo Dube');
    // A returned loan offers no second return.
    const returnButtons = await driver.executeScript(
      "return [...document.querySelectorAll('[data-testid=\"record-row\"]')].filter((r) => r.innerText.includes('Rudo Dube')).map((r) => [...r.querySelectorAll('button')].some((b) => b.textContent === 'Return'));",
    );
    assert.deepEqual(returnButtons, [false]);
    await settledScreenshot(driver, 'library-loans');
    // The loans grow with the school: their search is asked of the native side.
    await type(driver, 'record-search', ' RUDO');
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('Rudo Dube'), 'the loan searched for');
    await type(driver, 'record-search', '');
    await waitForRows(driver, (rows) => rows.length === 2, 'both loans again');

    // The book is still out once: the service refuses its delete, and the page says so.
    await openTab(driver, 'Catalogue');
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('Things Fall Apart'), 'the catalogue');
    await driver.executeScript('window.confirm = () => true;');
    await rowAction(driver, 'Things Fall Apart', 'Delete');
    await waitFor(
      driver,
      async () => (await alertText(driver, 'page-alert'))?.includes('Cannot delete a book with active loans'),
      undefined,
      'the refused delete',
    );
    await settledScreenshot(driver, 'library-catalogue');
  });

  it('adds an alumnus to the directory and records a donation', async () => {
    const { driver } = app;
    await open(driver, '/alumni/');
    await waitForText(driver, 'Directory of graduates, employment tracking, alumni events, and donations.');
    await waitForText(driver, 'No records yet.');
    await click(driver, 'Add alumni');
    await waitForText(driver, 'Graduation year');
    await type(driver, 'firstName', ' Chipo ');
    await type(driver, 'lastName', 'Banda');
    await choose(driver, 'employmentStatus', 'Self-employed');
    await type(driver, 'jobTitle', 'Architect');
    await type(driver, 'email', 'chipo@alumni.test');
    await click(driver, 'Save');
    await waitForDialogClosed(driver);
    await waitForRows(
      driver,
      (rows) => rows.length === 1 && rows[0].includes('Chipo Banda') && rows[0].includes('Self-employed') && rows[0].includes('chipo@alumni.test'),
      'the alumnus',
    );
    await waitForCounter(driver, 'alumni', 1);
    await waitForCounter(driver, 'employed', 1);
    const [alumnus] = (await call(driver, 'alumni_get_cmd', { filters: { kind: 'profile' } })).data;
    assert.equal(alumnus.firstName, 'Chipo');
    assert.equal(alumnus.graduationYear, new Date().getFullYear());
    assert.ok(['primary', 'high_school', 'tertiary'].includes(alumnus.educationLevel), alumnus.educationLevel);
    assert.equal(alumnus.employer, undefined);  // an empty field is not sent

    await openTab(driver, 'Donations');
    await waitForText(driver, 'No records yet.');
    await click(driver, 'Record donation');
    await waitForText(driver, 'Donor name');
    // An amount of 0 cannot be saved.
    const saveEnabled = () =>
      driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=\"record-dialog\"] button')].find((b) => b.textContent === 'Save').disabled === false;",
      );
    assert.equal(await saveEnabled(), false);
    await type(driver, 'amount', '150');
    assert.equal(await saveEnabled(), true);
    await click(driver, 'Save');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('Anonymous') && rows[0].includes('150'), 'the donation');
    await waitForCounter(driver, 'donationTotal', 150);
    const [gift] = (await call(driver, 'alumni_get_cmd', { filters: { kind: 'donation' } })).data;
    assert.equal(gift.amount, 150);
    assert.equal(gift.donorName, 'Anonymous');
    assert.equal(gift.educationLevel, alumnus.educationLevel);
    assert.equal(await counterText(driver, 'alumni'), '1');
    await settledScreenshot(driver, 'alumni-donations');
  });

  it('takes a candidate from eligible to graduated and shows the certificate number', async () => {
    const { driver } = app;
    await open(driver, '/graduation/');
    await waitForText(driver, 'No graduation candidates yet. Add an enrolled student to the list.');
    await click(driver, 'Add candidate');
    await waitForText(driver, 'Auto-issued when status becomes graduated if left blank');
    await choose(driver, 'studentId', label(tendai));
    await type(driver, 'program', 'Sciences');
    await click(driver, 'Save');
    await waitForDialogClosed(driver);
    await waitForRows(driver, (rows) => rows.length === 1 && rows[0].includes('Tendai Moyo') && rows[0].includes('Eligible'), 'the candidate');
    await waitForCounter(driver, 'eligible', 1);

    // One record per student: the dialog stays open with the service's answer.
    await click(driver, 'Add candidate');
    await choose(driver, 'studentId', label(tendai));
    await click(driver, 'Save');
    await waitFor(
      driver,
      async () => (await alertText(driver, 'dialog-alert'))?.includes('Student is already on the graduation list'),
      undefined,
      'the refusal',
    );
    await click(driver, 'Cancel');
    await waitForDialogClosed(driver);

    await rowAction(driver, 'Tendai Moyo', 'Start clearance');
    await waitForRows(driver, (rows) => rows[0].includes('Pending clearance'), 'clearance');
    await rowAction(driver, 'Tendai Moyo', 'Clear');
    await waitForRows(driver, (rows) => rows[0].includes('Cleared'), 'cleared');
    await waitForCounter(driver, 'cleared', 1);
    await rowAction(driver, 'Tendai Moyo', 'Graduate');
    await waitForRows(driver, (rows) => rows[0].includes('Graduated'), 'graduated');
    await waitForCounter(driver, 'graduated', 1);
    await waitForCounter(driver, 'certificates', 1);
    const [record] = (await call(driver, 'graduation_get_cmd', { filters: null })).data;
    assert.match(record.certificateNumber, new RegExp(`^CERT-${tendai.studentNumber}-\\d{4}-\\d{2}-\\d{2}$`));
    const shown = await driver.executeScript('return [...document.querySelectorAll("[data-certificate]")].map((c) => c.innerText);');
    assert.deepEqual(shown, [record.certificateNumber]);
    await settledScreenshot(driver, 'graduation-graduated');

    // With the filter on "Cleared", the graduated candidate is not listed.
    await choose(driver, 'filter-status', 'Cleared');
    await waitForText(driver, 'No graduation candidates yet. Add an enrolled student to the list.');
    assert.equal(await counterText(driver, 'certificates'), '1');
  });
});
