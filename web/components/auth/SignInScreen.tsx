'use client';

import { useEffect } from 'react';
import NextLink from 'next/link';
import { useRouter } from 'next/navigation';
import Box from '@mui/material/Box';
import Chip from '@mui/material/Chip';
import Link from '@mui/material/Link';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { alpha, keyframes } from '@mui/material/styles';
import CloudOffOutlined from '@mui/icons-material/CloudOffOutlined';
import LockOutlined from '@mui/icons-material/LockOutlined';
import SchoolOutlined from '@mui/icons-material/SchoolOutlined';
import AuthForm from './AuthForm';
import { useAuth } from './AuthProvider';

const drift = keyframes`
  0%, 100% { transform: translate(0, 0) scale(1); }
  50% { transform: translate(24px, -28px) scale(1.06); }
`;

const TAGLINE = 'Records, fees and people, kept close on this device.';

function BrandColumn() {
  return (
    <Box
      sx={{
        position: 'relative',
        overflow: 'hidden',
        bgcolor: '#f2f5f4',
        display: 'flex',
        flexDirection: 'column',
        justifyContent: 'center',
        px: { xs: 3, md: 8 },
        py: { xs: 4, md: 8 },
        minHeight: { md: '100vh' },
      }}
    >
      <Box
        aria-hidden
        sx={{
          position: 'absolute',
          inset: 0,
          backgroundImage: 'url(/zelk-bg.png)',
          backgroundRepeat: 'no-repeat',
          backgroundPosition: 'center',
          backgroundSize: 'cover',
          opacity: 0.06,
        }}
      />
      {[
        { size: 320, top: '-80px', left: '-90px', delay: '0s' },
        { size: 260, bottom: '-60px', right: '10%', delay: '-7s' },
      ].map(({ size, delay, ...at }) => (
        <Box
          key={delay}
          aria-hidden
          sx={(theme) => ({
            position: 'absolute',
            width: size,
            height: size,
            borderRadius: '50%',
            // A soft-edged disc without a blur filter, which is costly to animate.
            background: `radial-gradient(circle, ${alpha(theme.palette.primary.main, 0.28)} 0%, ${alpha(theme.palette.primary.main, 0)} 70%)`,
            animation: `${drift} 14s ease-in-out ${delay} infinite`,
            ...at,
          })}
        />
      ))}
      <Stack spacing={3} sx={{ position: 'relative', maxWidth: 520, alignItems: { xs: 'center', md: 'flex-start' }, textAlign: { xs: 'center', md: 'left' } }}>
        <Box
          component="img"
          src="/favicon-slimbg.png"
          alt="Quorin Zelk"
          sx={{ width: 280, height: 75, objectFit: 'contain', objectPosition: { xs: 'center', md: 'left center' } }}
        />
        <Box sx={{ display: { xs: 'none', md: 'block' } }}>
          <Typography variant="overline" sx={{ color: 'primary.dark', fontWeight: 700, letterSpacing: '0.14em' }}>
            Quorin Zelk School
          </Typography>
          <Typography component="h2" sx={{ fontSize: '2.75rem', fontWeight: 700, lineHeight: 1.1, mt: 1 }}>
            Your campus,
            <br />
            one calm workspace.
          </Typography>
        </Box>
        <Typography sx={{ fontStyle: 'italic', color: 'text.secondary', fontSize: '1.05rem' }}>{TAGLINE}</Typography>
        <Stack direction="row" spacing={1} useFlexGap sx={{ display: { xs: 'none', md: 'flex' }, flexWrap: 'wrap' }}>
          <Chip icon={<CloudOffOutlined />} label="Offline-ready" sx={{ bgcolor: '#fff' }} />
          <Chip icon={<LockOutlined />} label="Secure local data" sx={{ bgcolor: '#fff' }} />
          <Chip icon={<SchoolOutlined />} label="Students · Fees · Staff" sx={{ bgcolor: '#fff' }} />
        </Stack>
      </Stack>
    </Box>
  );
}

export default function SignInScreen() {
  const { isLoaded, isSignedIn } = useAuth();
  const router = useRouter();

  useEffect(() => {
    if (isLoaded && isSignedIn) router.replace('/dashboard');
  }, [isLoaded, isSignedIn, router]);

  if (!isLoaded || isSignedIn) return <Box sx={{ minHeight: '100vh', bgcolor: 'background.default' }} />;

  return (
    <Box sx={{ minHeight: '100vh', display: 'grid', gridTemplateColumns: { xs: '1fr', md: '1fr 1fr' }, bgcolor: 'background.paper' }}>
      <BrandColumn />
      <Box sx={{ display: 'flex', alignItems: 'center', justifyContent: 'center', px: { xs: 3, sm: 6 }, py: 6 }}>
        <Stack spacing={3} sx={{ width: '100%', maxWidth: 460 }}>
          <Box>
            <Typography variant="overline" sx={{ color: 'primary.main', fontWeight: 700, letterSpacing: '0.14em' }}>
              Sign in
            </Typography>
            <Typography variant="h4" component="h1" sx={{ fontWeight: 700 }}>
              Pick up where you left off
            </Typography>
          </Box>
          <AuthForm initialMode="login" />
          <Typography variant="body2" sx={{ color: 'text.secondary', textAlign: 'center' }}>
            Need help?{' '}
            <Link component={NextLink} href="/docs" prefetch={false} underline="hover">
              Visit the docs
            </Link>
          </Typography>
        </Stack>
      </Box>
    </Box>
  );
}
