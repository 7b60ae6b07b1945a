import { describe, expect, it } from 'vitest';
import {
  THEME_DEFAULT_CONTENT,
  buildFileTree,
  cleanNewPath,
  contentTypeForPath,
  editorLanguageForPath,
  filterPaths,
  formatContent,
  pushHistory,
  sampleContent,
  validateContent,
} from './overrides';
import { readSandboxMessage, sandboxDocument } from './sandbox';
import { rowsFromVariables, variablesFromRows } from './variables';

describe('variable rows', () => {
  it('reads booleans and numbers, keeps other text, skips empty keys, later rows win', () => {
    expect(
      variablesFromRows([
        { key: ' count ', value: ' 10 ' },
        { key: 'flag', value: 'true' },
        { key: 'off', value: 'false' },
        { key: 'word', value: 'yes' },
        { key: 'blank', value: '' },
        { key: '  ', value: 'dropped' },
        { key: 'accentColor', value: '#f00' },
        { key: 'count', value: '2.5' },
        { key: 'hex', value: '0x10' },
      ]),
    ).toEqual({ count: 2.5, flag: true, off: false, word: 'yes', blank: '', accentColor: '#f00', hex: 16 });
  });

  it('turns stored variables into rows, null as empty text', () => {
    expect(rowsFromVariables({ a: 1, b: null, c: true, d: 'x' })).toEqual([
      { key: 'a', value: '1' },
      { key: 'b', value: '' },
      { key: 'c', value: 'true' },
      { key: 'd', value: 'x' },
    ]);
    expect(rowsFromVariables(null)).toEqual([]);
    expect(rowsFromVariables(['a'])).toEqual([]);
  });
});

describe('override paths', () => {
  it.each([
    ['ui/theme.json', 'application/json', 'json'],
    ['UI/THEME.JSON', 'application/json', 'json'],
    ['notes.md', 'text/markdown', 'markdown'],
    ['templates/invoice.hbs', 'text/x-handlebars-template', 'handlebars'],
    ['hooks/a.ts', 'text/plain', 'typescript'],
    ['hooks/a.tsx', 'text/plain', 'typescript'],
    ['hooks/a.jsx', 'text/plain', 'javascript'],
    ['style.css', 'text/plain', 'css'],
    ['page.html', 'text/plain', 'html'],
    ['README', 'text/plain', 'plaintext'],
  ])('%s', (path, type, language) => {
    expect(contentTypeForPath(path)).toBe(type);
    expect(editorLanguageForPath(path)).toBe(language);
  });

  it('cleans a new path and knows the samples', () => {
    expect(cleanNewPath('  //ui/x.json ')).toBe('ui/x.json');
    expect(cleanNewPath('   ')).toBe('');
    expect(JSON.parse(sampleContent('ui/theme.json')).palette.primary).toBe('#0AA775');
    expect(sampleContent('templates/invoice.hbs').split('\n')).toHaveLength(4);
    expect(sampleContent('other/file.txt')).toBe('');
    expect(THEME_DEFAULT_CONTENT).toBe('{\n  "primaryColor": ""\n}');
  });

  it('builds the tree with folders first and filters ignoring case', () => {
    const tree = buildFileTree(['ui/theme.json', 'b.txt', 'ui/a/x.json', 'a.txt', 'templates/invoice.hbs']);
    expect(tree.map((n) => [n.name, n.children === null])).toEqual([
      ['templates', false],
      ['ui', false],
      ['a.txt', true],
      ['b.txt', true],
    ]);
    expect(tree[1].children?.map((n) => n.path)).toEqual(['ui/a', 'ui/theme.json']);
    expect(filterPaths(['ui/Theme.json', 'b.txt'], 'THEME')).toEqual(['ui/Theme.json']);
  });

  it('validates and formats only JSON', () => {
    expect(validateContent('a.json', '{"a":1}')).toEqual({ ok: true, message: 'JSON looks valid' });
    const bad = validateContent('a.json', '{');
    expect(bad.ok).toBe(false);
    expect(bad.message.startsWith('Invalid JSON: ')).toBe(true);
    expect(validateContent('a.hbs', '{')).toEqual({ ok: true, message: 'No validator for this file type yet' });
    expect(formatContent('a.json', '{"a":[1]}')).toEqual({ content: '{\n  "a": [\n    1\n  ]\n}', message: 'Formatted JSON' });
    expect(formatContent('a.md', 'x')).toEqual({ message: 'Formatter is only enabled for JSON for now' });
    expect(formatContent('a.json', 'x').message.startsWith('Cannot format JSON: ')).toBe(true);
  });

  it('keeps the terminal history newest first, without duplicates, at most 30', () => {
    expect(pushHistory(['pwd', 'ls'], 'ls')).toEqual(['ls', 'pwd']);
    const many = Array.from({ length: 40 }, (_, i) => `c${i}`);
    expect(pushHistory(many, 'new')).toHaveLength(30);
  });
});

describe('sandbox messages', () => {
  it('accepts only the documented requests', () => {
    expect(readSandboxMessage({ qz: 'ready' })).toEqual({ kind: 'ready' });
    expect(readSandboxMessage({ qz: 'css', name: '--qz-primary', value: '#ff0000' })).toEqual({
      kind: 'css',
      name: '--qz-primary',
      value: '#ff0000',
    });
    expect(readSandboxMessage({ qz: 'log', args: ['a', 1] })).toEqual({ kind: 'log', args: ['a', 1] });
    expect(readSandboxMessage({ qz: 'result', ok: false, error: 'boom' })).toEqual({ kind: 'result', ok: false, error: 'boom' });
    expect(readSandboxMessage({ qz: 'result', ok: true, error: 'x' })).toEqual({ kind: 'result', ok: true });
    for (const refused of [
      null,
      'css',
      { qz: 'css', name: 'color', value: 'red' },
      { qz: 'css', name: '--x; color: red', value: 'red' },
      { qz: 'css', name: '--x', value: 5 },
      { qz: 'css', name: '--x', value: 'x'.repeat(3000) },
      { qz: 'invoke', cmd: 'overrides_upsert_file_cmd' },
      { qz: 'log', args: 'text' },
      { qz: 'result', ok: 'yes' },
    ]) {
      expect(readSandboxMessage(refused)).toBeNull();
    }
  });

  it('builds a frame document without network access', () => {
    const doc = sandboxDocument();
    expect(doc).toContain("default-src 'none'");
    expect(doc).toContain('new Function("QZ"');
    expect(doc.indexOf('</script>')).toBe(doc.lastIndexOf('</script>'));
  });
});
