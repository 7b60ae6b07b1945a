// What the pages keep in the web view's own storage, apart from the native
// store: a key-value and file store under "offline_", a client-side action
// queue, and the recently used accounts with their avatar colours.

/** The part of the Web Storage interface these stores use. */
export interface KeyValueStorage {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

const PREFIX = 'offline_';
const FILE_PREFIX = 'file_';
const FILE_INDEX = 'file_index';

function browserStorage(): KeyValueStorage {
  return window.localStorage;
}

export class OfflineStorage {
  private initialised = false;

  constructor(private readonly storage: () => KeyValueStorage = browserStorage) {}

  async init(): Promise<void> {
    this.initialised = true;
  }

  get isInitialised(): boolean {
    return this.initialised;
  }

  async set(key: string, value: unknown): Promise<void> {
    await this.init();
    this.storage().setItem(PREFIX + key, JSON.stringify(value));
  }

  async get<T = unknown>(key: string): Promise<T | null> {
    await this.init();
    const text = this.storage().getItem(PREFIX + key);
    if (text === null || text === '') return null;
    return JSON.parse(text) as T;
  }

  async delete(key: string): Promise<void> {
    await this.init();
    this.storage().removeItem(PREFIX + key);
  }

  async saveToFile(name: string, data: unknown): Promise<void> {
    const key = FILE_PREFIX + name;
    await this.set(key, data);
    const index = (await this.get<string[]>(FILE_INDEX)) ?? [];
    if (!index.includes(key)) index.push(key);
    await this.set(FILE_INDEX, index);
  }

  async loadFromFile<T = unknown>(name: string): Promise<T | null> {
    return this.get<T>(FILE_PREFIX + name);
  }

  async deleteFile(name: string): Promise<void> {
    const key = FILE_PREFIX + name;
    await this.delete(key);
    const index = (await this.get<string[]>(FILE_INDEX)) ?? [];
    await this.set(
      FILE_INDEX,
      index.filter((k) => k !== key),
    );
  }

  /** Every stored file name, scanned from the storage keys (the index's own key shows as "index"). */
  async listFiles(): Promise<string[]> {
    await this.init();
    const storage = this.storage();
    const scan = PREFIX + FILE_PREFIX;
    const names: string[] = [];
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (key !== null && key.startsWith(scan)) names.push(key.slice(scan.length));
    }
    return names;
  }
}

export const offlineStorage = new OfflineStorage();

export interface QueuedAction {
  id: string;
  type: string;
  action: string;
  payload: unknown;
  timestamp: number;
  retries: number;
}

export const MAX_RETRIES = 3;
const QUEUE_KEY = 'offline_queue';

function actionId(now: number): string {
  return `${now}-${Math.random().toString(36).slice(2, 11)}`;
}

export class OfflineQueue {
  constructor(
    private readonly store: OfflineStorage = offlineStorage,
    private readonly now: () => number = Date.now,
  ) {}

  async getQueue(): Promise<QueuedAction[]> {
    return (await this.store.get<QueuedAction[]>(QUEUE_KEY)) ?? [];
  }

  async enqueue(type: string, action: string, payload: unknown): Promise<string> {
    const now = this.now();
    const item: QueuedAction = { id: actionId(now), type, action, payload, timestamp: now, retries: 0 };
    const queue = await this.getQueue();
    queue.push(item);
    await this.store.set(QUEUE_KEY, queue);
    return item.id;
  }

  async dequeue(id: string): Promise<void> {
    const queue = await this.getQueue();
    await this.store.set(
      QUEUE_KEY,
      queue.filter((a) => a.id !== id),
    );
  }

  async clear(): Promise<void> {
    await this.store.set(QUEUE_KEY, []);
  }

  /** Counts one more failed attempt; false when the action was dropped (or is unknown). */
  async incrementRetry(id: string): Promise<boolean> {
    const queue = await this.getQueue();
    const item = queue.find((a) => a.id === id);
    if (!item) return false;
    item.retries += 1;
    if (item.retries >= MAX_RETRIES) {
      await this.store.set(
        QUEUE_KEY,
        queue.filter((a) => a.id !== id),
      );
      return false;
    }
    await this.store.set(QUEUE_KEY, queue);
    return true;
  }

  async size(): Promise<number> {
    return (await this.getQueue()).length;
  }
}

export const offlineQueue = new OfflineQueue();

type Send = (url: string, init: RequestInit) => Promise<{ ok: boolean }>;

export class OfflineSyncManager {
  private running = false;
  private readonly listeners = new Set<(syncing: boolean) => void>();

  constructor(
    private readonly queue: OfflineQueue = offlineQueue,
    private readonly send: Send = (url, init) => fetch(url, init),
  ) {}

  onSyncStatusChange(listener: (syncing: boolean) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  notifySyncStatus(syncing: boolean): void {
    for (const listener of this.listeners) listener(syncing);
  }

  isSyncing(): boolean {
    return this.running;
  }

  async executeAction(action: QueuedAction): Promise<boolean> {
    try {
      const response = await this.send(`/api/${action.type}/${action.action}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(action.payload),
      });
      return response.ok;
    } catch (error) {
      console.error('Action execution failed:', error);
      return false;
    }
  }

  async sync(): Promise<{ success: number; failed: number }> {
    if (this.running) return { success: 0, failed: 0 };
    this.running = true;
    this.notifySyncStatus(true);
    let success = 0;
    let failed = 0;
    try {
      const actions = await this.queue.getQueue();
      for (const action of actions) {
        try {
          if (await this.executeAction(action)) {
            await this.queue.dequeue(action.id);
            success += 1;
          } else if (!(await this.queue.incrementRetry(action.id))) {
            failed += 1;
          }
        } catch (error) {
          console.error('Failed to sync action:', action, error);
          if (!(await this.queue.incrementRetry(action.id))) failed += 1;
        }
      }
    } finally {
      this.running = false;
      this.notifySyncStatus(false);
    }
    return { success, failed };
  }
}

export const offlineSyncManager = new OfflineSyncManager();

const RECENT_KEY = 'qz_recent_user_ids';
const RECENT_MAX = 8;

function safeStorage(storage?: KeyValueStorage): KeyValueStorage | null {
  if (storage) return storage;
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** The recently used account ids, most recent first. */
export function recentUserIds(storage?: KeyValueStorage): string[] {
  const s = safeStorage(storage);
  if (!s) return [];
  try {
    const parsed: unknown = JSON.parse(s.getItem(RECENT_KEY) ?? '');
    return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

export function rememberRecentUser(id: string, storage?: KeyValueStorage): void {
  const s = safeStorage(storage);
  if (!s) return;
  const list = [id, ...recentUserIds(s).filter((v) => v !== id)].slice(0, RECENT_MAX);
  try {
    s.setItem(RECENT_KEY, JSON.stringify(list));
  } catch {
    // a full or unavailable storage only loses the ordering of profiles
  }
}

export const AVATAR_PALETTE = ['#1565c0', '#2e7d32', '#6a1b9a', '#c62828', '#ef6c00', '#00838f', '#4527a0', '#ad1457'];

export function avatarColor(id: string): string {
  let h = 0;
  for (let i = 0; i < id.length; i += 1) h = (h + id.charCodeAt(i) * (i + 1)) % 1000;
  return AVATAR_PALETTE[h % AVATAR_PALETTE.length];
}
