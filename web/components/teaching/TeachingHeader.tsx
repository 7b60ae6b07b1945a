'use client';

import type { ReactNode } from 'react';
import Box from '@mui/material/Box';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import LevelPicker from '@/components/school/LevelPicker';

interface Props {
  title: string;
  text: string;
  action: ReactNode;
  figures: readonly (readonly [string, number])[];
}

// The header of the timetable and learning pages: the title under "Academics", the compact
// level picker with the page's main button, and the strip of figures.
export default function TeachingHeader({ title, text, action, figures }: Props) {
  return (
    <Paper sx={{ p: { xs: 2, md: 3 }, mb: 2 }}>
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ justifyContent: 'space-between', alignItems: { md: 'center' } }}>
        <Box>
          <Typography variant="overline" sx={{ color: 'primary.dark', fontWeight: 700, letterSpacing: '0.1em' }}>
            Academics
          </Typography>
          <Typography variant="h4" component="h1" sx={{ fontWeight: 800 }}>
            {title}
          </Typography>
          <Typography color="text.secondary" sx={{ maxWidth: 640 }}>
            {text}
          </Typography>
        </Box>
        <Stack direction="row" spacing={2} sx={{ alignItems: 'center', flexWrap: 'wrap' }} useFlexGap>
          <LevelPicker compact />
          {action}
        </Stack>
      </Stack>
      <Stack direction="row" spacing={2} sx={{ mt: 2, flexWrap: 'wrap' }} useFlexGap>
        {figures.map(([label, value]) => (
          <Paper key={label} variant="outlined" sx={{ px: 2.5, py: 1.5, minWidth: 140 }}>
            <Typography variant="caption" color="text.secondary">
              {label}
            </Typography>
            <Typography variant="h5" sx={{ fontWeight: 700 }} data-testid={`figure-${label}`}>
              {value}
            </Typography>
          </Paper>
        ))}
      </Stack>
    </Paper>
  );
}
