// The transport and hostel pages in the real window: a bus route with its stops, students
// assigned, removed and assigned again; a room of two beds filled, refused when full, a
// resident checked out and another allocated.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  bodyText,
  call,
  choose,
  click,
  clickInRow,
  open,
  openTab,
  optionsOf,
  registerOwnerByCommand,
  settledScreenshot,
  type,
  waitForPath,
} from './support/ui.mjs';

const rowTexts = (driver, testId) =>
  driver.executeScript(
    'return [...document.querySelectorAll(`[data-testid="${arguments[0]}"]`)].map((r) => r.innerText);',
    testId,
  );

async function waitForRows(driver, testId, check, what) {
  await waitFor(driver, async () => check(await rowTexts(driver, testId)), undefined, what);
}

const alertText = (driver, testId) =>
  driver.executeScript('const a = document.querySelector(`[data-testid="${arguments[0]}"]`); return a ? a.innerText : null;', testId);
/** Waits for the alert `testId` to say `text`; a timeout names what it said instead. */
async function waitForAlert(driver, testId, text) {
  try {
    await waitFor(driver, async () => (await alertText(driver, testId))?.includes(text), undefined, `the alert ${JSON.stringify(text)}`);
  } catch (e) {
    await settledScreenshot(driver, `failed-${testId}`);
    throw new Error(`${e.message}; the ${testId} says ${JSON.stringify(await alertText(driver, testId))}`);
  }
}
const figure = (driver, label) =>
  driver.executeScript(
    'const c = document.querySelector(`[data-stat-card="${arguments[0]}"]`); return c ? c.innerText.replace(arguments[0], "").trim() : null;',
    label,
  );
async function waitForFigure(driver, label, value) {
  await waitFor(driver, async () => (await figure(driver, label)) === value, undefined, `${label} ${value}`);
}
const confirmEverything = (driver) => driver.executeScript('window.confirm = () => true;');

const STUDENTS = [
  ['Tendai', 'Moyo'],
  ['Rudo', 'Dube'],
  ['Farai', 'Ncube'],
];

describe('transport and hostel pages', { timeout: 300_000 }, () => {
  let app;
  const student = {};  // first name -> { id, label }

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
    for (const [firstName, lastName] of STUDENTS) {
      const created = await call(app.driver, 'school_create_student_cmd', { input: { firstName, lastName } });
      assert.equal(created.success, true, created.error);
      const { _id, studentNumber } = created.data;
      student[firstName] = { id: _id, label: `${firstName} ${lastName} (${studentNumber})` };
    }
  });

  after(async () => {
    await app?.stop();
  });

  it('keeps a route with its stops, and assigns, removes and reassigns students', async () => {
    const { driver } = app;
    await open(driver, '/transport/');
    await waitForText(driver, 'School bus routes, fleet details, and student route assignments.');
    await waitForText(driver, 'No routes yet.');

    await click(driver, 'Add route');
    await waitForText(driver, 'Stops (comma-separated)');
    await type(driver, 'name', '  North loop ');
    await type(driver, 'driverName', 'Ann Banda');
    await type(driver, 'vehicleNumber', 'ABZ 1234');
    await type(driver, 'capacity', '30');
    await type(driver, 'fee', '12.5');
    await type(driver, 'departureTime', '07:30');
    await type(driver, 'stopsText', ' Market ,, Clinic ,Depot');
    await click(driver, 'Save');
    await waitForRows(driver, 'route-row', (rows) => rows.length === 1 && rows[0].includes('North loop'), 'the new route');
    const [row] = await rowTexts(driver, 'route-row');
    for (const shown of ['Ann Banda', 'ABZ 1234', '07:30', '30', '$12.50', 'Market, Clinic, Depot']) assert.ok(row.includes(shown), shown);
    const routes = await call(driver, 'transport_get_routes_cmd');
    assert.equal(routes.data.length, 1);
    const [route] = routes.data;
    assert.equal(route.name, 'North loop');
    assert.deepEqual(route.stops, ['Market', 'Clinic', 'Depot']);
    assert.equal(route.capacity, 30);
    assert.equal(route.fee, 12.5);
    assert.equal(route.notes, undefined);  // an empty field is not sent
    await waitForFigure(driver, 'Routes', '1');
    await waitForFigure(driver, 'Vehicles', '1');
    await settledScreenshot(driver, 'transport-routes');

    await openTab(driver, 'Allocations');
    await waitForText(driver, 'No student allocations yet.');
    for (const [name, stop] of [['Tendai', 'Clinic'], ['Rudo', 'Market']]) {
      await click(driver, 'Assign student');
      await waitForText(driver, 'Assign student to route');
      await choose(driver, 'Route', 'North loop');
      await choose(driver, 'Pickup stop', stop);  // the route's stops are offered
      await choose(driver, 'Student', student[name].label);
      await click(driver, 'Assign');
      await waitForRows(driver, 'allocation-row', (rows) => rows.some((r) => r.includes(name) && r.includes(stop)), `${name} on the route`);
    }
    await waitForFigure(driver, 'Students', '2');

    // The native side refuses a second active allocation, and the dialog says so.
    await click(driver, 'Assign student');
    await choose(driver, 'Route', 'North loop');
    await choose(driver, 'Student', student.Tendai.label);
    await click(driver, 'Assign');
    await waitForAlert(driver, 'dialog-alert', 'Student already allocated to a route');
    await click(driver, 'Cancel');

    await confirmEverything(driver);
    await clickInRow(driver, 'Tendai Moyo', 'Remove');
    await waitForRows(
      driver,
      'allocation-row',
      (rows) => rows.some((r) => r.includes('Tendai Moyo') && r.includes('inactive') && !r.includes('Remove')),
      'Tendai off the route',
    );
    await waitForFigure(driver, 'Students', '1');
    await waitForFigure(driver, 'Allocations', '2');

    await click(driver, 'Assign student');
    await choose(driver, 'Route', 'North loop');
    await choose(driver, 'Student', student.Tendai.label);
    await choose(driver, 'Pickup stop', 'Depot');
    await click(driver, 'Assign');
    await waitForRows(driver, 'allocation-row', (rows) => rows.length === 3, 'Tendai back on the route');
    await waitForFigure(driver, 'Students', '2');
    const allocations = (await call(driver, 'transport_get_allocations_cmd', { filters: { routeId: route._id } })).data;
    const tendai = allocations.filter((a) => a.studentId === student.Tendai.id).map((a) => [a.status, a.pickupStop]);
    assert.deepEqual(tendai.sort(), [['active', 'Depot'], ['inactive', 'Clinic']]);
    await settledScreenshot(driver, 'transport-allocations');

    // A route that students still ride cannot be deleted.
    await openTab(driver, 'Routes');
    await clickInRow(driver, 'North loop', 'Delete');
    await waitForAlert(driver, 'page-alert', 'Cannot delete a route with active student allocations');
    assert.equal((await rowTexts(driver, 'route-row')).length, 1);
    await settledScreenshot(driver, 'transport-delete-refused');
  });

  it('fills a room of two beds, refuses a third resident, checks one out and allocates another', async () => {
    const { driver } = app;
    await open(driver, '/hostel/');
    await waitForText(driver, 'Room inventory, bed allocation, and resident check-in/out.');
    await waitForText(driver, 'No rooms yet.');

    await click(driver, 'Add room');
    await waitForText(driver, 'Beds in the room; empty or 0 saves 1');
    await type(driver, 'hostelName', ' North House ');
    await type(driver, 'roomNumber', '12');
    await type(driver, 'capacity', '2');
    await choose(driver, 'Gender', 'Female');
    await type(driver, 'block', 'East wing');
    await click(driver, 'Save');
    await waitForRows(driver, 'room-row', (rows) => rows.length === 1 && rows[0].includes('North House') && rows[0].includes('0/2'), 'the new room');
    const rooms = (await call(driver, 'hostel_get_rooms_cmd', { filters: null })).data;
    assert.equal(rooms.length, 1);
    const [room] = rooms;
    assert.deepEqual([room.hostelName, room.roomNumber, room.capacity, room.occupied, room.gender, room.block], ['North House', '12', 2, 0, 'female', 'East wing']);
    await waitForFigure(driver, 'Available beds', '2');

    await openTab(driver, 'Residents');
    await waitForText(driver, 'No residents yet.');
    await click(driver, 'Allocate student');
    await waitForText(driver, 'Check-in date');
    const checkIn = await driver.executeScript('return document.querySelector(\'input[name="checkInDate"]\').value;');
    const now = new Date();
    const localToday = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    assert.equal(checkIn, localToday);
    await choose(driver, 'Room', 'North House \u00b7 12 (2 beds free)');
    await choose(driver, 'Student', student.Tendai.label);
    await click(driver, 'Allocate');
    await waitForRows(driver, 'resident-row', (rows) => rows.length === 1 && rows[0].includes('Tendai Moyo'), 'the first resident');

    // The last bed goes to another desk while this dialog is open.
    await click(driver, 'Allocate student');
    await choose(driver, 'Room', 'North House \u00b7 12 (1 beds free)');
    await choose(driver, 'Student', student.Rudo.label);
    const taken = await call(driver, 'hostel_create_allocation_cmd', { input: { roomId: room._id, studentId: student.Farai.id } });
    assert.equal(taken.success, true, taken.error);
    await click(driver, 'Allocate');
    await waitForAlert(driver, 'dialog-alert', 'Room is full');
    await waitForText(driver, 'Allocate student');  // the dialog stays with its input
    await settledScreenshot(driver, 'hostel-room-full');
    await click(driver, 'Cancel');

    await open(driver, '/hostel/');
    await waitForRows(driver, 'room-row', (rows) => rows.length === 1 && rows[0].includes('2/2'), 'the full room');
    assert.equal(await driver.executeScript('return document.querySelector(\'[data-testid="occupancy-chip"]\').dataset.full;'), 'true');
    await waitForFigure(driver, 'Occupancy', '100%');
    await waitForFigure(driver, 'Residents', '2');

    await openTab(driver, 'Residents');
    await click(driver, 'Allocate student');
    assert.deepEqual(await optionsOf(driver, 'Room'), []);  // a full room is not offered
    await click(driver, 'Cancel');

    await confirmEverything(driver);
    await waitForRows(driver, 'resident-row', (rows) => rows.length === 2, 'two residents');
    await clickInRow(driver, 'Farai Ncube', 'Check out');
    await waitForRows(
      driver,
      'resident-row',
      (rows) => rows.some((r) => r.includes('Farai Ncube') && r.includes('checked out') && !r.includes('Check out')),
      'Farai checked out',
    );
    const farai = (await call(driver, 'hostel_get_allocations_cmd', { filters: { status: 'checked_out' } })).data;
    assert.equal(farai.length, 1);
    assert.match(farai[0].checkOutDate, /^\d{4}-\d{2}-\d{2}$/);
    assert.ok((await bodyText(driver)).includes(farai[0].checkOutDate));
    await waitForFigure(driver, 'Available beds', '1');

    await click(driver, 'Allocate student');
    await choose(driver, 'Room', 'North House \u00b7 12 (1 beds free)');
    await choose(driver, 'Student', student.Rudo.label);
    await click(driver, 'Allocate');
    await waitForRows(driver, 'resident-row', (rows) => rows.length === 3 && rows.some((r) => r.includes('Rudo Dube')), 'Rudo in the room');
    await waitForFigure(driver, 'Residents', '2');
    const [stored] = (await call(driver, 'hostel_get_rooms_cmd', { filters: null })).data;
    assert.equal(stored.occupied, 2);

    await choose(driver, 'Status', 'Checked out');
    await waitForRows(driver, 'resident-row', (rows) => rows.length === 1 && rows[0].includes('Farai Ncube'), 'the checked-out filter');
    await choose(driver, 'Status', 'All');
    await waitForRows(driver, 'resident-row', (rows) => rows.length === 3, 'every resident');
    await settledScreenshot(driver, 'hostel-residents');
    await openTab(driver, 'Rooms');
    await waitForRows(driver, 'room-row', (rows) => rows.length === 1 && rows[0].includes('2/2'), 'the full room again');
    await settledScreenshot(driver, 'hostel-rooms');
  });
});
