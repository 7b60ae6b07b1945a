// The MongoDB wire peer as a process of its own, for the pages that talk to a server.
import { spawn } from 'node:child_process';
import { withTimeout } from './harness.mjs';

/** Starts `mongo_peer --port 0` (never answering with `hang`) and answers { uri, stop() }. */
export async function startPeer({ hang = false } = {}) {
  const program = process.env.ZELK_MONGO_PEER;
  if (!program) throw new Error('ZELK_MONGO_PEER must name the built mongo_peer');
  const child = spawn(program, ['--port', '0', ...(hang ? ['--hang'] : [])], { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const port = await withTimeout(
    new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
        if (m) resolve(Number(m[1]));
      });
      child.once('exit', (code) => reject(new Error(`mongo_peer ended (${code})`)));
    }),
    10_000,
    'mongo_peer start',
  );
  return {
    uri: `mongodb://127.0.0.1:${port}`,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await withTimeout(exited, 10_000, 'mongo_peer stop');
      }
    },
  };
}
