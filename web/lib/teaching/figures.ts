// A statistics answer read into a page's figures: each key of `zero` from the answer's
// number, 0 where it is missing or no finite number.
import { num } from '@/lib/records/common';

export function figuresFrom<T extends { [K in keyof T]: number }>(zero: T, data: unknown): T {
  const d = data && typeof data === 'object' ? (data as Record<string, unknown>) : {};
  return Object.fromEntries(Object.keys(zero).map((k) => [k, num(d[k])])) as T;
}
