'use client';

import Box from '@mui/material/Box';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import HourglassTopRounded from '@mui/icons-material/HourglassTopRounded';
import WarningAmberRounded from '@mui/icons-material/WarningAmberRounded';
import { useAuth } from '@/components/auth/AuthProvider';
import { useModuleAccess } from '@/components/access/ModuleAccess';
import { UserAvatar } from '@/components/frame/AccountMenu';
import { accountEmail, accountName } from '@/lib/account';

function Detail({ label, value }: { label: string; value: string }) {
  return (
    <Box sx={{ minWidth: 160 }}>
      <Typography variant="caption" sx={{ color: 'text.secondary', textTransform: 'uppercase', letterSpacing: '0.06em' }}>
        {label}
      </Typography>
      <Typography sx={{ fontWeight: 600 }}>{value}</Typography>
    </Box>
  );
}

const roleLabel = (role: string | null | undefined) => (role ? role[0].toUpperCase() + role.slice(1) : 'User');

// The landing page of the signed-in area, as far as this release goes: who is
// signed in, for which organisation, and whether they are still waiting to join.
export default function DashboardHome() {
  const { user } = useAuth();
  const { isReady, hasAssignedModules, isOwner, role } = useModuleAccess();

  if (!isReady) {
    return (
      <Box sx={{ minHeight: '40vh', display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
        <CircularProgress />
      </Box>
    );
  }

  const meta = user?.publicMetadata ?? {};
  const pending = meta.role === 'pending';
  const first = user?.firstName?.trim();
  const company = pending ? meta.pendingCompanyName || meta.companyName : meta.companyName;

  return (
    <Stack spacing={2} sx={{ width: '100%', maxWidth: 1700 }}>
      <Paper
        sx={(theme) => ({
          p: { xs: 3, md: 4 },
          background: `linear-gradient(135deg, ${alpha(theme.palette.primary.main, 0.12)} 0%, ${alpha(theme.palette.primary.main, 0.03)} 100%)`,
          border: `1px solid ${alpha(theme.palette.primary.main, 0.2)}`,
        })}
      >
        <Typography variant="overline" sx={{ color: 'primary.dark', fontWeight: 700, letterSpacing: '0.1em' }}>
          School Management System
        </Typography>
        <Typography variant="h4" component="h2" sx={{ fontWeight: 700, mt: 0.5 }}>
          {first ? `Welcome back, ${first}.` : 'Welcome back.'}
        </Typography>
        <Typography sx={{ color: 'text.secondary', mt: 1 }}>
          Campus overview — enrollment, attendance, fees, exams, and quick access to all modules.
        </Typography>
      </Paper>

      {pending && (
        <Paper role="status" sx={{ p: 3, display: 'flex', gap: 2, alignItems: 'flex-start' }}>
          <Box sx={(t) => ({ p: 1, borderRadius: '10px', color: 'info.dark', bgcolor: alpha(t.palette.info.main, 0.18), display: 'flex' })}>
            <HourglassTopRounded />
          </Box>
          <Box>
            <Typography variant="h6" component="h3" sx={{ fontWeight: 700 }}>
              Join request pending
            </Typography>
            <Typography sx={{ color: 'text.secondary', mt: 0.5 }}>
              Your join request to <b>{company || 'the organisation'}</b> is pending approval. You will be notified once
              approved.
            </Typography>
          </Box>
        </Paper>
      )}

      {!pending && !hasAssignedModules && (
        <Paper role="status" sx={{ p: 3, display: 'flex', gap: 2, alignItems: 'flex-start' }}>
          <WarningAmberRounded sx={{ color: 'warning.main', mt: 0.25 }} />
          <Box>
            <Typography variant="h6" component="h3" sx={{ fontWeight: 700 }}>
              No modules assigned
            </Typography>
            <Typography sx={{ color: 'text.secondary', mt: 0.5 }}>
              Your account is active, but you don&apos;t have access to any modules yet. Ask your administrator to assign
              modules in the Administration panel.
            </Typography>
          </Box>
        </Paper>
      )}

      <Paper sx={{ p: 3 }}>
        <Typography variant="subtitle2" sx={{ color: 'text.secondary', mb: 2 }}>
          Signed in
        </Typography>
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={3} sx={{ alignItems: { md: 'center' } }}>
          <Stack direction="row" spacing={2} sx={{ alignItems: 'center', minWidth: 0 }}>
            <UserAvatar size={56} name={accountName(user)} email={accountEmail(user)} picture={user?.imageUrl} />
            <Box sx={{ minWidth: 0 }}>
              <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
                <Typography variant="h6" component="p" sx={{ fontWeight: 700 }} data-testid="signed-in-name" noWrap>
                  {accountName(user)}
                </Typography>
                {isOwner && <Chip label="Owner" size="small" color="primary" />}
              </Stack>
              <Typography sx={{ color: 'text.secondary' }} noWrap>
                {accountEmail(user)}
              </Typography>
            </Box>
          </Stack>
          <Box sx={{ flex: 1 }} />
          <Stack direction="row" spacing={4} useFlexGap sx={{ flexWrap: 'wrap' }}>
            <Detail label="Organisation" value={company || '—'} />
            <Detail label="Role" value={roleLabel(role)} />
          </Stack>
        </Stack>
      </Paper>
    </Stack>
  );
}
