'use client';

import { useCallback, useEffect, useRef, useState } from 'react';
import { useRouter } from 'next/navigation';
import Alert from '@mui/material/Alert';
import Avatar from '@mui/material/Avatar';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import CircularProgress from '@mui/material/CircularProgress';
import Grid from '@mui/material/Grid';
import InputAdornment from '@mui/material/InputAdornment';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import PersonOutlineOutlined from '@mui/icons-material/PersonOutlineOutlined';
import { useAuth } from '@/components/auth/AuthProvider';
import { authGetCurrentUser } from '@/lib/api/auth';
import { userProfileGetCurrent, userProfileUpdateCurrent } from '@/lib/api/users';
import { errorText } from '@/lib/bridge';
import { memberDisplayName, memberInitial } from '@/lib/page-utils';
import { buildProfileForm, emptyProfileForm, mergeSaved, type ProfileForm } from '@/lib/user_profile/profile-form';

export type ProfileMessage = { text: string; severity: 'success' | 'error' };

interface Props {
  title?: string;
  description?: string;
  onMessage?: (message: ProfileMessage) => void;
  compact?: boolean;
}

const DEFAULT_DESCRIPTION =
  'View and update your account details. Changes are saved on this device and in the local database.';

export default function ProfileEditor({ title = 'My profile', description = DEFAULT_DESCRIPTION, onMessage, compact = false }: Props) {
  const auth = useAuth();
  const router = useRouter();
  const [form, setForm] = useState<ProfileForm>(emptyProfileForm);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');

  const report = useCallback(
    (text: string, severity: ProfileMessage['severity']) => {
      if (onMessage) onMessage({ text, severity });
      else if (severity === 'error') setError(text);
    },
    [onMessage],
  );

  const sessionUser = auth.user;
  const load = useCallback(async () => {
    if (!auth.isLoaded) return;
    if (!auth.isSignedIn) {
      setLoading(false);
      return;
    }
    setLoading(true);
    try {
      const [profile, current] = await Promise.all([userProfileGetCurrent(), authGetCurrentUser()]);
      if (profile && !profile.success && profile.error) console.error('Profile API:', profile.error);
      setForm(buildProfileForm(sessionUser, current?.user ?? null, profile && profile.success ? profile.data : null));
    } catch (e) {
      setForm(buildProfileForm(sessionUser, null, null));
      report(errorText(e) || 'Failed to load profile', 'error');
    } finally {
      setLoading(false);
    }
  }, [auth.isLoaded, auth.isSignedIn, sessionUser, report]);

  // Loads once the session is known, and again for another signed-in user; a
  // reload of the same user after a save keeps what the save answered.
  const userId = sessionUser?.id;
  const loadRef = useRef(load);
  useEffect(() => {
    loadRef.current = load;
  }, [load]);
  useEffect(() => {
    void loadRef.current();
  }, [auth.isLoaded, auth.isSignedIn, userId]);

  const save = async () => {
    if (!form.id) return;
    setSaving(true);
    try {
      const answer = await userProfileUpdateCurrent({
        firstName: form.firstName,
        lastName: form.lastName,
        username: form.username,
        phone: form.phone,
        imageUrl: form.imageUrl,
      });
      if (!answer || !answer.success || !answer.data) {
        report(answer?.error || 'Failed to save profile', 'error');
        return;
      }
      setForm((f) => mergeSaved(f, answer.data));
      setError('');
      report('Profile saved successfully', 'success');
      await auth.reload();
      router.refresh();
    } catch (e) {
      report(errorText(e) || 'Failed to save profile', 'error');
    } finally {
      setSaving(false);
    }
  };

  const set = (key: keyof ProfileForm) => (e: React.ChangeEvent<HTMLInputElement>) =>
    setForm((f) => ({ ...f, [key]: e.target.value }));

  const busy = !auth.isLoaded || loading;
  if (busy) {
    return (
      <Paper sx={{ p: 4, display: 'flex', justifyContent: 'center' }}>
        <CircularProgress />
      </Paper>
    );
  }
  if (!auth.isSignedIn) return <Alert severity="warning">Sign in to view your profile.</Alert>;

  const avatarSize = compact ? 56 : 72;
  return (
    <Paper sx={{ p: compact ? 2.5 : 3.5 }}>
      <Stack direction="row" spacing={2.5} sx={{ alignItems: 'center', mb: 3 }}>
        <Avatar
          src={form.imageUrl || undefined}
          alt={memberDisplayName(form)}
          sx={{ width: avatarSize, height: avatarSize, fontSize: avatarSize * 0.4, fontWeight: 700, bgcolor: 'primary.main' }}
        >
          {memberInitial(form)}
        </Avatar>
        <Box sx={{ minWidth: 0 }}>
          <Typography variant={compact ? 'h6' : 'h5'} component="h3" sx={{ fontWeight: 700 }}>
            {title}
          </Typography>
          <Typography variant="body2" sx={{ color: 'text.secondary' }}>
            {description}
          </Typography>
          <Typography variant="body2" sx={{ mt: 0.5 }}>
            Signed in as <b>{memberDisplayName(form)}</b>
          </Typography>
        </Box>
      </Stack>
      {error && !onMessage && (
        <Alert severity="error" onClose={() => setError('')} sx={{ mb: 2 }}>
          {error}
        </Alert>
      )}
      <Grid container spacing={2}>
        <Grid size={{ xs: 12, sm: 6 }}>
          <TextField
            label="First name"
            required
            fullWidth
            value={form.firstName}
            onChange={set('firstName')}
            slotProps={{
              input: {
                startAdornment: (
                  <InputAdornment position="start">
                    <PersonOutlineOutlined fontSize="small" />
                  </InputAdornment>
                ),
              },
            }}
          />
        </Grid>
        <Grid size={{ xs: 12, sm: 6 }}>
          <TextField label="Last name" fullWidth value={form.lastName} onChange={set('lastName')} />
        </Grid>
        <Grid size={{ xs: 12, sm: 6 }}>
          <TextField
            label="Username"
            fullWidth
            value={form.username}
            onChange={set('username')}
            helperText="Optional — used on the sign-in screen"
          />
        </Grid>
        <Grid size={{ xs: 12, sm: 6 }}>
          <TextField label="Phone" fullWidth value={form.phone} onChange={set('phone')} />
        </Grid>
        <Grid size={{ xs: 12, sm: 6 }}>
          <TextField label="Email" fullWidth disabled value={form.email} helperText="Email cannot be changed here" />
        </Grid>
        <Grid size={{ xs: 12, sm: 6 }}>
          <TextField label="Role" fullWidth disabled value={form.role || 'user'} />
        </Grid>
        <Grid size={{ xs: 12, sm: 6 }}>
          <TextField label="Company" fullWidth disabled value={form.companyName || '—'} />
        </Grid>
        <Grid size={{ xs: 12, sm: 6 }}>
          <TextField
            label="Profile image URL"
            fullWidth
            value={form.imageUrl}
            onChange={set('imageUrl')}
            helperText="Optional avatar image link"
          />
        </Grid>
      </Grid>
      <Stack direction="row" spacing={1.5} sx={{ justifyContent: 'flex-end', mt: 3 }}>
        <Button variant="outlined" disabled={saving} onClick={() => void load()}>
          Reset
        </Button>
        <Button variant="contained" disabled={saving || form.firstName.trim() === ''} onClick={() => void save()}>
          {saving ? 'Saving…' : 'Save profile'}
        </Button>
      </Stack>
    </Paper>
  );
}
