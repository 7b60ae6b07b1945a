// What the figure runs read beside the window: the application's processes from /proc,
// and the shell's trace (ZELK_TRACE) of its start-up marks and every command.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';

export function readText(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}

/** The application started on `dataDir` and every process under it: [{ pid, comm }]. */
export function processTree(dataDir) {
  const all = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = readText(`/proc/${name}/stat`);
    const close = stat.lastIndexOf(')');
    if (close < 0) continue;
    const comm = stat.slice(stat.indexOf('(') + 1, close);
    const ppid = Number(stat.slice(close + 2).split(' ')[1]);
    all.push({ pid: Number(name), ppid, comm });
  }
  const root = all.find(
    (p) => p.comm === 'quorinzelkerp' && readText(`/proc/${p.pid}/environ`).split('\0').includes(`ZELK_DATA_DIR=${dataDir}`),
  );
  assert.ok(root, 'the application process');
  const tree = [root];
  for (let i = 0; i < tree.length; i += 1) tree.push(...all.filter((p) => p.ppid === tree[i].pid));
  return tree;
}

/** Resident and proportional set sizes in kB. */
export function memory(pid) {
  const rollup = readText(`/proc/${pid}/smaps_rollup`);
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
  return { rss: field('Rss'), pss: field('Pss') };
}

/** VmRSS in kB: cheap enough to read while a page works. */
export function residentKb(pid) {
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(readText(`/proc/${pid}/status`))?.[1] ?? 0);
}

/** CPU time a thread has used, in ms: on a loaded machine a figure the other processes do not stretch. */
export function cpuMs(pid, tid = pid) {
  const stat = readText(`/proc/${pid}/task/${tid}/stat`);
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;  // utime + stime, in clock ticks of 1/100 s
}

export function webProcess(dataDir) {
  const web = processTree(dataDir).find((p) => p.comm.startsWith('WebKitWebProces'));
  assert.ok(web, 'the web process');
  return web.pid;
}

/**
 * The shell's trace: marks by name; `calls` as they reached the shell ({ name, at });
 * `answers` in the order they were written ({ name, run, write, bytes, began, handed,
 * handedAt }, the last two once the main loop handed the answer to the page) and the same
 * entries by name in `commands`; `replies`, the answers handed over so far. Times are ms,
 * `at`, `began` and `handedAt` since the epoch.
 */
export function readTrace(path) {
  const marks = {};
  const commands = {};
  const calls = [];
  const answers = [];
  let replies = 0;
  for (const line of readText(path).split('\n')) {
    const [kind, name, a, b, c, d] = line.split(' ');
    if (kind === 'mark' && !(name in marks)) marks[name] = { since: Number(a), epoch: Number(b) };
    if (kind === 'call') calls.push({ name, at: Number(a) });
    if (kind === 'cmd') {
      const entry = { name, run: Number(a), write: Number(b), bytes: Number(c), began: Number(d), handed: NaN, handedAt: NaN };
      (commands[name] ??= []).push(entry);
      answers.push(entry);
    }
    // Answers are handed over in the order they were written.
    if (kind === 'reply') {
      const entry = answers[replies];
      replies += 1;
      if (entry) Object.assign(entry, { handed: Number(name), handedAt: Number(a) });
    }
  }
  return { marks, commands, calls, answers, replies };
}
