// A list's loads, one at a time: the command table answers one call at a time, so a search
// sent on each key would have the last key's answer wait behind every key's before it.

/** What a call that a newer one replaced before it was made answers. */
export const SKIPPED: unique symbol = Symbol('skipped');

/**
 * A gate for the calls of one list: a call asked for while one is on its way waits for it, and
 * of the calls that wait only the newest is made; each older one answers SKIPPED at once (its
 * answer would be dropped as typed over anyway). A failure is its own call's.
 */
export function latestCall<T>(): (make: () => Promise<T>) => Promise<T | typeof SKIPPED> {
  let running = false;
  let waiting: { make: () => Promise<T>; done: (v: T | typeof SKIPPED) => void; failed: (e: unknown) => void } | null = null;
  const start = (make: () => Promise<T>, done: (v: T) => void, failed: (e: unknown) => void) => {
    running = true;
    const next = () => {
      running = false;
      const queued = waiting;
      waiting = null;
      if (queued) start(queued.make, queued.done, queued.failed);
    };
    let made: Promise<T>;
    try {
      made = make();
    } catch (e) {
      made = Promise.reject(e);
    }
    made.then(
      (v) => {
        done(v);
        next();
      },
      (e) => {
        failed(e);
        next();
      },
    );
  };
  return (make) =>
    new Promise((done, failed) => {
      if (!running) return start(make, done, failed);
      waiting?.done(SKIPPED);
      waiting = { make, done, failed };
    });
}
