import { describe, expect, it } from 'vitest';
import { themeModeFromStored } from './theme-mode';

describe('themeModeFromStored', () => {
  it.each([
    [null, 'light'],
    ['', 'light'],
    ['{"darkMode":true}', 'dark'],
    ['{"primaryColor":"#123456","darkMode":true}', 'dark'],
    ['{"darkMode":false}', 'light'],
    ['{"darkMode":"true"}', 'light'],
    ['{"primaryColor":"#0AA775"}', 'light'],
    ['true', 'light'],
    ['null', 'light'],
    ['{not json', 'light'],
  ])('stored %j gives %s', (raw, mode) => {
    expect(themeModeFromStored(raw)).toBe(mode);
  });
});
