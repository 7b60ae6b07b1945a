// What the overrides editor knows of paths: content types, editor languages,
// the sample files, the file tree and the JSON checks.

export const THEME_PATH = 'ui/theme.json';
/** The content the runtime resolves the theme file with when none is stored. */
export const THEME_DEFAULT_CONTENT = JSON.stringify({ primaryColor: '' }, null, 2);

function ending(path: string): string {
  return path.toLowerCase();
}

export function contentTypeForPath(path: string): string {
  const p = ending(path);
  if (p.endsWith('.json')) return 'application/json';
  if (p.endsWith('.md')) return 'text/markdown';
  if (p.endsWith('.hbs')) return 'text/x-handlebars-template';
  return 'text/plain';
}

export type EditorLanguage = 'json' | 'typescript' | 'javascript' | 'markdown' | 'handlebars' | 'css' | 'html' | 'plaintext';

export function editorLanguageForPath(path: string): EditorLanguage {
  const p = ending(path);
  if (p.endsWith('.json')) return 'json';
  if (p.endsWith('.ts') || p.endsWith('.tsx')) return 'typescript';
  if (p.endsWith('.js') || p.endsWith('.jsx')) return 'javascript';
  if (p.endsWith('.md')) return 'markdown';
  if (p.endsWith('.hbs')) return 'handlebars';
  if (p.endsWith('.css')) return 'css';
  if (p.endsWith('.html')) return 'html';
  return 'plaintext';
}

const pretty = (v: unknown) => JSON.stringify(v, null, 2);

export const SAMPLE_FILES: Record<string, string> = {
  'ui/theme.json': pretty({
    brand: { name: 'Quorin Zelk', logoUrl: '/logo.png' },
    palette: { primary: '#0AA775', secondary: '#1976d2' },
    shape: { borderRadius: 12 },
    typography: { fontFamily: 'Inter, system-ui, sans-serif' },
  }),
  'ui/navigation.json': pretty({
    sections: [
      { id: 'system', title: 'System', items: [{ id: 'dev', title: 'Developer Overrides', path: '/admin/dev', enabled: true }] },
    ],
  }),
  'ui/dashboard.layout.json': pretty({ cards: { stats: true, quickNavigation: true, topRef: true } }),
  'templates/invoice.hbs':
    '<h1>Invoice {{invoice.number}}</h1>\n<p>Customer: {{customer.name}}</p>\n<p>Total: {{invoice.total}}</p>\n',
  'templates/email/welcome.hbs': '<h2>Welcome {{user.firstName}}</h2>\n<p>Thanks for joining {{company.name}}.</p>\n',
  'workflows/approvals.json': pretty({
    invoiceApproval: {
      rules: [{ id: 'highAmount', when: { gt: ['amount', 5000] }, requireRole: 'FinanceManager' }],
    },
  }),
};

export function sampleContent(path: string): string {
  return SAMPLE_FILES[path] ?? '';
}

/** A new path as the create dialog takes it: trimmed, without leading slashes. */
export function cleanNewPath(path: string): string {
  return path.trim().replace(/^\/+/, '');
}

export interface TreeNode {
  name: string;
  path: string;
  children: TreeNode[] | null; // null for a file
}

/** The paths as a tree split at "/": folders before files, each level by name (locale order). */
export function buildFileTree(paths: string[]): TreeNode[] {
  const root: TreeNode = { name: '', path: '', children: [] };
  for (const path of paths) {
    const parts = path.split('/');
    let node = root;
    parts.forEach((part, i) => {
      const isFile = i === parts.length - 1;
      const at = parts.slice(0, i + 1).join('/');
      const kids = node.children as TreeNode[];
      let next = kids.find((k) => k.name === part && (k.children === null) === isFile);
      if (!next) {
        next = { name: part, path: at, children: isFile ? null : [] };
        kids.push(next);
      }
      node = next;
    });
  }
  const sort = (nodes: TreeNode[]) => {
    nodes.sort((a, b) => {
      const fa = a.children === null ? 1 : 0;
      const fb = b.children === null ? 1 : 0;
      return fa - fb || a.name.localeCompare(b.name);
    });
    for (const n of nodes) if (n.children) sort(n.children);
  };
  sort(root.children as TreeNode[]);
  return root.children as TreeNode[];
}

/** The paths whose text contains the search, ignoring case. */
export function filterPaths(paths: string[], search: string): string[] {
  const needle = search.toLowerCase();
  return needle ? paths.filter((p) => p.toLowerCase().includes(needle)) : paths;
}

export interface Check {
  ok: boolean;
  message: string;
}

function parserMessage(e: unknown): string {
  return e instanceof Error && e.message ? e.message : 'parse error';
}

export function validateContent(path: string, content: string): Check {
  if (!ending(path).endsWith('.json')) return { ok: true, message: 'No validator for this file type yet' };
  try {
    JSON.parse(content);
    return { ok: true, message: 'JSON looks valid' };
  } catch (e) {
    return { ok: false, message: `Invalid JSON: ${parserMessage(e)}` };
  }
}

/** The formatted content, or the reason it cannot be formatted. */
export function formatContent(path: string, content: string): { content?: string; message: string } {
  if (!ending(path).endsWith('.json')) return { message: 'Formatter is only enabled for JSON for now' };
  try {
    return { content: JSON.stringify(JSON.parse(content), null, 2), message: 'Formatted JSON' };
  } catch (e) {
    return { message: `Cannot format JSON: ${parserMessage(e)}` };
  }
}

/** The terminal's history after running `command`: newest first, no duplicates, at most 30. */
export function pushHistory(history: string[], command: string): string[] {
  return [command, ...history.filter((c) => c !== command)].slice(0, 30);
}
