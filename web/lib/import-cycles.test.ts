// No module of the web interface imports itself round a circle, type imports included: a
// type two files share lives in a file both import. Each circle found is named by its files.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const web = fileURLToPath(new URL('..', import.meta.url));
const ROOTS = ['app', 'components', 'lib'];

function sources(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) out.push(path);
  }
  return out;
}

function target(from: string, spec: string): string | null {
  let base: string;
  if (spec.startsWith('@/')) base = join(web, spec.slice(2));
  else if (spec.startsWith('.')) base = resolve(dirname(from), spec);
  else return null;
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')])
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  return null;
}

// `import … from`, `export … from`, `import '…'` and `import('…')`, outside comments.
const IMPORT = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"]([^'"]+)['"]/g;

function importGraph(files: readonly string[]): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const code = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
    const deps = [...code.matchAll(IMPORT)].map((m) => target(file, m[1])).filter((t): t is string => t !== null);
    graph.set(file, [...new Set(deps)]);
  }
  return graph;
}

/** Each circle once, as the files along it from its first file in sorted order. */
function circles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  const found = new Map<string, string[]>();
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (file: string) => {
    state.set(file, 'open');
    path.push(file);
    for (const dep of graph.get(file) ?? []) {
      if (state.get(dep) === 'open') {
        const circle = path.slice(path.indexOf(dep));
        const first = circle.indexOf([...circle].sort()[0]);
        const turned = [...circle.slice(first), ...circle.slice(0, first)];
        found.set(turned.join(' '), turned);
      } else if (!state.has(dep) && graph.has(dep)) visit(dep);
    }
    path.pop();
    state.set(file, 'done');
  };
  for (const file of [...graph.keys()].sort()) if (!state.has(file)) visit(file);
  return [...found.values()];
}

describe('imports', () => {
  it('finds a circle, also one made of type imports alone', () => {
    const graph = new Map([
      ['a', ['b']],
      ['b', ['c']],
      ['c', ['a', 'd']],
      ['d', []],
    ]);
    expect(circles(graph)).toEqual([['a', 'b', 'c']]);
    expect(circles(new Map([['a', ['b']], ['b', []]]))).toEqual([]);
  });

  it('run one way through the web interface', () => {
    const files = ROOTS.flatMap((r) => sources(join(web, r)));
    const graph = importGraph(files);
    // The scan reads what it should: the finance frame's tabs take their props from a file of their own.
    expect(graph.get(join(web, 'components/finance/ledger/LedgerViews.tsx'))).toContain(join(web, 'components/finance/tabProps.ts'));
    expect(circles(graph).map((c) => c.map((f) => relative(web, f)).join(' -> '))).toEqual([]);
  });
});
