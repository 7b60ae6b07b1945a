// Figures of the built application in its real window, printed and never asserted:
// the start-up split, the idle memory of every process, the students directory on a
// school of 5,000, and what a 2.4 MB answer costs the page against the command itself.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { cpuMs, memory, processTree, readTrace, webProcess } from './support/figures.mjs';
import { startApp, waitFor, waitForText } from './support/harness.mjs';
import { call, open, registerOwnerByCommand, type, waitForPath } from './support/ui.mjs';

const STUDENTS = 5000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;

const rowTexts = (driver, rows) =>
  driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((r) => r.innerText);', rows);

/** Scrolls the box to its end until a row holding `text` is rendered; answers the rows' texts. */
async function scrollToEnd(driver, box, rows, text) {
  return driver.executeAsyncScript(
    `const [box, rows, text, done] = arguments;
     const scroller = document.querySelector(box);
     const texts = () => [...document.querySelectorAll(rows)].map((r) => r.innerText);
     let tries = 0;
     const step = () => {
       scroller.scrollTop = scroller.scrollHeight;
       requestAnimationFrame(() => setTimeout(() => {
         const seen = texts();
         if (seen.some((t) => t.includes(text)) || ++tries > 50) done(seen);
         else step();
       }, 50));
     };
     step();`,
    box,
    rows,
    text,
  );
}

function student(i, orgId) {
  const n = String(i);
  const id = (0x65a1b2c3d4e5f607n * 0x100000000n + BigInt(i)).toString(16).padStart(24, '0').slice(-24);
  return {
    _id: id,
    orgId,
    educationLevel: 'primary',
    studentNumber: `ST26${1000 + (i % 9000)}${'ABCDEFGHJKLMNPQRSTUVWXYZ'[i % 24]}`,
    firstName: `Tendai${n}`,
    lastName: `Moyo${(i * 7919) % STUDENTS}`,
    classId: '65a1b2c3d4e5f60718293a4b',
    className: `Class ${i % 200}`,
    guardianName: 'Rudo Moyo',
    guardianPhone: '+263 77 123 4567',
    guardianEmail: `guardian${n}@example.test`,
    dateOfBirth: '2014-04-17',
    gender: i % 2 ? 'female' : 'male',
    status: i % 5 ? 'active' : 'graduated',
    createdAt: '2026-01-15T10:20:30.000Z',
    updatedAt: '2026-01-15T10:20:30.000Z',
  };
}

describe('figures of the built application', { timeout: 600_000 }, () => {
  let app;
  let traceDir;
  let trace;
  let orgId;

  before(async () => {
    traceDir = mkdtempSync(join(tmpdir(), 'zelk-trace-'));
    trace = join(traceDir, 'trace.txt');
    app = await startApp({ env: { ZELK_TRACE: trace } });
  });

  after(async () => {
    await app?.stop();
    if (traceDir) rmSync(traceDir, { recursive: true, force: true });
  });

  it('prints the start-up split and the idle memory', async () => {
    const { driver } = app;
    await waitForPath(driver, '/sign-in');
    await waitFor(driver, () => driver.executeScript('return Boolean(window.__zelkTrace && window.__zelkTrace.signIn);'), undefined, 'the sign-in form');
    const page = await driver.executeScript(`
      const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
      return { origin: performance.timeOrigin, fcp: paint ? performance.timeOrigin + paint.startTime : null, form: window.__zelkTrace.signIn };`);
    const { marks } = readTrace(trace);
    const start = marks['shell-run'].epoch - marks['shell-run'].since;
    const at = (epoch) => (epoch === null || epoch === undefined ? 'n/a' : `${(epoch - start).toFixed(0)} ms`);
    const split = [
      ...Object.entries(marks).map(([name, m]) => `${name} ${m.since.toFixed(0)} ms`),
      `page navigation start ${at(page.origin)}`,
      `first contentful paint ${at(page.fcp)}`,
      `sign-in form usable ${at(page.form)}`,
    ];
    console.log(`start-up (from the process start): ${split.join(', ')}`);

    await sleep(5_000);
    const tree = processTree(app.dataDir);
    const rows = tree.map((p) => ({ ...p, ...memory(p.pid) }));
    const pss = rows.reduce((s, r) => s + r.pss, 0);
    const rss = rows.reduce((s, r) => s + r.rss, 0);
    console.log(
      `idle memory: PSS ${mb(pss)}, RSS ${mb(rss)} over ${rows.length} processes (${rows.map((r) => `${r.comm} ${mb(r.pss)}`).join(', ')})`,
    );
  });

  it('prints the directory render time on 5,000 students and the channel cost of a 2.4 MB answer', async () => {
    const { driver } = app;
    orgId = (await registerOwnerByCommand(driver)).user.companyId;
    const docs = Array.from({ length: STUDENTS }, (_, i) => student(i, orgId));
    await call(driver, 'write_collection', { collection: 'school_students', docs });

    await open(driver, '/school/');
    await waitForText(driver, 'Student management');
    const web = webProcess(app.dataDir);
    // Every row rendered took seconds on a loaded machine: give the measurement room.
    await driver.manage().setTimeouts({ script: 180_000 });
    await sleep(1_000);
    const before = memory(web);
    const cpuBefore = cpuMs(web);
    const shown = await driver.executeAsyncScript(`
      const done = arguments[0];
      const tab = [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.trim() === 'Directory');
      const start = performance.now();
      tab.click();
      const tick = () => {
        const rows = document.querySelectorAll('[data-testid="student-row"]').length;
        if (rows >= 10) requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - start, rows }), 0));
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);`);
    const cpu = cpuMs(web) - cpuBefore;
    await sleep(2_000);
    const grown = memory(web);
    console.log(
      `directory on ${STUDENTS} students: rows on screen ${shown.ms.toFixed(0)} ms after the tab click (${shown.rows} rows in the document), ` +
        `${cpu.toFixed(0)} ms of the page thread's CPU; ` +
        `web process RSS ${mb(before.rss)} -> ${mb(grown.rss)} (+${mb(grown.rss - before.rss)}), PSS ${mb(before.pss)} -> ${mb(grown.pss)} (+${mb(grown.pss - before.pss)})`,
    );

    // Only the rows in view are in the document; scrolling brings the last ones, and the
    // search still looks through every student.
    const all = (await call(driver, 'school_get_students_cmd', { filters: null })).data;
    const lastName = `${all.at(-1).firstName} ${all.at(-1).lastName}`;
    const bottom = await scrollToEnd(driver, '[data-testid="student-list"]', '[data-testid="student-row"]', lastName);
    assert.ok(bottom.at(-1).includes(lastName), `the last row shows ${lastName}: ${bottom.at(-1)}`);
    assert.ok(bottom.length < 200, `${bottom.length} rows in the document`);
    await type(driver, 'student-search', all[2345].studentNumber);
    await waitFor(driver, async () => {
      const rows = await rowTexts(driver, '[data-testid="student-row"]');
      return rows.length >= 1 && rows.every((r) => r.includes(all[2345].studentNumber));
    }, undefined, 'the searched student');
    await type(driver, 'student-search', '');

    const pageTimes = await driver.executeAsyncScript(`
      const done = arguments[0];
      (async () => {
        const times = [];
        const parses = [];
        for (let i = 0; i < 7; i += 1) {
          let t = performance.now();
          const answer = await window.__ZELK_BRIDGE__.invoke('school_get_students_cmd', { filters: null });
          times.push(performance.now() - t);
          if (!answer.success || answer.data.length !== ${STUDENTS}) throw new Error('a short answer');
          const text = JSON.stringify({ ok: true, value: answer });
          t = performance.now();
          JSON.parse(text);
          parses.push(performance.now() - t);
        }
        return { times, parses };
      })().then(done, (e) => done(String(e)));`);
    assert.ok(Array.isArray(pageTimes.times), String(pageTimes));
    const native = readTrace(trace).commands.school_get_students_cmd.slice(-7);
    const run = median(native.map((c) => c.run));
    const write = median(native.map((c) => c.write));
    const inPage = median(pageTimes.times);
    console.log(
      `channel: school_get_students_cmd answers ${(native[0].bytes / 1e6).toFixed(2)} MB; in the page ${inPage.toFixed(1)} ms; ` +
        `in-process ${(run + write).toFixed(1)} ms (dispatch ${run.toFixed(1)} ms, answer written ${write.toFixed(1)} ms); ` +
        `handed over by the main loop in ${median(native.map((c) => c.handed)).toFixed(1)} ms, the page's parse of that text ` +
        `${median(pageTimes.parses).toFixed(1)} ms: ${(inPage / (run + write)).toFixed(2)}x`,
    );
  });

  it("scrolls the logs page's audit table to its last rows", async () => {
    const { driver } = app;
    const start = Date.UTC(2026, 0, 1);
    const entries = Array.from({ length: 300 }, (_, i) => ({
      _id: (0x65a1b2c3d4e5f607n * 0x100000000n + 0x80000000n + BigInt(i)).toString(16).slice(-24),
      orgId,
      action: 'update',
      actorName: 'Ada Lovelace',
      resource: `resource-${i}`,
      timestamp: new Date(start + i * 60_000).toISOString(),
    }));
    await call(driver, 'write_collection', { collection: 'audit_logs', docs: entries });
    await open(driver, '/logs');
    await waitForText(driver, 'resource-299');
    // The page asks for the newest 200: the oldest of them closes the table.
    const bottom = await scrollToEnd(driver, '[data-log-table="audit"]', '[data-log-table="audit"] tbody tr:not([data-filler])', 'resource-100');
    assert.ok(bottom.at(-1).includes('resource-100'), bottom.at(-1));
    assert.ok(bottom.length < 120, `${bottom.length} rows in the document`);
  });
});
