'use client';

import { useRouter } from 'next/navigation';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { alpha, keyframes } from '@mui/material/styles';
import ExploreOutlinedIcon from '@mui/icons-material/ExploreOutlined';
import HelpOutlineRoundedIcon from '@mui/icons-material/HelpOutlineRounded';
import HomeOutlinedIcon from '@mui/icons-material/HomeOutlined';
import ArrowBackRoundedIcon from '@mui/icons-material/ArrowBackRounded';
import WarningAmberRoundedIcon from '@mui/icons-material/WarningAmberRounded';
import AppTheme from '@/components/theme/AppTheme';

const float = keyframes`
  0%, 100% { transform: translateY(0); }
  50% { transform: translateY(-20px); }
`;

const ripple = keyframes`
  0% { transform: scale(0.8); opacity: 1; }
  100% { transform: scale(1.3); opacity: 0; }
`;

export default function NotFoundScreen() {
  const router = useRouter();
  return (
    <AppTheme>
      <Box
        sx={(theme) => ({
          minHeight: '100vh',
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          p: 2,
          bgcolor: 'background.default',
          backgroundImage: `radial-gradient(circle at center, ${
            theme.palette.mode === 'dark'
              ? alpha(theme.palette.warning.main, 0.1)
              : alpha(theme.palette.warning.light, 0.15)
          } 0%, transparent 50%)`,
        })}
      >
        <Box
          sx={(theme) => ({
            position: 'relative',
            width: '100%',
            maxWidth: 720,
            borderRadius: '32px',
            overflow: 'hidden',
            background: `linear-gradient(180deg, ${alpha(theme.palette.background.paper, 0.95)} 0%, ${alpha(
              theme.palette.background.paper,
              0.85,
            )} 100%)`,
            border: `1px solid ${alpha(theme.palette.warning.main, 0.2)}`,
            boxShadow: `0 24px 60px ${alpha(theme.palette.warning.main, 0.12)}`,
            px: { xs: 3, sm: 6 },
            py: { xs: 5, sm: 6 },
            display: 'flex',
            flexDirection: 'column',
            alignItems: 'center',
            gap: 3,
            textAlign: 'center',
            '&::before': {
              content: '""',
              position: 'absolute',
              top: 0,
              left: 0,
              right: 0,
              height: 4,
              background: `linear-gradient(90deg, ${theme.palette.warning.light}, ${theme.palette.warning.main}, ${theme.palette.warning.dark})`,
            },
          })}
        >
          <Typography
            component="p"
            sx={(theme) => ({
              fontSize: '8rem',
              fontWeight: 900,
              lineHeight: 1,
              background: `linear-gradient(135deg, ${theme.palette.warning.light} 0%, ${theme.palette.warning.main} 50%, ${theme.palette.warning.dark} 100%)`,
              WebkitBackgroundClip: 'text',
              backgroundClip: 'text',
              WebkitTextFillColor: 'transparent',
              color: 'transparent',
            })}
          >
            404
          </Typography>
          <Box
            sx={(theme) => ({
              position: 'relative',
              width: 140,
              height: 140,
              borderRadius: '50%',
              display: 'flex',
              alignItems: 'center',
              justifyContent: 'center',
              background: `linear-gradient(135deg, ${alpha(theme.palette.warning.main, 0.15)} 0%, ${alpha(
                theme.palette.warning.main,
                0.25,
              )} 100%)`,
            })}
          >
            {[0, 0.5].map((delay) => (
              <Box
                key={delay}
                aria-hidden
                sx={(theme) => ({
                  position: 'absolute',
                  inset: 0,
                  borderRadius: '50%',
                  border: `2px solid ${alpha(theme.palette.warning.main, 0.35)}`,
                  animation: `${ripple} 3s ease-out ${delay}s infinite`,
                })}
              />
            ))}
            <WarningAmberRoundedIcon
              sx={{ fontSize: 72, color: 'warning.main', animation: `${float} 3s ease-in-out infinite` }}
            />
          </Box>
          <Box>
            <Typography variant="h4" component="h1" sx={{ fontWeight: 700, mb: 1 }}>
              Page Not Found
            </Typography>
            <Typography sx={{ color: 'text.secondary', maxWidth: 520, mx: 'auto' }}>
              The page you&apos;re looking for doesn&apos;t exist or has been moved. It might have been deleted, renamed, or
              the URL might be incorrect.
            </Typography>
          </Box>
          <Stack direction={{ xs: 'column', sm: 'row' }} spacing={1.5} sx={{ width: '100%', justifyContent: 'center' }}>
            <Button
              variant="contained"
              startIcon={<HomeOutlinedIcon />}
              onClick={() => router.push('/')}
              sx={(theme) => ({
                background: `linear-gradient(135deg, ${theme.palette.primary.main} 0%, ${theme.palette.primary.dark} 100%)`,
              })}
            >
              Go to Dashboard
            </Button>
            <Button variant="outlined" color="warning" startIcon={<ArrowBackRoundedIcon />} onClick={() => router.back()}>
              Go Back
            </Button>
            <Button variant="outlined" color="inherit" startIcon={<ExploreOutlinedIcon />} onClick={() => router.push('/')}>
              Explore
            </Button>
          </Stack>
          <Stack
            direction="row"
            spacing={1}
            sx={(theme) => ({
              alignItems: 'center',
              px: 2,
              py: 1.5,
              borderRadius: '12px',
              bgcolor: alpha(theme.palette.warning.main, 0.05),
              border: `1px solid ${alpha(theme.palette.warning.main, 0.2)}`,
              textAlign: 'left',
            })}
          >
            <HelpOutlineRoundedIcon sx={{ color: 'warning.main', fontSize: 20 }} />
            <Typography variant="body2" sx={{ color: 'text.secondary' }}>
              Need help? Check the URL or contact support if you believe this is an error.
            </Typography>
          </Stack>
        </Box>
      </Box>
    </AppTheme>
  );
}
