import { describe, expect, it } from 'vitest';
import { fade } from './color';

describe('fade', () => {
  it.each([
    ['rgba(0, 0, 0, 0.12)', 0.6, 'rgba(0, 0, 0, 0.072)'],
    ['rgba(255, 255, 255, 0.5)', 0.5, 'rgba(255, 255, 255, 0.25)'],
    ['#000000', 0.6, 'rgba(0, 0, 0, 0.6)'],
    ['hsl(220, 20%, 88%)', 0.9, 'hsla(220, 20%, 88%, 0.9)'],
  ])('%s at %d of its opacity is %s', (color, share, expected) => {
    expect(fade(color, share)).toBe(expected);
  });
});
