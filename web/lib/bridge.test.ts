import { afterEach, describe, expect, it } from 'vitest';
import { DESKTOP_REQUIRED, errorText, hasShellBridge, invoke, type CommandArgs } from './bridge';

interface Call {
  name: string;
  args: CommandArgs;
}

// Stands where the shell's injected script would: records every call and
// answers with whatever the test scripted.
function installFakeBridge(answer: (name: string, args: CommandArgs) => Promise<unknown>) {
  const calls: Call[] = [];
  const bridge = {
    invoke(name: string, args: CommandArgs) {
      calls.push({ name, args });
      return answer(name, args);
    },
  };
  (globalThis as { window?: unknown }).window = { __ZELK_BRIDGE__: bridge };
  return calls;
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('invoke', () => {
  it('passes the name and the argument object through unchanged and resolves with the answer', async () => {
    const answer = { ok: true, version: '0.1.0', backend: 'zelk-shell' };
    const calls = installFakeBridge(async () => answer);
    const args = { filters: null, limit: 10, input: { name: 'Ada' } };

    await expect(invoke('health_check', args)).resolves.toBe(answer);
    expect(calls).toEqual([{ name: 'health_check', args }]);
    expect(calls[0].args).toBe(args);
  });

  it('sends an empty object when the caller gives no arguments', async () => {
    const calls = installFakeBridge(async () => null);
    await expect(invoke('get_app_paths')).resolves.toBeNull();
    expect(calls).toEqual([{ name: 'get_app_paths', args: {} }]);
  });

  it.each([
    ['a plain text, as it stands', 'Command nope_cmd not found', 'Command nope_cmd not found'],
    ['an empty text, as it stands', '', ''],
    ['an Error, by its message', new Error('Not signed in'), 'Not signed in'],
    ['an object with a message', { message: 'Access denied' }, 'Access denied'],
    ['any other object, as JSON', { code: 7 }, '{"code":7}'],
    ['a number, as its text', 42, '42'],
    ['nothing, as a generic text', undefined, 'Unknown error'],
    ['null, as a generic text', null, 'Unknown error'],
  ])('rejects with the plain text of %s', async (_label, reason, text) => {
    installFakeBridge(() => Promise.reject(reason));
    await expect(invoke('any_cmd', {})).rejects.toBe(text);
  });

  it('turns a bridge that throws before answering into a rejection with the text', async () => {
    installFakeBridge(() => {
      throw new TypeError('postMessage failed');
    });
    await expect(invoke('any_cmd')).rejects.toBe('postMessage failed');
  });

  it('rejects without calling anything when the page runs outside the desktop shell', async () => {
    (globalThis as { window?: unknown }).window = {};
    expect(hasShellBridge()).toBe(false);
    await expect(invoke('health_check')).rejects.toBe(DESKTOP_REQUIRED);
  });
});

describe('hasShellBridge', () => {
  it('is true only when the injected bridge has an invoke function', () => {
    expect(hasShellBridge()).toBe(false);
    installFakeBridge(async () => null);
    expect(hasShellBridge()).toBe(true);
    (globalThis as { window?: unknown }).window = { __ZELK_BRIDGE__: { invoke: 'no' } };
    expect(hasShellBridge()).toBe(false);
  });
});

describe('errorText', () => {
  it('survives an object that cannot be written as JSON', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(errorText(cyclic)).toBe('[object Object]');
  });
});
