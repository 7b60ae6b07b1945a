// Trims the static export to the file scheme the executable embeds:
//   /index.html and /index.txt, <route>/index.html and <route>/index.txt,
//   /404.html and /404/index.html, the build's scripts, style sheet and fonts
//   under /_next/, and the images and icons at their fixed paths.
// The build also writes per-segment prefetch payloads (__next.*.txt), an
// internal "_not-found" route and hashed copies of the page icons; nothing
// loads them from the embedded files, so they are removed. A prefetch that
// misses only makes the router fetch the route's index.txt on navigation.
import { existsSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const out = fileURLToPath(new URL('../out/', import.meta.url));

function walk(dir, visit) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path, visit);
    else visit(path, name);
  }
}

rmSync(join(out, '_not-found'), { recursive: true, force: true });
walk(out, (path, name) => {
  if (/^__next\..*\.txt$/.test(name)) rmSync(path);
});
const media = join(out, '_next', 'static', 'media');
if (existsSync(media)) {
  for (const name of readdirSync(media)) {
    if (/\.(png|ico)$/.test(name)) rmSync(join(media, name));
  }
}

// Every page folder has its payload, and the not-found page has none.
const problems = [];
walk(out, (path, name) => {
  const rel = '/' + relative(out, path).split('\\').join('/');
  if (rel.startsWith('/_next/')) return;
  if (name === 'index.html' && rel !== '/404/index.html' && !existsSync(join(path, '..', 'index.txt'))) {
    problems.push(`${rel} has no index.txt`);
  }
  if (name.endsWith('.txt') && name !== 'index.txt') problems.push(`unexpected payload ${rel}`);
  if (name.endsWith('.html') && name !== 'index.html' && rel !== '/404.html') problems.push(`unexpected page ${rel}`);
});
for (const page of ['index.html', '404.html', '404/index.html']) {
  if (!existsSync(join(out, page))) problems.push(`missing /${page}`);
}
if (existsSync(join(out, '404', 'index.txt'))) problems.push('the not-found page has a payload');
if (
  existsSync(join(out, '404.html')) &&
  existsSync(join(out, '404', 'index.html')) &&
  !readFileSync(join(out, '404.html')).equals(readFileSync(join(out, '404', 'index.html')))
) {
  problems.push('/404.html and /404/index.html differ');
}
if (problems.length > 0) {
  console.error('prune-export: the export does not have the expected file scheme:\n  ' + problems.join('\n  '));
  process.exit(1);
}
