// The reports page in the real window: a school's records read for 30 days and for 12
// months, the four tabs with their chart and side panel, the trend exported as CSV and the
// chart area as a one-page PDF whose image shows the chart as the screen does.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { deflateSync, inflateSync } from 'node:zlib';
import { artifactsDir, startApp, waitFor, waitForText } from './support/harness.mjs';
import { call, choose, downloaded, open, openTab, registerOwnerByCommand, settledScreenshot, waitForPath } from './support/ui.mjs';

const DAY_MS = 86_400_000;
const ago = (days) => new Date(Date.now() - days * DAY_MS).toISOString();

const cardValues = (driver) =>
  driver.executeScript(
    `return Object.fromEntries([...document.querySelectorAll('[data-card]')].map((c) => [c.dataset.card,
       [c.querySelector('[data-role="card-value"]').innerText, c.querySelector('[data-role="card-note"]')?.innerText ?? null]]));`,
  );
const sideRows = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll('[data-role="report-side-panel"] tbody tr, [data-role="report-side-panel"] [data-row]')]
       .map((r) => r.innerText.replace(/\\s+/g, ' ').trim());`,
  );
const axisLabels = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll('[data-role="trend-chart"] .MuiChartsAxis-directionX .MuiChartsAxis-tickLabel')].map((t) => t.textContent);`,
  );
const moneyTicks = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll('[data-role="trend-chart"] .MuiChartsAxis-directionY .MuiChartsAxis-tickLabel')].map((t) => t.textContent);`,
  );

async function waitForCards(driver, check, what) {
  let cards = {};
  await waitFor(driver, async () => check((cards = await cardValues(driver))), undefined, what).catch((e) => {
    throw new Error(`${e.message}; the cards are ${JSON.stringify(cards)}`);
  });
  return cards;
}

/** Undoes the PNG row filters of `data` (rows of `width` pixels of `bpp` bytes, each led by its filter type). */
function unfilter(data, width, height, bpp) {
  const stride = width * bpp;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const row = data.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const type = data[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? pixels[y * stride + x - bpp] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? pixels[(y - 1) * stride + x - bpp] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][type] ?? 0;
      pixels[y * stride + x] = (row[x] + predictor) & 0xff;
    }
  }
  return pixels;
}

/** The first RGB image of a PDF, with its pixels. */
function pdfImage(pdf) {
  const text = pdf.toString('latin1');
  const starts = [...text.matchAll(/\d+ 0 obj/g)].map((o) => o.index);
  for (const at of starts) {
    const streamAt = text.indexOf('stream', at);
    const end = text.indexOf('endobj', at);
    if (streamAt < 0 || streamAt > end) continue;
    const dict = text.slice(at, streamAt);
    if (!/\/Subtype\s*\/Image/.test(dict) || !/\/ColorSpace\s*\/DeviceRGB/.test(dict)) continue;
    const width = Number(/\/Width\s+(\d+)/.exec(dict)[1]);
    const height = Number(/\/Height\s+(\d+)/.exec(dict)[1]);
    const length = Number(/\/Length\s+(\d+)/.exec(dict)[1]);
    const start = streamAt + 'stream'.length + (text[streamAt + 6] === '\r' ? 2 : 1);
    let data = pdf.subarray(start, start + length);
    if (/\/FlateDecode/.test(dict)) data = inflateSync(data);
    const pixels = /\/Predictor\s+1[0-5]/.test(dict) ? unfilter(data, width, height, 3) : Buffer.from(data);
    return { width, height, pixels };
  }
  return null;
}

/** The RGB pixels of an 8-bit RGB or RGBA PNG (a window screenshot). */
function decodePng(png) {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const bpp = png[25] === 6 ? 4 : 3;
  const idat = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = unfilter(inflateSync(Buffer.concat(idat)), width, height, bpp);
  const pixels = Buffer.alloc(width * height * 3);
  for (let i = 0, j = 0; i < raw.length; i += bpp, j += 3) raw.copy(pixels, j, i, i + 3);
  return { width, height, pixels };
}

/**
 * What a chart's drawing region shows, on `image` at `scale` pixels per page pixel: the pixels
 * of the area's solid colour (only its line, where the fill keeps its opacity) and the rows
 * that are a faint grey across most of the region (the horizontal grid lines).
 */
function chartMarks(image, box, scale, [r0, g0, b0]) {
  let solid = 0;
  let gridRows = 0;
  for (let y = Math.round(box.top * scale); y < Math.round(box.bottom * scale); y += scale) {
    let grey = 0;
    let count = 0;
    for (let x = Math.round(box.left * scale); x < Math.round(box.right * scale); x += scale) {
      const i = (y * image.width + x) * 3;
      const [r, g, b] = [image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]];
      if (Math.abs(r - r0) < 30 && Math.abs(g - g0) < 30 && Math.abs(b - b0) < 30) solid++;
      if (r >= 215 && r <= 250 && Math.abs(r - g) < 6 && Math.abs(g - b) < 6) grey++;
      count++;
    }
    if (grey > count * 0.5) gridRows++;
  }
  return { solid, gridRows };
}

/** A PNG of RGB pixels, for looking at what the PDF holds. */
function png({ width, height, pixels }) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) pixels.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

describe('the reports page', { timeout: 300_000 }, () => {
  let app;
  let org;

  before(async () => {
    app = await startApp();
    await waitForPath(app.driver, '/sign-in');
    org = (await registerOwnerByCommand(app.driver)).user.companyId;
    const { driver } = app;
    const plant = (collection, docs) => call(driver, 'write_collection', { collection, docs: docs.map((d, i) => ({ _id: `${collection}-${i}`, orgId: org, ...d })) });
    await plant('school_students', [
      { firstName: 'Tendai', status: 'active', createdAt: ago(0) },
      { firstName: 'Rudo', status: 'active', createdAt: ago(3) },
      { firstName: 'Farai', status: 'graduated', createdAt: ago(200) },
    ]);
    await plant('school_classes', [{ name: 'Grade 1' }, { name: 'Grade 2' }]);
    const today = ago(0).slice(0, 10);
    await plant('school_attendance', [
      { studentId: 's1', date: today, status: 'present', createdAt: ago(0) },
      { studentId: 's2', date: today, status: 'present', createdAt: ago(0) },
      { studentId: 's3', date: today, status: 'present', createdAt: ago(0) },
      { studentId: 's1', date: ago(1).slice(0, 10), status: 'absent', createdAt: ago(1) },
    ]);
    await plant('school_admissions', [{ status: 'pending' }, { status: 'waitlisted' }, { status: 'waitlisted' }]);
    await plant('cashier_transactions', [
      { isSchoolPayment: true, paymentType: 'tuition fees', amount: 1500, type: 'sale', createdAt: ago(2) },
      { paymentTypeId: 'transport', amount: 250, type: 'sale', createdAt: ago(5) },
      { isSchoolPayment: true, paymentType: 'tuition fees', amount: 900, type: 'sale', createdAt: ago(200) },
      { paymentType: 'Stationery', amount: 75, type: 'sale', createdAt: ago(1) },
    ]);
  });

  after(async () => {
    await app?.stop();
  });

  it('shows the last 30 days, then the last 12 months', async () => {
    const { driver } = app;
    await open(driver, '/reports/');
    await waitForText(driver, 'Live school enrolment, fees, attendance, and admissions for your organisation.');
    const cards = await waitForCards(driver, (c) => c.Students?.[0] === '3', 'the 30-day cards');
    assert.deepEqual(cards, {
      Students: ['3', '2 active'],
      'Fees collected': ['$1,750.00', 'Last 30 days'],
      Attendance: ['75%', '3 present'],
      'Pending admissions': ['1', null],
      'Classes / staff': ['2 / 1', '0 open discipline'],
    });
    // The chart holds the six calendar months the trend gives, and its caption says so.
    assert.equal(await driver.executeScript('return document.querySelector(\'[data-role="chart-caption"]\').innerText;'), 'Trend \u00b7 Last 6 months');
    await waitFor(driver, async () => (await axisLabels(driver)).length === 6, undefined, 'six months on the chart');
    // Money ticks in their short form, none cut off.
    const ticks = await moneyTicks(driver);  // the left axis's money and the right axis's counts
    assert.ok(ticks.some((t) => /^\$1(\.\d)?K$/.test(t)), JSON.stringify(ticks));
    assert.ok(ticks.every((t) => !t.includes('\u2026') && /^(-?\$[\d.]+[KM]?|[\d,.]+)$/.test(t)), JSON.stringify(ticks));
    assert.deepEqual(await sideRows(driver), ['Tuition Fees 1 $1,500.00', 'Transport 1 $250.00']);
    console.log(`reports 30 days: ${await settledScreenshot(driver, 'reports-30d')}`);

    await choose(driver, 'period', 'Last 12 months');
    await waitForCards(driver, (c) => c['Fees collected']?.[0] === '$2,650.00', 'the 12-month fees');
    assert.equal(await driver.executeScript('return document.querySelector(\'[data-role="chart-caption"]\').innerText;'), 'Trend \u00b7 Last 12 months');
    const report = (await call(driver, 'analytics_get_reports_page_data_cmd', { input: { range: '12m' } })).data;
    // The axis may leave out labels that would overlap; those it shows are the trend's, in order.
    await waitFor(driver, () => driver.executeScript('return document.querySelector(\'[data-role="trend-chart"]\').dataset.points === "12";'), undefined, 'twelve months on the chart');
    const shown = await axisLabels(driver);
    const labels = report.trend.map((t) => t.label);
    assert.equal(labels.length, 12);
    assert.ok(shown.length > 1 && shown.every((l, i) => i === 0 || labels.indexOf(l) > labels.indexOf(shown[i - 1])), JSON.stringify(shown));
    assert.deepEqual(await sideRows(driver), ['Tuition Fees 2 $2,400.00', 'Transport 1 $250.00']);
  });

  it('switches the chart and the side panel with the tabs', async () => {
    const { driver } = app;
    const legend = () => driver.executeScript('return [...document.querySelectorAll(\'[data-role="trend-chart"] .MuiChartsLegend-root li\')].map((l) => l.innerText.trim());');
    assert.deepEqual(await legend(), ['Fees collected', 'New students']);
    await openTab(driver, 'Attendance');
    await waitFor(driver, async () => (await legend()).join() === 'Attendance marks', undefined, 'the attendance chart');
    assert.deepEqual(await sideRows(driver), ['Present 3', 'Absent 1', 'Late 0']);
    await openTab(driver, 'Admissions');
    await waitFor(driver, async () => (await legend()).join() === 'New students', undefined, 'the admissions chart');
    assert.deepEqual(await sideRows(driver), ['Pending 1', 'Waitlisted 2']);
    console.log(`reports admissions tab: ${await settledScreenshot(driver, 'reports-admissions')}`);
    await openTab(driver, 'Fees');
    await waitFor(driver, async () => (await legend()).join() === 'Fees collected', undefined, 'the fees chart');
    assert.equal((await sideRows(driver)).length, 2);
  });

  it('exports the trend as CSV and the chart area as a one-page PDF', async () => {
    const { driver } = app;
    const report = (await call(driver, 'analytics_get_reports_page_data_cmd', { input: { range: '12m' } })).data;
    const saved = await downloaded(driver, () =>
      driver.executeScript('document.querySelector(\'[aria-label="Export CSV"]\').click();'),
    );
    assert.equal(saved, 'school-reports-12m.csv');
    const csvFile = join(app.downloadDir, saved);
    const lines = readFileSync(csvFile, 'utf8').split('\n');
    assert.equal(lines[0], 'Period,Fees collected,New students,Attendance marks');
    assert.deepEqual(
      lines.slice(1),
      report.trend.map((t) => `${t.label},${t.feesCollected.toFixed(2)},${t.newStudents},${t.attendanceMarks}`),
    );

    // What the screen shows of the chart, for the PDF to show the same.
    await driver.executeAsyncScript(`
      const done = arguments[0];
      document.querySelector('[data-role="report-chart-area"]').scrollIntoView({ block: 'center', behavior: 'instant' });
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));`);
    const box = await driver.executeScript(`
      const a = document.querySelector('[data-role="report-chart-area"]').getBoundingClientRect();
      const p = document.querySelector('[data-role="trend-chart"] .MuiChartsGrid-root').getBoundingClientRect();
      return { area: { left: a.left, top: a.top, width: a.width },
               plot: { left: p.left - a.left + 4, top: p.top - a.top, right: p.right - a.left - 4, bottom: p.bottom - a.top } };`);
    const screen = decodePng(Buffer.from(await driver.takeScreenshot(), 'base64'));
    const shown = chartMarks(screen, { left: box.plot.left + box.area.left, top: box.plot.top + box.area.top, right: box.plot.right + box.area.left, bottom: box.plot.bottom + box.area.top }, 1, [10, 167, 117]);
    await driver.executeScript('document.querySelector(\'[aria-label="Export PDF"]\').click();');
    const pdfFile = join(app.downloadDir, 'school-reports-12m.pdf');
    await waitFor(driver, async () => existsSync(pdfFile) && readFileSync(pdfFile, 'latin1').includes('%%EOF'), 30_000, 'the PDF file');
    const pdf = readFileSync(pdfFile);
    assert.ok(pdf.toString('latin1').startsWith('%PDF-'));
    assert.equal(pdf.toString('latin1').match(/\/Type\s*\/Page(?!s)/g)?.length, 1, 'one page');
    const image = pdfImage(pdf);
    assert.ok(image, 'the PDF holds the captured image');
    const areaWidth = await driver.executeScript('return document.querySelector(\'[data-role="report-chart-area"]\').getBoundingClientRect().width;');
    assert.ok(image.width >= areaWidth * 2 - 2, `the image is captured at twice the scale (${image.width} px for ${areaWidth} px)`);
    const shot = join(artifactsDir, 'reports-pdf-image.png');
    writeFileSync(shot, png(image));
    console.log(`the PDF's image: ${shot}`);
    // The PDF draws what the screen shows: the area's fill keeps its opacity (only the line is
    // solid green) and the horizontal grid lines are there.
    const scale = Math.round(image.width / box.area.width);
    const drawn = chartMarks(image, box.plot, scale, [10, 167, 117]);
    console.log(`the chart's marks on the screen ${JSON.stringify(shown)}, in the PDF ${JSON.stringify(drawn)}`);
    assert.ok(shown.gridRows >= 2, `the screen shows the grid (${shown.gridRows} rows)`);
    assert.ok(drawn.gridRows >= shown.gridRows - 1, `the PDF shows the grid (${drawn.gridRows} of ${shown.gridRows} rows)`);
    assert.ok(drawn.solid <= shown.solid * 2 + 100, `the PDF fills the area as lightly as the screen (${drawn.solid} solid pixels, ${shown.solid} on the screen)`);
    // The fees line is drawn in the chart's green.
    let green = 0;
    for (let i = 0; i < image.pixels.length; i += 3) {
      const [r, g, b] = [image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]];
      if (Math.abs(r - 10) < 30 && Math.abs(g - 167) < 30 && Math.abs(b - 117) < 30) green++;
    }
    assert.ok(green > 200, `the chart's line is in the image (${green} green pixels)`);
  });
});
