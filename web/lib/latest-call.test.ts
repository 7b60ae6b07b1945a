import { describe, expect, it } from 'vitest';
import { latestCall, SKIPPED } from './latest-call';

// A call that answers when told, recording that it was made.
function pending(made: string[], name: string) {
  let answer!: (v: string) => void;
  let refuse!: (e: unknown) => void;
  const promise = new Promise<string>((resolve, reject) => {
    answer = resolve;
    refuse = reject;
  });
  return { make: () => (made.push(name), promise), answer: () => answer(name), refuse: (e: unknown) => refuse(e) };
}

describe('latestCall', () => {
  it('makes the calls asked for while one is on its way as one call, the newest, after it', async () => {
    const gate = latestCall<string>();
    const made: string[] = [];
    const [a, b, c, d] = ['a', 'b', 'c', 'd'].map((n) => pending(made, n));
    const first = gate(a.make);
    const second = gate(b.make);
    const third = gate(c.make);
    expect(made).toEqual(['a']);
    expect(await second).toBe(SKIPPED);
    a.answer();
    expect(await first).toBe('a');
    await Promise.resolve();
    expect(made).toEqual(['a', 'c']);
    c.answer();
    expect(await third).toBe('c');
    // With nothing on its way, a call is made at once.
    const fourth = gate(d.make);
    expect(made).toEqual(['a', 'c', 'd']);
    d.answer();
    expect(await fourth).toBe('d');
  });

  it('gives a failure to its own call and goes on with the next', async () => {
    const gate = latestCall<string>();
    const made: string[] = [];
    const [a, b] = ['a', 'b'].map((n) => pending(made, n));
    const first = gate(a.make);
    const second = gate(b.make);
    a.refuse(new Error('down'));
    await expect(first).rejects.toThrow('down');
    await Promise.resolve();
    expect(made).toEqual(['a', 'b']);
    b.answer();
    expect(await second).toBe('b');
    const thrown = gate(() => {
      throw new Error('at once');
    });
    await expect(thrown).rejects.toThrow('at once');
    expect(await gate(async () => 'after')).toBe('after');
  });
});
