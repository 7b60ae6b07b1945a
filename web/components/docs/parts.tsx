'use client';

import type { ReactNode } from 'react';
import NextLink from 'next/link';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import CodeRounded from '@mui/icons-material/CodeRounded';

/** Room kept above an anchored section for the sticky bar. */
export const ANCHOR_SX = { scrollMarginTop: '96px' } as const;

export function HeroCard({
  chips,
  heading,
  children,
  actions,
}: {
  chips: [string, string, string];
  heading: string;
  children: ReactNode;
  actions?: ReactNode;
}) {
  return (
    <Paper
      variant="outlined"
      sx={{
        p: { xs: 3, md: 5 },
        borderRadius: '20px',
        background: 'linear-gradient(135deg, hsl(210, 100%, 97%) 0%, #ffffff 100%)',
      }}
    >
      <Stack direction="row" spacing={1} useFlexGap sx={{ flexWrap: 'wrap', mb: 2 }}>
        <Chip label={chips[0]} color="primary" />
        <Chip label={chips[1]} variant="outlined" />
        <Chip label={chips[2]} variant="outlined" />
      </Stack>
      <Typography variant="h3" component="h1" sx={{ fontWeight: 800, mb: 1.5 }}>
        {heading}
      </Typography>
      <Box sx={{ color: 'text.secondary', fontSize: '1.05rem', maxWidth: 760 }}>{children}</Box>
      {actions && (
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={1.5} sx={{ mt: 3 }}>
          {actions}
        </Stack>
      )}
    </Paper>
  );
}

export function SectionCard({ id, title, children }: { id?: string; title: string; children: ReactNode }) {
  return (
    <Paper variant="outlined" id={id} sx={{ p: { xs: 2.5, md: 3 }, borderRadius: '16px', height: '100%', ...ANCHOR_SX }}>
      <Typography variant="h6" component="h2" sx={{ fontWeight: 700, mb: 1 }}>
        {title}
      </Typography>
      <Box sx={{ color: 'text.secondary', '& ul, & ol': { pl: 2.5, my: 1 }, '& li': { mb: 0.5 } }}>{children}</Box>
    </Paper>
  );
}

export function LinkButton({
  href,
  variant = 'contained',
  icon,
  children,
}: {
  href: string;
  variant?: 'contained' | 'outlined' | 'text';
  icon?: ReactNode;
  children: ReactNode;
}) {
  return (
    <Button component={NextLink} href={href} prefetch={false} variant={variant} startIcon={icon}>
      {children}
    </Button>
  );
}

const KEY = '#8ab4f8';
const STRING = '#a5d6a7';

/** JSON with its keys and string values coloured. */
function highlightJson(code: string): ReactNode[] {
  const out: ReactNode[] = [];
  const token = /("(?:[^"\\]|\\.)*")(\s*:)?/g;
  let last = 0;
  let m: RegExpExecArray | null;
  while ((m = token.exec(code)) !== null) {
    if (m.index > last) out.push(code.slice(last, m.index));
    out.push(
      <span key={m.index} style={{ color: m[2] ? KEY : STRING }}>
        {m[1]}
      </span>,
    );
    if (m[2]) out.push(m[2]);
    last = token.lastIndex;
  }
  out.push(code.slice(last));
  return out;
}

/** Handlebars with its expressions coloured as keys and quoted text as strings. */
function highlightHandlebars(code: string): ReactNode[] {
  const out: ReactNode[] = [];
  const token = /(\{\{[^}]*\}\})|("[^"]*")/g;
  let last = 0;
  let m: RegExpExecArray | null;
  while ((m = token.exec(code)) !== null) {
    if (m.index > last) out.push(code.slice(last, m.index));
    out.push(
      <span key={m.index} style={{ color: m[1] ? KEY : STRING }}>
        {m[0]}
      </span>,
    );
    last = token.lastIndex;
  }
  out.push(code.slice(last));
  return out;
}

export function ExampleBlock({ label, syntax, code }: { label: string; syntax: 'json' | 'handlebars'; code: string }) {
  return (
    <Box sx={{ mt: 1.5 }}>
      <Stack direction="row" spacing={1} sx={{ mb: 1 }}>
        <Chip size="small" icon={<CodeRounded />} label={label} color="primary" variant="outlined" />
        <Chip size="small" variant="outlined" label={syntax === 'json' ? 'JSON highlighted' : 'Handlebars highlighted'} />
      </Stack>
      <Box
        component="pre"
        sx={{
          m: 0,
          p: 2,
          borderRadius: '12px',
          bgcolor: '#0f172a',
          color: '#e5e7eb',
          fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace',
          fontSize: '0.82rem',
          lineHeight: 1.6,
          overflowX: 'auto',
        }}
      >
        <code>{syntax === 'json' ? highlightJson(code) : highlightHandlebars(code)}</code>
      </Box>
    </Box>
  );
}

export function FeatureTile({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <Paper variant="outlined" sx={{ p: 2.5, borderRadius: '16px', height: '100%' }}>
      <Box
        sx={(t) => ({
          width: 40,
          height: 40,
          borderRadius: '10px',
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          color: 'primary.main',
          bgcolor: alpha(t.palette.primary.main, 0.1),
          mb: 1.5,
        })}
      >
        {icon}
      </Box>
      <Typography sx={{ fontWeight: 700, mb: 0.5 }}>{title}</Typography>
      <Typography variant="body2" sx={{ color: 'text.secondary' }}>
        {children}
      </Typography>
    </Paper>
  );
}
