'use client';

import type { ReactNode } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import { fade } from '@/components/theme/color';
import ErrorOutlineRoundedIcon from '@mui/icons-material/ErrorOutlineRounded';
import InfoOutlinedIcon from '@mui/icons-material/InfoOutlined';
import RefreshRoundedIcon from '@mui/icons-material/RefreshRounded';
import HomeOutlinedIcon from '@mui/icons-material/HomeOutlined';
import ArrowBackRoundedIcon from '@mui/icons-material/ArrowBackRounded';

export interface ErrorCardProps {
  heading: string;
  line: string;
  message?: string;
  digest?: string;
  caption: string;
  onRetry?: () => void;
  onDashboard: () => void;
  secondLabel: string;
  secondIcon: 'back' | 'home';
  onSecond: () => void;
}

// The card shared by the route error screen and the critical error screen.
export default function ErrorCard(props: ErrorCardProps) {
  const { heading, line, message, digest, caption, onRetry, onDashboard, secondLabel, secondIcon, onSecond } = props;
  return (
    <Box
      sx={{
        minHeight: '100vh',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        bgcolor: 'background.default',
        p: 2,
      }}
    >
      <Box
        role="alert"
        sx={(theme) => ({
          position: 'relative',
          width: '100%',
          maxWidth: 520,
          borderRadius: '24px',
          bgcolor: 'background.paper',
          border: `1px solid ${fade(theme.palette.divider, 0.6)}`,
          boxShadow: `0 24px 48px ${alpha('#000000', theme.palette.mode === 'dark' ? 0.4 : 0.08)}`,
          overflow: 'hidden',
          px: { xs: 3, sm: 5 },
          py: 5,
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          gap: 2.5,
          textAlign: 'center',
          '&::before': {
            content: '""',
            position: 'absolute',
            top: 0,
            left: 0,
            right: 0,
            height: 4,
            bgcolor: 'error.main',
            borderRadius: '24px 24px 0 0',
          },
        })}
      >
        <Box
          sx={(theme) => ({
            width: 96,
            height: 96,
            borderRadius: '20px',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            bgcolor: alpha(theme.palette.error.main, 0.08),
            border: `2px solid ${alpha(theme.palette.error.main, 0.2)}`,
          })}
        >
          <ErrorOutlineRoundedIcon sx={{ fontSize: 48, color: 'error.main' }} />
        </Box>
        <Box>
          <Typography variant="h4" component="h1" sx={{ fontWeight: 700, mb: 1 }}>
            {heading}
          </Typography>
          <Typography sx={{ color: 'text.secondary' }}>{line}</Typography>
        </Box>
        {(message || digest) && (
          <Box
            sx={(theme) => ({
              width: '100%',
              textAlign: 'left',
              p: 2,
              borderRadius: '12px',
              bgcolor: alpha(theme.palette.error.main, 0.06),
              border: `1px solid ${alpha(theme.palette.error.main, 0.2)}`,
            })}
          >
            <Stack direction="row" spacing={1} sx={{ alignItems: 'center', mb: 1 }}>
              <InfoOutlinedIcon sx={{ fontSize: 18, color: 'error.main' }} />
              <Typography variant="subtitle2" sx={{ color: 'error.main' }}>
                Error details
              </Typography>
            </Stack>
            {message && (
              <Typography
                component="pre"
                sx={{
                  m: 0,
                  fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace',
                  fontSize: '0.8rem',
                  whiteSpace: 'pre-wrap',
                  wordBreak: 'break-word',
                  overflowWrap: 'anywhere',
                }}
              >
                {message}
              </Typography>
            )}
            {digest && (
              <Typography variant="caption" sx={{ display: 'block', mt: message ? 1 : 0, color: 'text.secondary' }}>
                {'Error ID: ' + digest}
              </Typography>
            )}
          </Box>
        )}
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={1.5} sx={{ width: '100%', maxWidth: 400 }}>
          {onRetry && (
            <ScreenButton variant="contained" color="error" icon={<RefreshRoundedIcon />} onClick={onRetry}>
              Try again
            </ScreenButton>
          )}
          <ScreenButton variant="contained" color="primary" icon={<HomeOutlinedIcon />} onClick={onDashboard}>
            Dashboard
          </ScreenButton>
          <ScreenButton
            variant="outlined"
            color="inherit"
            icon={secondIcon === 'back' ? <ArrowBackRoundedIcon /> : <HomeOutlinedIcon />}
            onClick={onSecond}
          >
            {secondLabel}
          </ScreenButton>
        </Stack>
        <Typography variant="caption" sx={{ color: 'text.secondary' }}>
          {caption}
        </Typography>
      </Box>
    </Box>
  );
}

function ScreenButton(props: {
  variant: 'contained' | 'outlined';
  color: 'error' | 'primary' | 'inherit';
  icon: ReactNode;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <Button variant={props.variant} color={props.color} startIcon={props.icon} onClick={props.onClick} fullWidth>
      {props.children}
    </Button>
  );
}
