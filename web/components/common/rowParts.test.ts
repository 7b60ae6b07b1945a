import { createElement as h, type ReactElement } from 'react';
import { renderToString } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import Chip from '@mui/material/Chip';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableRow from '@mui/material/TableRow';
import { ThemeProvider } from '@mui/material/styles';
import CheckCircleOutlined from '@mui/icons-material/CheckCircleOutlined';
import AccountBalance from '@mui/icons-material/AccountBalance';
import { createAppTheme } from '@/components/theme/theme';
import IconButton from '@mui/material/IconButton';
import VisibilityOutlined from '@mui/icons-material/VisibilityOutlined';
import { RowCell, RowChip, RowIconButton, RowLine, rowCellLook, type RowCellColumn, type RowChipColour, type RowChipVariant } from './rowParts';

vi.mock('next/font/local', () => ({ default: () => ({ style: { fontFamily: 'Inter, sans-serif' } }) }));

interface Rule {
  selector: string;
  declarations: [string, string][];
}

// The rules emotion wrote beside the markup, in their order; at-rules are left out.
function rulesOf(markup: string): Rule[] {
  const css = [...markup.matchAll(/<style[^>]*>([^<]*)<\/style>/g)].map((m) => m[1]).join('');
  const rules: Rule[] = [];
  let i = 0;
  while (i < css.length) {
    const open = css.indexOf('{', i);
    if (open < 0) break;
    const selector = css.slice(i, open).trim();
    if (selector.startsWith('@')) {
      let depth = 1;
      let j = open + 1;
      for (; j < css.length && depth > 0; j += 1) depth += css[j] === '{' ? 1 : css[j] === '}' ? -1 : 0;
      i = j;
      continue;
    }
    const close = css.indexOf('}', open);
    const declarations = css
      .slice(open + 1, close)
      .split(';')
      .filter((d) => d.includes(':'))
      .map((d) => [d.slice(0, d.indexOf(':')).trim(), d.slice(d.indexOf(':') + 1).trim()] as [string, string]);
    for (const one of selector.split(',')) rules.push({ selector: one.trim(), declarations });
    i = close + 1;
  }
  return rules;
}

interface El {
  tag: string;
  classes: Set<string>;
  parent: El | null;
  before: El[];
  children: El[];
}

// The markup's elements as a tree (emotion's style elements left out).
function treeOf(html: string): El[] {
  const root: El = { tag: '', classes: new Set(), parent: null, before: [], children: [] };
  let at = root;
  for (const m of html.matchAll(/<(\/?)([a-z]+)([^>]*?)(\/?)>/g)) {
    const [, closing, tag, attrs, selfClosing] = m;
    if (closing) {
      at = at.parent ?? root;
      continue;
    }
    const classes = new Set((/class="([^"]*)"/.exec(attrs)?.[1] ?? '').split(/\s+/).filter(Boolean));
    const el: El = { tag, classes, parent: at, before: [...at.children], children: [] };
    at.children.push(el);
    if (!selfClosing) at = el;
  }
  const all: El[] = [];
  const walk = (el: El) => el.children.forEach((c) => (all.push(c), walk(c)));
  walk(root);
  return all;
}

// A compound of classes and ":not(style)"; any other state (":hover", "[...]") does not hold for
// a part at rest.
function compoundHolds(compound: string, el: El, states: readonly string[]): boolean {
  let rest = compound.replaceAll(':not(style)', '');
  for (const state of states) rest = rest.replaceAll(state, '');
  if (/[:[*]/.test(rest)) return false;
  return rest.split('.').filter(Boolean).every((c) => el.classes.has(c));
}

// A selector of compounds joined by " ", ">" or "~", read from the right.
function holds(parts: string[], el: El, states: readonly string[]): boolean {
  if (!compoundHolds(parts[parts.length - 1], el, states)) return false;
  if (parts.length === 1) return true;
  const combinator = parts[parts.length - 2];
  const rest = parts.slice(0, -2);
  if (combinator === '>') return el.parent !== null && el.parent.tag !== '' && holds(rest, el.parent, states);
  if (combinator === '~') return el.before.some((b) => holds(rest, b, states));
  for (let a = el.parent; a && a.tag !== ''; a = a.parent) if (holds(rest, a, states)) return true;
  return false;
}

const partsOf = (selector: string) =>
  selector
    .replace(/\s*([>~])\s*/g, ' $1 ')
    .trim()
    .split(/\s+/)
    .flatMap((p, i, all) => (i > 0 && p !== '>' && p !== '~' && all[i - 1] !== '>' && all[i - 1] !== '~' ? [' ', p] : [p]));

// Classes weigh more than any number of ":not(style)" (a type's weight).
const weightOf = (selector: string) => (selector.match(/\.[A-Za-z]/g) ?? []).length * 100 + (selector.match(/:not\(/g) ?? []).length;

// The declarations that win on each element of the markup (by specificity, then order), with its
// tag and classes (less emotion's own); `states` are the pseudo-classes that hold (":hover").
function computed(markup: string, states: readonly string[] = []): { tag: string; classes: string[]; style: Record<string, string> }[] {
  const rules = rulesOf(markup).map((r, order) => ({ ...r, order, parts: partsOf(r.selector), weight: weightOf(r.selector) }));
  return treeOf(markup.replace(/<style[^>]*>[^<]*<\/style>/g, ''))
    .filter((el) => el.tag !== 'path')
    .map((el) => {
      const style: Record<string, string> = {};
      rules
        .filter((r) => holds(r.parts, el, states))
        .sort((x, y) => x.weight - y.weight || x.order - y.order)
        .forEach((r) => r.declarations.forEach(([k, v]) => (style[k] = v)));
      return { tag: el.tag, classes: [...el.classes].filter((c) => !c.startsWith('css-')).sort(), style };
    });
}

const themes = [createAppTheme('light'), createAppTheme('dark')];
const drawn = (theme: (typeof themes)[number], element: ReactElement) => computed(renderToString(h(ThemeProvider, { theme }, element)));

describe('a row chip', () => {
  const colours: RowChipColour[] = ['default', 'primary', 'secondary', 'error', 'info', 'success', 'warning'];
  const variants: RowChipVariant[] = ['filled', 'outlined'];
  const cases = themes.flatMap((theme) =>
    colours.flatMap((color) => variants.flatMap((variant) => [false, true].map((withIcon) => ({ theme, color, variant, withIcon })))),
  );

  it.each(cases)('looks as the small MUI chip: $theme.palette.mode $color $variant, icon $withIcon', ({ theme, color, variant, withIcon }) => {
    const icon = withIcon ? h(CheckCircleOutlined) : undefined;
    const mine = drawn(theme, h(RowChip, { label: 'COMPLETED', color, variant, icon }));
    const theirs = drawn(theme, h(Chip, { size: 'small', label: 'COMPLETED', color, variant, icon }));
    expect(mine).toEqual(theirs);
  });

  it('writes its label and its icon as the chip does', () => {
    const html = renderToString(h(ThemeProvider, { theme: themes[0] }, h(RowChip, { label: 'PENDING', icon: h(CheckCircleOutlined) })));
    expect(html.replace(/<style[^>]*>[^<]*<\/style>/g, '')).toMatch(/^<div class="[^"]*"><svg [^>]*aria-hidden="true"[^>]*>.*<\/svg><span class="MuiChip-label">PENDING<\/span><\/div>$/);
  });
});

describe('a row line', () => {
  it.each(themes)('lays out its icon and words as the row stack: $palette.mode', (theme) => {
    const parts = [h(AccountBalance, { key: 'i', fontSize: 'small' }), h('span', { key: 't' }, 'bank transfer')];
    const mine = drawn(theme, h(RowLine, null, parts));
    const theirs = drawn(theme, h(Stack, { direction: 'row', spacing: 1, sx: { alignItems: 'center' } }, parts));
    expect(mine).toEqual(theirs);
  });
});

describe('a row cell', () => {
  const columns: RowCellColumn[] = [
    {},
    { align: 'right', sx: { fontWeight: 600 } },
    { align: 'center' },
    { align: 'right', sx: { fontWeight: 700, color: 'error.main' } },
    { padding: 'checkbox' },
    { padding: 'none', sx: { whiteSpace: 'nowrap' } },
  ];
  const cases = themes.flatMap((theme) => (['small', 'medium'] as const).flatMap((size) => columns.map((column) => ({ theme, size, column }))));

  it.each(cases)('looks as the body cell of an MUI table: $theme.palette.mode $size $column', ({ theme, size, column }) => {
    const inTable = (cell: ReactElement) => h(Table, { size }, h(TableBody, null, h(TableRow, null, cell)));
    const content = h('span', null, '$350.00');
    const mine = drawn(theme, inTable(h(RowCell, { look: rowCellLook(theme, column, size) }, content)));
    const theirs = drawn(theme, inTable(h(TableCell, { align: column.align, padding: column.padding, sx: column.sx }, content)));
    expect(mine).toEqual(theirs);
  });
});

describe('a row icon button', () => {
  // MUI marks keyboard focus with a class where the row button has the browser's own ":focus-visible".
  const states = [
    { name: 'at rest', mine: [], theirs: [] },
    { name: 'under the pointer', mine: [':hover'], theirs: [':hover'] },
    { name: 'under keyboard focus', mine: [':focus-visible'], theirs: ['.Mui-focusVisible'] },
  ];
  const colours = ['default', 'primary', 'error', 'inherit'] as const;
  const cases = themes.flatMap((theme) => colours.flatMap((color) => states.map((state) => ({ theme, color, state }))));
  const markup = (theme: (typeof themes)[number], element: ReactElement) => renderToString(h(ThemeProvider, { theme }, element));
  const icon = h(VisibilityOutlined, { fontSize: 'small' });

  it.each(cases)('looks as the small MUI icon button: $theme.palette.mode $color $state.name', ({ theme, color, state }) => {
    const mine = computed(markup(theme, h(RowIconButton, { hint: 'View Details', color }, icon)), state.mine);
    const html = markup(theme, h(IconButton, { size: 'small', color, 'aria-label': 'View Details' }, icon));
    const theirs = computed(state.name === 'under keyboard focus' ? html.replace('MuiIconButton-root', 'MuiIconButton-root Mui-focusVisible') : html, state.theirs);
    if (state.name === 'under keyboard focus') theirs[0].classes = theirs[0].classes.filter((c) => c !== 'Mui-focusVisible');
    expect(mine).toEqual(theirs);
  });

  it('is a button named by its words, which its row hint shows', () => {
    const html = markup(themes[0], h(RowIconButton, { hint: 'View Details' }, icon)).replace(/<style[^>]*>[^<]*<\/style>/g, '');
    expect(html).toMatch(/^<button type="button" class="[^"]*" aria-label="View Details" data-hint="View Details"><svg /);
  });
});
