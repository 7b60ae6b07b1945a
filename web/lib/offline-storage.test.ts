import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AVATAR_PALETTE,
  MAX_RETRIES,
  OfflineQueue,
  OfflineStorage,
  OfflineSyncManager,
  avatarColor,
  recentUserIds,
  rememberRecentUser,
} from './offline-storage';
import { MemoryStorage } from './testing/memory-storage';

let memory: MemoryStorage;
let store: OfflineStorage;

beforeEach(() => {
  memory = new MemoryStorage();
  store = new OfflineStorage(() => memory);
});

describe('OfflineStorage', () => {
  it('keeps JSON text under the "offline_" prefix and reads it back', async () => {
    await store.set('settings', { a: 1 });
    expect(memory.getItem('offline_settings')).toBe('{"a":1}');
    expect(await store.get('settings')).toEqual({ a: 1 });
    expect(store.isInitialised).toBe(true);
    await store.delete('settings');
    expect(await store.get('settings')).toBeNull();
  });

  it('answers null for an empty text and fails on text that is not JSON', async () => {
    memory.setItem('offline_blank', '');
    memory.setItem('offline_bad', '{oops');
    expect(await store.get('blank')).toBeNull();
    await expect(store.get('bad')).rejects.toThrow(SyntaxError);
  });

  it('indexes a file once however often it is saved, and forgets it on delete', async () => {
    await store.saveToFile('backups/a.zelk', { n: 1 });
    await store.saveToFile('backups/a.zelk', { n: 2 });
    expect(await store.get('file_index')).toEqual(['file_backups/a.zelk']);
    expect(await store.loadFromFile('backups/a.zelk')).toEqual({ n: 2 });
    await store.deleteFile('backups/a.zelk');
    expect(memory.getItem('offline_file_backups/a.zelk')).toBeNull();
    expect(await store.get('file_index')).toEqual([]);
  });

  it('lists files by scanning the keys, so the index shows as "index"', async () => {
    expect(await store.listFiles()).toEqual([]);
    await store.saveToFile('notes.txt', 'x');
    memory.setItem('offline_file_by-hand', '1');
    memory.setItem('offline_other', '1');
    expect(await store.listFiles()).toEqual(['notes.txt', 'index', 'by-hand']);
  });

  it('turns a missing index into an empty one when a file is deleted', async () => {
    await store.deleteFile('never-saved');
    expect(await store.get('file_index')).toEqual([]);
  });
});

describe('OfflineQueue', () => {
  it('stores actions under the queue key with an id of the time and random characters', async () => {
    const queue = new OfflineQueue(store, () => 1700000000000);
    const id = await queue.enqueue('finance', 'create', { amount: 5 });
    expect(id).toMatch(/^1700000000000-[0-9a-z]{1,9}$/);
    expect(memory.getItem('offline_offline_queue')).not.toBeNull();
    expect(await queue.getQueue()).toEqual([
      { id, type: 'finance', action: 'create', payload: { amount: 5 }, timestamp: 1700000000000, retries: 0 },
    ]);
    expect(await queue.size()).toBe(1);
    await queue.dequeue(id);
    expect(await queue.size()).toBe(0);
  });

  it('drops an action at its third failed attempt', async () => {
    const queue = new OfflineQueue(store);
    const id = await queue.enqueue('t', 'a', null);
    expect(await queue.incrementRetry(id)).toBe(true);
    expect((await queue.getQueue())[0].retries).toBe(1);
    expect(await queue.incrementRetry(id)).toBe(true);
    expect(await queue.incrementRetry(id)).toBe(false);
    expect(await queue.size()).toBe(0);
    expect(await queue.incrementRetry('unknown')).toBe(false);
    expect(MAX_RETRIES).toBe(3);
  });
});

describe('OfflineSyncManager', () => {
  it('posts each action, removes the sent ones and counts an action as failed once it is dropped', async () => {
    const queue = new OfflineQueue(store);
    const good = await queue.enqueue('finance', 'create', { a: 1 });
    const bad = await queue.enqueue('school', 'update', { b: 2 });
    const sent: [string, RequestInit][] = [];
    const manager = new OfflineSyncManager(queue, async (url, init) => {
      sent.push([url, init]);
      return { ok: url.startsWith('/api/finance/') };
    });
    const states: boolean[] = [];
    const stop = manager.onSyncStatusChange((s) => states.push(s));

    expect(await manager.sync()).toEqual({ success: 1, failed: 0 });
    expect(sent[0]).toEqual([
      '/api/finance/create',
      { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"a":1}' },
    ]);
    expect((await queue.getQueue()).map((a) => [a.id, a.retries])).toEqual([[bad, 1]]);
    expect(await manager.sync()).toEqual({ success: 0, failed: 0 });
    expect(await manager.sync()).toEqual({ success: 0, failed: 1 });
    expect(await queue.size()).toBe(0);
    expect(states).toEqual([true, false, true, false, true, false]);
    stop();
    await manager.sync();
    expect(states).toHaveLength(6);
    expect(good).not.toBe(bad);
  });

  it('answers nothing done while a run is in progress', async () => {
    const queue = new OfflineQueue(store);
    await queue.enqueue('t', 'a', null);
    let release: () => void = () => {};
    let sending: () => void = () => {};
    const started = new Promise<void>((r) => (sending = r));
    const manager = new OfflineSyncManager(queue, () => {
      sending();
      return new Promise((r) => (release = () => r({ ok: true })));
    });
    const first = manager.sync();
    await started;
    expect(manager.isSyncing()).toBe(true);
    expect(await manager.sync()).toEqual({ success: 0, failed: 0 });
    release();
    expect(await first).toEqual({ success: 1, failed: 0 });
    expect(manager.isSyncing()).toBe(false);
  });

  it('counts a request that fails outright as a failed attempt', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const queue = new OfflineQueue(store);
    await queue.enqueue('t', 'a', null);
    const manager = new OfflineSyncManager(queue, async () => {
      throw new TypeError('Load failed');
    });
    expect(await manager.sync()).toEqual({ success: 0, failed: 0 });
    expect((await queue.getQueue())[0].retries).toBe(1);
    expect(errors).toHaveBeenCalledWith('Action execution failed:', expect.any(TypeError));
    errors.mockRestore();
  });
});

describe('recent accounts', () => {
  it('puts the latest account first without repeats and keeps eight', () => {
    for (const id of ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h']) rememberRecentUser(id, memory);
    rememberRecentUser('c', memory);
    expect(recentUserIds(memory)).toEqual(['c', 'h', 'g', 'f', 'e', 'd', 'b', 'a']);
    rememberRecentUser('i', memory);
    expect(recentUserIds(memory)).toEqual(['i', 'c', 'h', 'g', 'f', 'e', 'd', 'b']);
    expect(memory.getItem('qz_recent_user_ids')).toBe('["i","c","h","g","f","e","d","b"]');
  });

  it.each([
    ['an absent list', null, []],
    ['text that is not JSON', '[oops', []],
    ['an object', '{"a":1}', []],
    ['a list with other values', '["a",2,null,"b"]', ['a', 'b']],
  ])('reads %s as its text ids', (_label, raw, ids) => {
    if (raw !== null) memory.setItem('qz_recent_user_ids', raw);
    expect(recentUserIds(memory)).toEqual(ids);
  });
});

describe('avatarColor', () => {
  it.each([
    ['', AVATAR_PALETTE[0]],
    // "a" is 97: 97 mod 8 = 1
    ['a', '#2e7d32'],
    // 97 + 98*2 = 293; 293 mod 8 = 5
    ['ab', '#00838f'],
  ])('of %j is %s', (id, colour) => {
    expect(avatarColor(id)).toBe(colour);
  });

  it('keeps the running sum below 1000', () => {
    // 'z' is 122: 122*1 + 122*2 + ... + 122*5 = 1830, taken mod 1000 at each step = 830; 830 mod 8 = 6
    expect(avatarColor('zzzzz')).toBe(AVATAR_PALETTE[6]);
  });
});
