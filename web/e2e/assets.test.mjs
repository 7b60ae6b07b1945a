// The assets page in the real window: assets registered through the dialog, counted in the
// figures, marked for maintenance, found by tab, status and search, edited and deleted.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import {
  call,
  choose,
  click,
  clickInRow,
  open,
  openTab,
  registerOwnerByCommand,
  rowTexts,
  setField,
  settledScreenshot,
  type,
  waitForPath,
  waitForRows,
  waitForStatCards,
} from './support/ui.mjs';

const alertText = (driver) =>
  driver.executeScript('const a = document.querySelector(\'[data-testid="page-alert"]\'); return a ? a.innerText : null;');
const stored = async (driver) => (await call(driver, 'assets_get_assets_for_current_org_cmd', { limit: null })).data;
const pad = (n) => String(n).padStart(2, '0');
const localToday = () => {
  const d = new Date();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};
const utcToday = () => new Date().toISOString().slice(0, 10);

describe('assets page', { timeout: 300_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    await registerOwnerByCommand(app.driver);
  });

  after(async () => {
    await app?.stop();
  });

  it('registers assets, marks one for maintenance and keeps the figures', async () => {
    const { driver } = app;
    await open(driver, '/assets/');
    await waitForText(driver, 'Register school assets, track assignment and maintenance, and monitor IT and lab equipment.');
    await waitForText(driver, 'No assets yet. Add computers, lab gear, or furniture to the register.');
    await waitForStatCards(driver, { 'Total assets': '0', 'IT equipment': '0', 'Lab equipment': '0', 'Maintenance due': '0' });

    await click(driver, 'Add asset');
    await waitForText(driver, 'Purchase cost');
    await type(driver, 'asset-name', '  Dell laptop ');
    await type(driver, 'asset-tag', ' IT-001 ');
    await type(driver, 'asset-serialNumber', 'SN-42');
    await type(driver, 'asset-location', 'Computer lab');
    await type(driver, 'asset-purchaseCost', '12.5');
    await click(driver, 'Save');
    await waitForRows(driver, 'asset-row', (rows) => rows.length === 1 && rows[0].includes('Dell laptop'), 'the laptop');
    const [row] = await rowTexts(driver, 'asset-row');
    for (const shown of ['S/N SN-42', 'IT-001', 'IT equipment', 'available', 'Computer lab', '$12.50', '—', 'Mark maintenance'])
      assert.ok(row.includes(shown), `${shown} in ${row}`);
    const [laptop] = await stored(driver);
    assert.equal(laptop.name, 'Dell laptop');
    assert.equal(laptop.tag, 'IT-001');
    assert.equal(laptop.purchaseCost, 12.5);
    assert.equal(laptop.purchaseDate, localToday());
    assert.equal(laptop.condition, 'good');
    assert.equal(laptop.notes, undefined);  // an empty field is not sent
    assert.equal(laptop.nextMaintenanceDate, undefined);
    await waitForStatCards(driver, { 'Total assets': '1', 'IT equipment': '1', 'Lab equipment': '0', 'Maintenance due': '0' });

    // Due today counts; the chair due in a year shows in the tab but is not due.
    await click(driver, 'Add asset');
    await type(driver, 'asset-name', 'Microscope');
    await choose(driver, 'asset-category', 'Lab equipment');
    await setField(driver, 'asset-nextMaintenanceDate', utcToday());
    await click(driver, 'Save');
    await waitForRows(driver, 'asset-row', (rows) => rows.length === 2, 'the microscope');
    const nextYear = `${new Date().getUTCFullYear() + 1}-01-01`;
    const chair = await call(driver, 'assets_create_asset_cmd', {
      data: { name: 'Chair', category: 'Furniture', status: 'available', purchaseCost: 0, nextMaintenanceDate: nextYear },
    });
    assert.equal(chair.success, true, chair.error);
    await open(driver, '/assets/');
    await waitForRows(driver, 'asset-row', (rows) => rows.length === 3, 'three assets in the order of entry');
    assert.deepEqual((await rowTexts(driver, 'asset-row')).map((r) => r.split('\n')[0]), ['Dell laptop', 'Microscope', 'Chair']);
    await waitForStatCards(driver, { 'Total assets': '3', 'IT equipment': '1', 'Lab equipment': '1', 'Maintenance due': '1' });

    await clickInRow(driver, 'Dell laptop', 'Mark maintenance');
    await waitForRows(
      driver,
      'asset-row',
      (rows) => rows.some((r) => r.includes('Dell laptop') && r.includes('maintenance') && !r.includes('Mark maintenance')),
      'the laptop in maintenance',
    );
    assert.equal((await stored(driver))[0].status, 'maintenance');
    await waitForStatCards(driver, { 'Maintenance due': '2' });

    await openTab(driver, 'Maintenance');
    await waitForRows(driver, 'asset-row', (rows) => rows.length === 3, 'every asset with a service date or in maintenance');
    await choose(driver, 'assets-status', 'maintenance');
    await waitForRows(driver, 'asset-row', (rows) => rows.length === 1 && rows[0].includes('Dell laptop'), 'the status filter');
    await settledScreenshot(driver, 'assets-maintenance');
    await choose(driver, 'assets-status', 'All');
    await openTab(driver, 'IT & lab');
    await waitForRows(driver, 'asset-row', (rows) => rows.length === 2 && !rows.some((r) => r.includes('Chair')), 'IT and lab only');
    await type(driver, 'assets-search', '  MICRO');
    await waitForRows(driver, 'asset-row', (rows) => rows.length === 1 && rows[0].includes('Microscope'), 'the search');
    await type(driver, 'assets-search', 'nothing like it');
    await waitForText(driver, 'No assets yet. Add computers, lab gear, or furniture to the register.');
    await type(driver, 'assets-search', '');
    await openTab(driver, 'Register');
  });

  it('edits, clears a field, deletes, and shows a refused change in the page', async () => {
    const { driver } = app;
    await open(driver, '/assets/');
    await waitForRows(driver, 'asset-row', (rows) => rows.length === 3, 'the register');

    await clickInRow(driver, 'Dell laptop', 'Edit');
    await waitForText(driver, 'Edit asset');
    await type(driver, 'asset-location', '');
    await type(driver, 'asset-condition', 'worn');
    await click(driver, 'Save');
    await waitFor(driver, async () => (await stored(driver))[0].condition === 'worn', undefined, 'the edit stored');
    const [laptop] = await stored(driver);
    assert.equal(laptop.location, null);  // a cleared field is sent as null
    assert.equal(laptop.status, 'maintenance');
    assert.equal(laptop.purchaseCost, 12.5);

    // Another window took the chair away: the page's stale row is refused, and says so.
    const chair = (await stored(driver)).find((a) => a.name === 'Chair');
    assert.equal((await call(driver, 'assets_delete_asset_cmd', { assetId: chair._id })).data, true);
    await clickInRow(driver, 'Chair', 'Mark maintenance');
    await waitFor(driver, async () => (await alertText(driver))?.includes('Asset not found'), undefined, 'the refusal');

    await driver.executeScript('window.confirm = () => true;');
    await clickInRow(driver, 'Microscope', 'Delete');
    await waitForRows(driver, 'asset-row', (rows) => rows.length === 1 && rows[0].includes('Dell laptop'), 'the laptop alone');
    assert.deepEqual((await stored(driver)).map((a) => a.name), ['Dell laptop']);
    await settledScreenshot(driver, 'assets-register');
  });
});
