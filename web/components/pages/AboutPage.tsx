'use client';

import type { ReactNode } from 'react';
import Box from '@mui/material/Box';
import Container from '@mui/material/Container';
import Grid from '@mui/material/Grid';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import AllInclusiveOutlined from '@mui/icons-material/AllInclusiveOutlined';
import AppsRounded from '@mui/icons-material/AppsRounded';
import BoltOutlined from '@mui/icons-material/BoltOutlined';
import CloudOutlined from '@mui/icons-material/CloudOutlined';
import GroupsOutlined from '@mui/icons-material/GroupsOutlined';
import InsightsOutlined from '@mui/icons-material/InsightsOutlined';
import ShieldOutlined from '@mui/icons-material/ShieldOutlined';
import TrendingUpOutlined from '@mui/icons-material/TrendingUpOutlined';
import VerifiedUserOutlined from '@mui/icons-material/VerifiedUserOutlined';

const FIGURES: [ReactNode, string, string][] = [
  [<AppsRounded key="m" />, '10+', 'Modules'],
  [<VerifiedUserOutlined key="s" />, '99.9%', 'Security'],
  [<TrendingUpOutlined key="u" />, '99.9%', 'Uptime'],
];

const FEATURES: [ReactNode, string, string, string][] = [
  [<ShieldOutlined key="1" />, 'Secure & Reliable', 'Enterprise-grade security with end-to-end encryption and compliance standards.', '#667eea'],
  [<BoltOutlined key="2" />, 'Lightning Fast', 'Optimized performance with real-time updates and instant data synchronization.', '#4facfe'],
  [<InsightsOutlined key="3" />, 'Advanced Analytics', 'Powerful insights and reporting tools to make data-driven decisions.', '#81c784'],
  [<CloudOutlined key="4" />, 'Cloud-Based', 'Access your data anywhere, anytime with our secure cloud infrastructure.', '#ff9800'],
  [<GroupsOutlined key="5" />, 'Team Collaboration', 'Seamless collaboration tools to keep your team connected and productive.', '#9c27b0'],
  [<AllInclusiveOutlined key="6" />, 'All-in-One Solution', 'Complete ERP system covering HR, Finance, Procurement, Inventory, and more.', '#00bcd4'],
];

export default function AboutPage() {
  return (
    <Box
      sx={(theme) => ({
        minHeight: '100vh',
        bgcolor: 'background.default',
        backgroundImage: `radial-gradient(circle at 0% 0%, ${alpha(theme.palette.primary.main, theme.palette.mode === 'dark' ? 0.25 : 0.12)} 0%, transparent 55%)`,
        py: { xs: 4, md: 8 },
      })}
    >
      <Container maxWidth="lg">
        <Stack spacing={{ xs: 5, md: 7 }}>
          <Box
            sx={(theme) => ({
              position: 'relative',
              overflow: 'hidden',
              borderRadius: '32px',
              px: { xs: 3, md: 8 },
              py: { xs: 6, md: 9 },
              textAlign: 'center',
              color: theme.palette.primary.contrastText,
              background: `linear-gradient(135deg, ${theme.palette.primary.dark} 0%, ${theme.palette.primary.main} 100%)`,
            })}
          >
            {[
              { size: 360, top: -140, right: -100 },
              { size: 260, bottom: -120, left: -60 },
            ].map(({ size, ...at }) => (
              <Box
                key={size}
                aria-hidden
                sx={{
                  position: 'absolute',
                  width: size,
                  height: size,
                  borderRadius: '50%',
                  background: 'radial-gradient(circle, rgba(255,255,255,0.18) 0%, rgba(255,255,255,0) 70%)',
                  ...at,
                }}
              />
            ))}
            <Typography
              variant="h1"
              sx={{
                position: 'relative',
                fontWeight: 800,
                fontSize: { xs: '2.5rem', md: '3.5rem' },
                background: 'linear-gradient(180deg, #ffffff 0%, rgba(255,255,255,0.78) 100%)',
                WebkitBackgroundClip: 'text',
                backgroundClip: 'text',
                WebkitTextFillColor: 'transparent',
              }}
            >
              Quorin Zelk ERP
            </Typography>
            <Typography sx={{ position: 'relative', fontSize: '1.2rem', fontWeight: 500, mt: 2, maxWidth: 760, mx: 'auto' }}>
              A comprehensive, secure, and reliable Enterprise Resource Planning solution designed to streamline your business
              operations.
            </Typography>
            <Typography sx={{ position: 'relative', mt: 2, opacity: 0.9, maxWidth: 760, mx: 'auto' }}>
              Transform your business with our all-in-one ERP platform: students, fees, finance, staff and reports work from
              one set of records, on your own machine, whether or not the network is there.
            </Typography>
          </Box>

          <Grid container spacing={2.5}>
            {FIGURES.map(([icon, value, label]) => (
              <Grid key={label} size={{ xs: 12, sm: 4 }}>
                <Paper
                  sx={{
                    p: 3,
                    borderRadius: '20px',
                    textAlign: 'center',
                    transition: 'transform .3s',
                    '&:hover': { transform: 'translateY(-4px)' },
                  }}
                >
                  <Box sx={{ color: 'primary.main', '& svg': { fontSize: 32 } }}>{icon}</Box>
                  <Typography sx={{ fontSize: '2.25rem', fontWeight: 800, lineHeight: 1.2 }}>{value}</Typography>
                  <Typography sx={{ color: 'text.secondary', fontWeight: 500 }}>{label}</Typography>
                </Paper>
              </Grid>
            ))}
          </Grid>

          <Box sx={{ textAlign: 'center' }}>
            <Typography variant="h3" component="h2" sx={{ fontWeight: 800 }}>
              Why Choose Quorin Zelk?
            </Typography>
            <Typography sx={{ color: 'text.secondary', mt: 1.5, fontSize: '1.05rem' }}>
              Discover the powerful features that make Quorin Zelk the perfect ERP solution for your business.
            </Typography>
          </Box>

          <Grid container spacing={3}>
            {FEATURES.map(([icon, title, text, color]) => (
              <Grid key={title} size={{ xs: 12, sm: 6, md: 4 }}>
                <Box
                  sx={(theme) => ({
                    position: 'relative',
                    height: '100%',
                    p: 3.5,
                    borderRadius: '24px',
                    overflow: 'hidden',
                    background: `linear-gradient(180deg, ${alpha(theme.palette.background.paper, 0.95)} 0%, ${alpha(theme.palette.background.paper, 0.8)} 100%)`,
                    border: `1px solid ${theme.palette.divider}`,
                    boxShadow: '0 10px 30px rgba(16, 24, 40, 0.06)',
                    transition: 'transform .4s, box-shadow .4s, border-color .4s',
                    '&::before': {
                      content: '""',
                      position: 'absolute',
                      top: 0,
                      left: 0,
                      right: 0,
                      height: 4,
                      bgcolor: 'primary.main',
                      opacity: 0,
                      transition: 'opacity .3s',
                    },
                    '& .feature-icon': { transition: 'transform .3s' },
                    '&:hover': {
                      transform: 'translateY(-8px) scale(1.02)',
                      boxShadow: `0 24px 48px ${alpha(theme.palette.primary.main, 0.18)}`,
                      borderColor: alpha(theme.palette.primary.main, 0.5),
                    },
                    '&:hover::before': { opacity: 1 },
                    '&:hover .feature-icon': { transform: 'scale(1.1) rotate(5deg)' },
                  })}
                >
                  <Box
                    className="feature-icon"
                    sx={{
                      width: 64,
                      height: 64,
                      borderRadius: '16px',
                      display: 'flex',
                      alignItems: 'center',
                      justifyContent: 'center',
                      color,
                      bgcolor: alpha(color, 0.14),
                      mb: 2.5,
                      '& svg': { fontSize: 48 },
                    }}
                  >
                    {icon}
                  </Box>
                  <Typography variant="h6" component="h3" sx={{ fontWeight: 700, mb: 1 }}>
                    {title}
                  </Typography>
                  <Typography sx={{ color: 'text.secondary' }}>{text}</Typography>
                </Box>
              </Grid>
            ))}
          </Grid>

          <Paper sx={{ p: { xs: 3, md: 5 }, borderRadius: '24px', textAlign: 'center' }}>
            <Typography variant="h4" component="h2" sx={{ fontWeight: 800, mb: 2 }}>
              Our Mission
            </Typography>
            <Typography sx={{ color: 'text.secondary', fontSize: '1.05rem', maxWidth: 820, mx: 'auto' }}>
              At Quorin Zelk, we&apos;re committed to providing businesses with a powerful, intuitive, and secure ERP solution
              that keeps their records in their own hands: fast to learn, dependable offline, and ready to grow from one school
              to many.
            </Typography>
          </Paper>
        </Stack>
      </Container>
    </Box>
  );
}
