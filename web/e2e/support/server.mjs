// The real MongoDB-compatible server (FerretDB on SQLite, built by scripts/install-deps.sh) as a
// process of its own, in a temporary folder on a free port, for the pages that talk to a server.
import { spawn } from 'node:child_process';
import { createConnection, createServer } from 'node:net';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { accepts, freePort, withTimeout } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Starts FerretDB and answers { uri, pause(), stop() }; pause() leaves it taking connections and answering none. */
export async function startServer() {
  const program = process.env.ZELK_FERRETDB;
  if (!program) throw new Error('ZELK_FERRETDB must name the built ferretdb');
  const dir = mkdtempSync(join(tmpdir(), 'zelk-ferretdb-'));
  mkdirSync(join(dir, 'data'));
  mkdirSync(join(dir, 'state'));
  const port = await freePort();
  const child = spawn(
    program,
    [
      '--handler=sqlite',
      `--sqlite-url=file:${join(dir, 'data')}/?_pragma=synchronous(normal)`,
      `--listen-addr=127.0.0.1:${port}`,
      `--state-dir=${join(dir, 'state')}`,
      '--telemetry=disable',
      '--debug-addr=-',
      '--log-level=warn',
    ],
    { stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const ended = () => child.exitCode !== null || child.signalCode !== null;
  const stop = async () => {
    if (!ended()) {
      child.kill('SIGCONT');
      child.kill('SIGKILL');
      await withTimeout(exited, 10_000, 'ferretdb stop');
    }
    rmSync(dir, { recursive: true, force: true });
  };
  const deadline = Date.now() + 30_000;
  while (!(await accepts(port))) {
    if (ended() || Date.now() > deadline) {
      await stop();
      throw new Error(`ferretdb did not start on ${port}:\n${log}`);
    }
    await sleep(50);
  }
  return {
    uri: `mongodb://127.0.0.1:${port}`,
    pause() {
      child.kill('SIGSTOP');
    },
    stop,
  };
}

/**
 * A loopback proxy in front of `uri` that can hold a run where the test wants it: holdAfter(n)
 * forwards n more bytes towards the server and then stops reading from the connection that
 * sent the last of them (its writes wait, it stays up; other connections go on) until
 * release(); with { fresh: true } only a connection opened after the call counts. Holds
 * add up, and release() ends them all. Answers { uri, holdAfter, release, stop }; holdAfter
 * resolves once the hold began.
 */
export async function startHoldingProxy(uri) {
  const target = new URL(uri);
  const clients = new Set();
  const held = new Set();
  let opened = 0;
  let hold = null; // { left, begun, from }
  const server = createServer((client) => {
    const upstream = createConnection(Number(target.port), target.hostname);
    const serial = ++opened;
    clients.add(client);
    const end = () => {
      clients.delete(client);
      client.destroy();
      upstream.destroy();
    };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
    upstream.pipe(client);
    client.on('data', (chunk) => {
      upstream.write(chunk);
      if (!hold || hold.left <= 0 || serial < hold.from) return;
      hold.left -= chunk.length;
      if (hold.left <= 0) {
        client.pause();
        held.add(client);
        hold.begun();
      }
    });
  });
  const port = await freePort();
  await new Promise((resolve, reject) => server.once('error', reject).listen(port, '127.0.0.1', resolve));
  return {
    uri: `mongodb://127.0.0.1:${port}`,
    holdAfter(bytes, { fresh = false } = {}) {
      return new Promise((begun) => (hold = { left: bytes, begun, from: fresh ? opened + 1 : 0 }));
    },
    release() {
      for (const client of held) client.resume();
      held.clear();
      hold = null;
    },
    async stop() {
      for (const c of clients) c.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
