import type { ReactNode } from 'react';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { formatCount } from '@/lib/page-utils';

// A row of labelled figures under a page's header (a number is a count: "100,000"); each value
// carries the test id "figure-<label>".
export default function FigureStrip({ figures }: { figures: readonly (readonly [string, ReactNode])[] }) {
  return (
    <Stack direction="row" spacing={2} sx={{ my: 3, flexWrap: 'wrap' }} useFlexGap>
      {figures.map(([label, value]) => (
        <Paper key={label} variant="outlined" sx={{ px: 2.5, py: 1.5, minWidth: 140 }}>
          <Typography variant="caption" color="text.secondary">
            {label}
          </Typography>
          <Typography variant="h5" data-testid={`figure-${label}`}>
            {typeof value === 'number' ? formatCount(value) : value}
          </Typography>
        </Paper>
      ))}
    </Stack>
  );
}
