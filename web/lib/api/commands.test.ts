// Every command the client table calls is registered natively, so a page never calls a
// command that does not exist. The native names are web/data/commands.json (`make
// commands-list` writes it; a native test keeps it equal to the command table). Commands
// whose modules are not built yet are listed below, sorted: remove a name when its module
// lands; the test fails while a listed name is registered or no longer called.
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import native from '@/data/commands.json';

const NOT_BUILT_YET: string[] = [
];

const dir = fileURLToPath(new URL('.', import.meta.url));

// The source with comments blanked (`text`), and the same with the insides of string and
// template literals blanked too (`code`), index for index.
function blanked(src: string): { text: string; code: string } {
  let text = '';
  let code = '';
  const blank = (s: string) => s.replace(/[^\n]/g, ' ');
  for (let i = 0; i < src.length; ) {
    const c = src[i];
    let j = i + 1;
    if (c === '/' && src[i + 1] === '/') {
      while (j < src.length && src[j] !== '\n') j++;
      text += blank(src.slice(i, j));
      code += blank(src.slice(i, j));
    } else if (c === '/' && src[i + 1] === '*') {
      const end = src.indexOf('*/', i + 2);
      j = end < 0 ? src.length : end + 2;
      text += blank(src.slice(i, j));
      code += blank(src.slice(i, j));
    } else if (c === "'" || c === '"' || c === '`') {
      while (j < src.length && src[j] !== c) j += src[j] === '\\' ? 2 : 1;
      j++;
      text += src.slice(i, j);
      code += c + blank(src.slice(i + 1, j - 1)) + c;
    } else {
      text += c;
      code += c;
    }
    i = j;
  }
  return { text, code };
}

interface Scan {
  commands: Map<string, string>; // command -> file
  problems: string[];
}

// Each call of a domain caller (`const x = domainClient(...)`) names its command as a literal.
function scanClientTable(): Scan {
  const commands = new Map<string, string>();
  const problems: string[] = [];
  const files = readdirSync(dir).filter((f) => f.endsWith('.ts') && !f.endsWith('.test.ts'));
  for (const file of files) {
    const { text: src, code } = blanked(readFileSync(dir + file, 'utf8'));
    const callers = [...code.matchAll(/const\s+(\w+)\s*=\s*domainClient\(/g)].map((m) => m[1]);
    for (const caller of callers) {
      for (const m of code.matchAll(new RegExp(`\\b${caller}\\b`, 'g'))) {
        const at = m.index ?? 0;
        let i = at + caller.length;
        if (/^\s*=\s*domainClient\(/.test(code.slice(i))) continue;
        while (/\s/.test(code[i])) i++;
        if (code[i] === '<') {
          // The answer's type: skip it, arrows included.
          let depth = 0;
          for (; i < code.length; i++) {
            if (code[i] === '=' && code[i + 1] === '>') i++;
            else if (code[i] === '<') depth++;
            else if (code[i] === '>' && --depth === 0) break;
          }
          i++;
          while (/\s/.test(code[i])) i++;
        }
        const call = /^\(\s*(['"])([a-z0-9_]+)\1/.exec(src.slice(i));
        if (call) commands.set(call[2], file);
        else problems.push(`${file}: ${caller} without a literal command name at: ${src.slice(at, at + 60)}`);
      }
    }
  }
  return { commands, problems };
}

describe('the client table', () => {
  const { commands, problems } = scanClientTable();
  const registered = new Set<string>(native);

  it('names each command as a literal', () => {
    expect(problems).toEqual([]);
    expect(commands.has('school_get_settings_cmd') && commands.has('health_check')).toBe(true);
  });

  it('calls only commands that are registered natively or listed as not built yet', () => {
    const missing = [...commands.keys()].filter((c) => !registered.has(c) && !NOT_BUILT_YET.includes(c)).sort();
    expect(missing, 'neither registered (web/data/commands.json) nor in NOT_BUILT_YET of lib/api/commands.test.ts').toEqual([]);
  });

  it('lists as not built yet only commands that are not registered and still called', () => {
    expect(NOT_BUILT_YET.filter((c) => registered.has(c)), 'registered now: remove from NOT_BUILT_YET').toEqual([]);
    expect(NOT_BUILT_YET.filter((c) => !commands.has(c)), 'no client function calls it: remove from NOT_BUILT_YET').toEqual([]);
    expect(NOT_BUILT_YET, 'NOT_BUILT_YET sorted, each name once').toEqual([...new Set(NOT_BUILT_YET)].sort());
  });
});
