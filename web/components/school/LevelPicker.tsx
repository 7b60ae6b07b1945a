'use client';

import Box from '@mui/material/Box';
import Chip from '@mui/material/Chip';
import Stack from '@mui/material/Stack';
import ToggleButton from '@mui/material/ToggleButton';
import ToggleButtonGroup from '@mui/material/ToggleButtonGroup';
import Typography from '@mui/material/Typography';
import ChildCareRoundedIcon from '@mui/icons-material/ChildCareRounded';
import SchoolRoundedIcon from '@mui/icons-material/SchoolRounded';
import AccountBalanceRoundedIcon from '@mui/icons-material/AccountBalanceRounded';
import type { ReactElement } from 'react';
import { LEVELS, pickerCaption, type EducationLevel } from '@/lib/school/levels';
import { useSchoolLevel } from './SchoolLevelProvider';

const ICONS: Record<EducationLevel, () => ReactElement> = {
  primary: () => <ChildCareRoundedIcon fontSize="small" />,
  high_school: () => <SchoolRoundedIcon fontSize="small" />,
  tertiary: () => <AccountBalanceRoundedIcon fontSize="small" />,
};

export function LevelIcon({ level }: { level: EducationLevel }) {
  return ICONS[level]();
}

// The level picker: one chip with a single level, chips (compact) or toggle buttons (full).
export default function LevelPicker({ compact = false }: { compact?: boolean }) {
  const { enabledLevels, activeLevel, setActiveLevel } = useSchoolLevel();
  if (enabledLevels.length <= 1) {
    const only = enabledLevels[0] ?? 'primary';
    return <Chip variant="outlined" icon={<LevelIcon level={only} />} label={LEVELS[only].label} data-testid="level-picker" />;
  }
  if (compact) {
    return (
      <Stack direction="row" spacing={1} data-testid="level-picker">
        {enabledLevels.map((level) => (
          <Chip
            key={level}
            icon={<LevelIcon level={level} />}
            label={LEVELS[level].shortLabel}
            color={level === activeLevel ? 'primary' : 'default'}
            variant={level === activeLevel ? 'filled' : 'outlined'}
            onClick={() => setActiveLevel(level)}
          />
        ))}
      </Stack>
    );
  }
  return (
    <Box data-testid="level-picker">
      <Typography variant="overline" color="text.secondary">
        Education level
      </Typography>
      <ToggleButtonGroup
        exclusive
        value={activeLevel}
        onChange={(_, level: EducationLevel | null) => {
          if (level) setActiveLevel(level);
        }}
      >
        {enabledLevels.map((level) => (
          <ToggleButton key={level} value={level} sx={{ flexDirection: 'column', alignItems: 'flex-start', gap: 0.5 }}>
            <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
              <LevelIcon level={level} />
              <span>{LEVELS[level].shortLabel}</span>
            </Stack>
            <Typography variant="caption" color="text.secondary">
              {pickerCaption(level)}
            </Typography>
          </ToggleButton>
        ))}
      </ToggleButtonGroup>
    </Box>
  );
}
