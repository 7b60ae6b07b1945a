'use client';

import { useCallback, useEffect, useRef, useState, type ChangeEvent, type FormEvent, type ReactNode } from 'react';
import { useRouter } from 'next/navigation';
import Alert from '@mui/material/Alert';
import Autocomplete from '@mui/material/Autocomplete';
import Avatar from '@mui/material/Avatar';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import ButtonBase from '@mui/material/ButtonBase';
import Chip from '@mui/material/Chip';
import Divider from '@mui/material/Divider';
import Fade from '@mui/material/Fade';
import Link from '@mui/material/Link';
import Skeleton from '@mui/material/Skeleton';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import ArrowBackRounded from '@mui/icons-material/ArrowBackRounded';
import ChevronRightRounded from '@mui/icons-material/ChevronRightRounded';
import LoginRounded from '@mui/icons-material/LoginRounded';
import PersonAddAltRounded from '@mui/icons-material/PersonAddAltRounded';
import RestoreOutlined from '@mui/icons-material/RestoreOutlined';
import type { CompanyOption, PublicProfile } from '@/lib/api/auth';
import { startDesktopFromBackup } from '@/lib/api/backup';
import {
  AUTH_CHANGED_EVENT,
  currentAccount,
  listCompanies,
  listPublicProfiles,
  registerMember,
  registerOwner,
  setOfflineClientSession,
  signIn,
  type OfflineUserRecord,
} from '@/lib/auth';
import { newPasswordError, orderProfiles, profileBadge, profileRowDetail, profileTileDetail, MIN_PASSWORD_LENGTH } from '@/lib/auth-form';
import { readBackupFile, serverValue } from '@/lib/backup-file';
import { avatarColor, recentUserIds, rememberRecentUser } from '@/lib/offline-storage';

type Mode = 'welcome' | 'password' | 'manual' | 'register';
type Setup = 'create' | 'join';

const LOAD_SAFETY_MS = 6000;

interface Props {
  initialMode: 'login' | 'register';
  registerOnly?: boolean;
}

function failureText(e: unknown, fallback: string): string {
  if (typeof e === 'string' && e.trim() !== '') return e;
  if (e instanceof Error && e.message) return e.message;
  if (e && typeof e === 'object') {
    const message = (e as { message?: unknown }).message;
    if (typeof message === 'string' && message.trim() !== '') return message;
  }
  return fallback;
}

function ProfileAvatar({ profile, size }: { profile: PublicProfile; size: number }) {
  return (
    <Avatar
      sx={{ width: size, height: size, bgcolor: avatarColor(profile.id), color: '#fff', fontWeight: 700, fontSize: size * 0.38 }}
    >
      {profile.initials}
    </Avatar>
  );
}

function BadgeChip({ label }: { label: string | null }) {
  if (!label) return null;
  return (
    <Chip
      label={label}
      size="small"
      color={label === 'Last active' ? 'primary' : 'default'}
      variant={label === 'Last active' ? 'filled' : 'outlined'}
      sx={{ height: 20, fontSize: 11, fontWeight: 600 }}
    />
  );
}

function BackButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <Button size="small" startIcon={<ArrowBackRounded />} onClick={onClick} sx={{ alignSelf: 'flex-start', color: 'text.secondary', ml: -1 }}>
      {children}
    </Button>
  );
}

export default function AuthForm({ initialMode, registerOnly = false }: Props) {
  const router = useRouter();
  const [mode, setMode] = useState<Mode>(registerOnly || initialMode === 'register' ? 'register' : 'welcome');
  const [profiles, setProfiles] = useState<PublicProfile[]>([]);
  const [picked, setPicked] = useState<PublicProfile | null>(null);
  const [currentId, setCurrentId] = useState<string | null>(null);
  const [setup, setSetup] = useState<Setup>('create');
  const [identifier, setIdentifier] = useState('');
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [firstName, setFirstName] = useState('');
  const [lastName, setLastName] = useState('');
  const [companyName, setCompanyName] = useState('');
  const [companies, setCompanies] = useState<CompanyOption[]>([]);
  const [company, setCompany] = useState<CompanyOption | null>(null);
  const [canJoin, setCanJoin] = useState(false);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const [busy, setBusy] = useState(false);
  const [recent, setRecent] = useState<string[]>([]);
  const alive = useRef(true);

  const loadCompanies = useCallback(async () => {
    try {
      const list = await listCompanies();
      const usable = Array.isArray(list) ? list : [];
      if (!alive.current) return;
      setCompanies(usable);
      setCanJoin(usable.length > 0);
    } catch {
      if (!alive.current) return;
      setCompanies([]);
      setCanJoin(false);
    }
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    const safety = setTimeout(() => alive.current && setLoading(false), LOAD_SAFETY_MS);
    try {
      const [list, account] = await Promise.all([listPublicProfiles(), currentAccount()]);
      if (!alive.current) return;
      const found = Array.isArray(list) ? list : [];
      setProfiles(found);
      setCurrentId(account?.id ?? null);
      setRecent(recentUserIds());
      if (registerOnly) {
        setMode('register');
        setSetup('create');
        void loadCompanies();
      } else if (found.length === 0 || initialMode === 'login') {
        setMode('welcome');
      }
    } catch {
      if (!alive.current) return;
      setProfiles([]);
      setCurrentId(null);
      if (!registerOnly) setMode('welcome');
    } finally {
      clearTimeout(safety);
      if (alive.current) setLoading(false);
    }
  }, [initialMode, registerOnly, loadCompanies]);

  useEffect(() => {
    alive.current = true;
    void load();
    const onChange = () => void load();
    window.addEventListener(AUTH_CHANGED_EVENT, onChange);
    return () => {
      alive.current = false;
      window.removeEventListener(AUTH_CHANGED_EVENT, onChange);
    };
  }, [load]);

  const enter = (record: OfflineUserRecord) => {
    rememberRecentUser(record.id);
    setOfflineClientSession(record);
    router.push('/dashboard');
  };

  const attemptSignIn = async (who: string) => {
    setBusy(true);
    setError('');
    try {
      const record = await signIn(who, password);
      if (!record) {
        setError('Incorrect password. Try again.');
        return;
      }
      enter(record);
    } catch (e) {
      setError('Login failed: ' + failureText(e, 'unknown error'));
    } finally {
      setBusy(false);
    }
  };

  const register = async (e: FormEvent) => {
    e.preventDefault();
    setError('');
    setSuccess('');
    setBusy(true);
    try {
      const weak = newPasswordError(password);
      if (weak) {
        setError(weak);
        return;
      }
      const fields = { email: identifier, password, username, firstName, lastName };
      let record: OfflineUserRecord;
      if (setup === 'create') {
        if (companyName.trim() === '') {
          setError('Company name is required');
          return;
        }
        record = await registerOwner({ ...fields, companyName });
      } else {
        if (!company) {
          setError('Select a company to join');
          return;
        }
        record = await registerMember({ ...fields, companyId: company.id, companyName: company.name, ownerId: company.createdByUserId });
      }
      setSuccess('Account created successfully.');
      enter(record);
    } catch (e) {
      setError(failureText(e, 'Registration failed'));
    } finally {
      setBusy(false);
    }
  };

  // A desktop with no account yet takes the school's accounts and server from its backup.
  const startFromBackup = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    setBusy(true);
    setError('');
    setSuccess('');
    try {
      const started = await startDesktopFromBackup(serverValue((await readBackupFile(file)).server));
      setSuccess(
        `This desktop now signs in to ${started.companyName || 'the school'}. The school's records come from its server when the owner signs in here and syncs.`,
      );
      await load();
    } catch (e) {
      setError('Setup from backup failed: ' + failureText(e, 'unknown error'));
    } finally {
      setBusy(false);
    }
  };

  const toWelcome = () => {
    setPicked(null);
    setPassword('');
    setError('');
    setMode('welcome');
  };
  const toManual = () => {
    setIdentifier('');
    setPassword('');
    setError('');
    setMode('manual');
  };
  const toRegister = () => {
    setError('');
    setSuccess('');
    setLoading(false);
    setMode('register');
    void loadCompanies();
  };
  const pick = (p: PublicProfile) => {
    setPicked(p);
    setPassword('');
    setError('');
    setMode('password');
  };

  const ordered = orderProfiles(profiles, recent);
  const hasProfiles = profiles.length > 0;

  return (
    <Stack spacing={2} sx={{ width: '100%' }}>
      {error && (
        <Alert severity="error" onClose={() => setError('')}>
          {error}
        </Alert>
      )}
      {success && <Alert severity="success">{success}</Alert>}

      <Fade in key={mode} timeout={250}>
        <Box>
          {mode === 'welcome' && (
            <Welcome
              loading={loading}
              profiles={ordered}
              currentId={currentId}
              recent={recent}
              onPick={pick}
              onNewUser={toRegister}
              onManual={toManual}
              onBackup={startFromBackup}
              busy={busy}
            />
          )}

          {mode === 'password' && picked && (
            <Box
              component="form"
              onSubmit={(e: FormEvent) => {
                e.preventDefault();
                void attemptSignIn(picked.loginIdentifier);
              }}
            >
              <Stack spacing={2} sx={{ alignItems: 'center' }}>
                <BackButton onClick={toWelcome}>Back to profiles</BackButton>
                <ProfileAvatar profile={picked} size={72} />
                <Box sx={{ textAlign: 'center' }}>
                  <Typography variant="h5" component="h3" sx={{ fontWeight: 700 }}>
                    {picked.displayName}
                  </Typography>
                  {picked.companyName && (
                    <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                      {picked.companyName}
                    </Typography>
                  )}
                </Box>
                <Typography sx={{ color: 'text.secondary' }}>Enter your password to unlock your workspace</Typography>
                <TextField
                  label="Password"
                  type="password"
                  name="password"
                  required
                  fullWidth
                  autoFocus
                  autoComplete="current-password"
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                />
                <Button type="submit" variant="contained" size="large" fullWidth disabled={busy || password === ''}>
                  {busy ? 'Signing in…' : 'Continue'}
                </Button>
                <Link component="button" type="button" variant="body2" onClick={toWelcome} underline="hover">
                  Not you? Switch profile
                </Link>
              </Stack>
            </Box>
          )}

          {mode === 'manual' && (
            <Box
              component="form"
              onSubmit={(e: FormEvent) => {
                e.preventDefault();
                void attemptSignIn(identifier);
              }}
            >
              <Stack spacing={2}>
                {hasProfiles && <BackButton onClick={toWelcome}>Back to profiles</BackButton>}
                <Box>
                  <Typography variant="h5" component="h3" sx={{ fontWeight: 700 }}>
                    Sign in manually
                  </Typography>
                  <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                    Use your username or email if your profile isn&apos;t listed.
                  </Typography>
                </Box>
                <TextField
                  label="Username or email"
                  name="identifier"
                  required
                  fullWidth
                  autoFocus
                  autoComplete="username"
                  value={identifier}
                  onChange={(e) => setIdentifier(e.target.value)}
                />
                <TextField
                  label="Password"
                  type="password"
                  name="password"
                  required
                  fullWidth
                  autoComplete="current-password"
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                />
                <Button type="submit" variant="contained" size="large" fullWidth disabled={busy}>
                  {busy ? 'Signing in…' : 'Sign in'}
                </Button>
                {!registerOnly && (
                  <Typography variant="body2" sx={{ color: 'text.secondary', textAlign: 'center' }}>
                    New here?{' '}
                    <Link component="button" type="button" variant="body2" onClick={toRegister} underline="hover">
                      Create an account
                    </Link>
                  </Typography>
                )}
              </Stack>
            </Box>
          )}

          {mode === 'register' && (
            <Box component="form" onSubmit={register}>
              <Stack spacing={2}>
                {!registerOnly && hasProfiles && <BackButton onClick={toWelcome}>Back to profiles</BackButton>}
                <Box>
                  <Typography variant="h5" component="h3" sx={{ fontWeight: 700 }}>
                    Create account
                  </Typography>
                  <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                    Set up a local account and create or join a company.
                  </Typography>
                </Box>
                <Box>
                  <Typography variant="subtitle2" sx={{ mb: 1 }}>
                    Account setup
                  </Typography>
                  <Stack direction="row" spacing={1}>
                    <Button
                      fullWidth
                      variant={setup === 'create' ? 'contained' : 'outlined'}
                      onClick={() => setSetup('create')}
                      aria-pressed={setup === 'create'}
                    >
                      Create company
                    </Button>
                    <Button
                      fullWidth
                      variant={setup === 'join' ? 'contained' : 'outlined'}
                      onClick={() => setSetup('join')}
                      disabled={!canJoin || registerOnly}
                      aria-pressed={setup === 'join'}
                    >
                      Join company
                    </Button>
                  </Stack>
                </Box>
                <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
                  <TextField label="First name" name="firstName" fullWidth value={firstName} onChange={(e) => setFirstName(e.target.value)} />
                  <TextField label="Last name" name="lastName" fullWidth value={lastName} onChange={(e) => setLastName(e.target.value)} />
                </Stack>
                <TextField
                  label="Email"
                  name="email"
                  type="email"
                  required
                  fullWidth
                  autoComplete="email"
                  value={identifier}
                  onChange={(e) => setIdentifier(e.target.value)}
                />
                <TextField
                  label="Username"
                  name="username"
                  required
                  fullWidth
                  autoComplete="username"
                  value={username}
                  onChange={(e) => setUsername(e.target.value)}
                />
                <TextField
                  label="Password"
                  name="password"
                  type="password"
                  required
                  fullWidth
                  autoComplete="new-password"
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                  error={password !== '' && newPasswordError(password) !== null}
                  helperText={`At least ${MIN_PASSWORD_LENGTH} characters`}
                />
                {setup === 'create' ? (
                  <TextField
                    label="Company name"
                    name="companyName"
                    required
                    fullWidth
                    value={companyName}
                    onChange={(e) => setCompanyName(e.target.value)}
                    helperText="Creates your organisation and company ID"
                  />
                ) : (
                  <Autocomplete
                    options={companies}
                    value={company}
                    onChange={(_e, value) => setCompany(value)}
                    getOptionLabel={(c) => `${c.name} (${c.id})`}
                    isOptionEqualToValue={(a, b) => a.id === b.id}
                    renderInput={(params) => <TextField {...params} label="Select company to join" name="company" required />}
                  />
                )}
                <Button type="submit" variant="contained" size="large" fullWidth disabled={busy}>
                  {busy ? 'Creating account…' : 'Create account'}
                </Button>
                {!registerOnly && hasProfiles && (
                  <Typography variant="body2" sx={{ color: 'text.secondary', textAlign: 'center' }}>
                    Already have an account?{' '}
                    <Link component="button" type="button" variant="body2" onClick={toWelcome} underline="hover">
                      Pick your profile
                    </Link>
                  </Typography>
                )}
              </Stack>
            </Box>
          )}
        </Box>
      </Fade>
    </Stack>
  );
}

interface WelcomeProps {
  loading: boolean;
  profiles: PublicProfile[];
  currentId: string | null;
  recent: string[];
  onPick: (p: PublicProfile) => void;
  onNewUser: () => void;
  onManual: () => void;
  onBackup: (event: ChangeEvent<HTMLInputElement>) => void;
  busy: boolean;
}

function Welcome({ loading, profiles, currentId, recent, onPick, onNewUser, onManual, onBackup, busy }: WelcomeProps) {
  const chooser = useRef<HTMLInputElement>(null);
  const line = loading
    ? 'Loading saved profiles…'
    : profiles.length > 0
      ? 'Select your profile — password only when you continue.'
      : 'No saved profiles on this device yet.';
  const tiles = profiles.length <= 4;
  const compact = profiles.length > 2;

  return (
    <Stack spacing={2}>
      <Typography variant="body2" sx={{ color: 'text.secondary' }}>
        {line}
      </Typography>
      {loading ? (
        <Box sx={{ display: 'grid', gridTemplateColumns: { xs: '1fr 1fr', sm: 'repeat(3, 1fr)' }, gap: 1.5 }}>
          {[0, 1, 2].map((i) => (
            <Skeleton key={i} variant="rounded" height={112} />
          ))}
        </Box>
      ) : tiles ? (
        <Box
          sx={{
            display: 'grid',
            gap: 1.5,
            gridTemplateColumns: {
              xs: profiles.length === 1 ? '1fr' : 'repeat(2, 1fr)',
              sm: `repeat(${Math.min(Math.max(profiles.length, 1), 3)}, 1fr)`,
            },
          }}
        >
          {profiles.map((p) => (
            <ButtonBase
              key={p.id}
              onClick={() => onPick(p)}
              aria-label={`Sign in as ${p.displayName}`}
              sx={(theme) => ({
                display: 'flex',
                flexDirection: 'column',
                alignItems: 'center',
                gap: 0.75,
                p: compact ? 1.5 : 2.5,
                borderRadius: '14px',
                border: `1px solid ${theme.palette.divider}`,
                bgcolor: 'background.paper',
                textAlign: 'center',
                transition: 'border-color .2s, box-shadow .2s, transform .2s',
                '&:hover': {
                  borderColor: 'primary.main',
                  boxShadow: `0 8px 24px ${alpha(theme.palette.primary.main, 0.15)}`,
                  transform: 'translateY(-2px)',
                },
              })}
            >
              <ProfileAvatar profile={p} size={compact ? 44 : 56} />
              <Typography sx={{ fontWeight: 700, maxWidth: '100%' }} noWrap>
                {p.displayName}
              </Typography>
              <Typography variant="caption" sx={{ color: 'text.secondary', maxWidth: '100%' }} noWrap>
                {profileTileDetail(p)}
              </Typography>
              <Stack direction="row" spacing={0.5} sx={{ flexWrap: 'wrap', justifyContent: 'center', gap: 0.5 }}>
                {p.companyName && <Chip label={p.companyName} size="small" variant="outlined" sx={{ height: 20, fontSize: 11, maxWidth: 140 }} />}
                <BadgeChip label={profileBadge(p.id, currentId, recent)} />
              </Stack>
            </ButtonBase>
          ))}
        </Box>
      ) : (
        <Stack spacing={1}>
          {profiles.map((p) => (
            <ButtonBase
              key={p.id}
              onClick={() => onPick(p)}
              aria-label={`Sign in as ${p.displayName}`}
              sx={(theme) => ({
                display: 'flex',
                alignItems: 'center',
                gap: 1.5,
                p: 1.25,
                borderRadius: '12px',
                border: `1px solid ${theme.palette.divider}`,
                textAlign: 'left',
                '&:hover': { borderColor: 'primary.main', bgcolor: alpha(theme.palette.primary.main, 0.04) },
              })}
            >
              <ProfileAvatar profile={p} size={40} />
              <Box sx={{ flex: 1, minWidth: 0 }}>
                <Typography sx={{ fontWeight: 600 }} noWrap>
                  {p.displayName}
                </Typography>
                <Typography variant="caption" sx={{ color: 'text.secondary', display: 'block' }} noWrap>
                  {profileRowDetail(p)}
                </Typography>
              </Box>
              <BadgeChip label={profileBadge(p.id, currentId, recent)} />
              <ChevronRightRounded sx={{ color: 'text.secondary' }} />
            </ButtonBase>
          ))}
        </Stack>
      )}
      {!loading && profiles.length > 0 && <Divider sx={{ color: 'text.secondary', fontSize: 12 }}>or</Divider>}
      <Stack spacing={1}>
        <Button variant="contained" size="large" startIcon={<PersonAddAltRounded />} onClick={onNewUser}>
          Log in with a new user
        </Button>
        <Button variant="outlined" size="large" startIcon={<LoginRounded />} onClick={onManual}>
          Sign in with email or username
        </Button>
        {!loading && profiles.length === 0 && (
          <>
            <Button variant="text" startIcon={<RestoreOutlined />} disabled={busy} onClick={() => chooser.current?.click()}>
              Set up from the school&apos;s backup (.zelk)
            </Button>
            <input ref={chooser} type="file" accept=".zelk,application/json" hidden data-start-chooser onChange={onBackup} />
          </>
        )}
      </Stack>
    </Stack>
  );
}
