'use client';

import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import PlayCircleOutlineRounded from '@mui/icons-material/PlayCircleOutlineRounded';
import { useFrameNavigate } from './useFrameNavigate';

export default function HelpCard({ onNavigate }: { onNavigate?: () => void }) {
  const navigate = useFrameNavigate();
  return (
    <Box
      sx={(theme) => ({
        m: 1.5,
        p: 2,
        borderRadius: '12px',
        background: `linear-gradient(135deg, ${alpha(theme.palette.primary.main, 0.1)} 0%, ${alpha(theme.palette.primary.main, 0.03)} 100%)`,
        border: `1px solid ${alpha(theme.palette.primary.main, 0.18)}`,
      })}
    >
      <Box sx={{ display: 'flex', alignItems: 'center', gap: 1, mb: 0.5 }}>
        <PlayCircleOutlineRounded sx={{ color: 'primary.main' }} fontSize="small" />
        <Typography sx={{ fontWeight: 700 }}>Watch tutorials</Typography>
      </Box>
      <Typography variant="caption" component="p" sx={{ color: 'text.secondary', mb: 1.5 }}>
        Step-by-step module guides
      </Typography>
      <Button
        variant="contained"
        size="small"
        fullWidth
        onClick={() => {
          navigate('/docs');
          onNavigate?.();
        }}
      >
        Open docs
      </Button>
    </Box>
  );
}
