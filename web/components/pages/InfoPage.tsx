'use client';

import { useEffect, useRef, useState, type ReactNode } from 'react';
import Alert from '@mui/material/Alert';
import AlertTitle from '@mui/material/AlertTitle';
import Autocomplete from '@mui/material/Autocomplete';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import ButtonBase from '@mui/material/ButtonBase';
import CircularProgress from '@mui/material/CircularProgress';
import Divider from '@mui/material/Divider';
import InputAdornment from '@mui/material/InputAdornment';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import AddBusinessOutlined from '@mui/icons-material/AddBusinessOutlined';
import BusinessOutlined from '@mui/icons-material/BusinessOutlined';
import GroupAddOutlined from '@mui/icons-material/GroupAddOutlined';
import SearchRounded from '@mui/icons-material/SearchRounded';
import { useAuth } from '@/components/auth/AuthProvider';
import { orgSearch } from '@/lib/api/organisations';
import type { Doc } from '@/lib/api/core';

type View = 'select' | 'create' | 'join';
type Org = Doc & { _id: string; name: string };

const SEARCH_DELAY_MS = 300;
const NOT_AVAILABLE = 'Not available in desktop app';
const UNEXPECTED = 'An unexpected error occurred. Please try again.';

// Organisation creation and joining are offered here but done by the sign-up
// form; both requests answer that the desktop application does not take them.
async function requestNotAvailable(): Promise<{ success: false; error: string }> {
  return { success: false, error: NOT_AVAILABLE };
}

function OptionCard({ icon, color, title, text, onClick }: { icon: ReactNode; color: string; title: string; text: string; onClick: () => void }) {
  return (
    <ButtonBase
      onClick={onClick}
      sx={(theme) => ({
        width: '100%',
        display: 'flex',
        alignItems: 'center',
        gap: 2,
        p: 2,
        borderRadius: '16px',
        border: `1px solid ${theme.palette.divider}`,
        textAlign: 'left',
        transition: 'border-color .2s, background-color .2s',
        '&:hover': { borderColor: 'primary.main', bgcolor: alpha(theme.palette.primary.main, 0.05) },
      })}
    >
      <Box sx={{ width: 48, height: 48, borderRadius: '12px', display: 'flex', alignItems: 'center', justifyContent: 'center', color, bgcolor: alpha(color, 0.14) }}>
        {icon}
      </Box>
      <Box>
        <Typography sx={{ fontWeight: 700 }}>{title}</Typography>
        <Typography variant="body2" sx={{ color: 'text.secondary' }}>
          {text}
        </Typography>
      </Box>
    </ButtonBase>
  );
}

export default function InfoPage() {
  const { user } = useAuth();
  const [view, setView] = useState<View>('select');
  const [name, setName] = useState('');
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<Org | null>(null);
  const [results, setResults] = useState<Org[]>([]);
  const [busy, setBusy] = useState(false);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const meta = user?.publicMetadata;
    if (meta && meta.role === 'pending' && meta.pendingCompanyId) {
      setView('join');
      setSuccess('Your join request is pending approval. You will be notified once approved.');
    }
  }, [user]);

  useEffect(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (search.length < 2) {
      setResults([]);
      return;
    }
    const text = search;
    timer.current = setTimeout(() => {
      setSearching(true);
      orgSearch(text, 10)
        .then((answer) => {
          if (answer && answer.success && Array.isArray(answer.data)) setResults(answer.data as Org[]);
        })
        .catch(() => {
          // a refused search keeps the list as it was
        })
        .finally(() => setSearching(false));
    }, SEARCH_DELAY_MS);
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
  }, [search]);

  const submit = async (kind: 'create' | 'join') => {
    if (kind === 'create' && name.trim() === '') {
      setError('Please enter a company name');
      return;
    }
    if (kind === 'join' && !selected) {
      setError('Please select a company to join');
      return;
    }
    setBusy(true);
    setError('');
    setSuccess('');
    try {
      const answer = await requestNotAvailable();
      if (!answer.success) setError(answer.error);
    } catch {
      setError(UNEXPECTED);
    } finally {
      setBusy(false);
    }
  };

  const notices = (successTitle: string) => (
    <>
      {error && (
        <Alert severity="error">
          <AlertTitle>Error</AlertTitle>
          {error}
        </Alert>
      )}
      {success && (
        <Alert severity="success">
          <AlertTitle>{successTitle}</AlertTitle>
          {success}
        </Alert>
      )}
    </>
  );

  const back = (
    <Button
      size="small"
      onClick={() => {
        if (view === 'join') {
          setSelected(null);
          setSearch('');
        }
        setView('select');
      }}
      sx={{ alignSelf: 'flex-start', ml: -1 }}
    >
      ← Back
    </Button>
  );

  return (
    <Box
      sx={(theme) => ({
        minHeight: '100vh',
        display: 'flex',
        justifyContent: 'center',
        alignItems: 'flex-start',
        px: 2,
        pb: 6,
        backgroundImage:
          theme.palette.mode === 'dark'
            ? 'radial-gradient(ellipse at center, hsla(210, 100%, 16%, 0.5), hsl(220, 30%, 5%))'
            : 'radial-gradient(ellipse at center, hsl(210, 100%, 97%), hsl(0, 0%, 100%))',
      })}
    >
      <Paper
        variant="outlined"
        sx={{ width: '100%', maxWidth: { sm: 550 }, p: { xs: 3, sm: 4 }, borderRadius: '24px', boxShadow: '0 10px 30px rgba(16, 24, 40, 0.08)' }}
      >
        <Typography variant="h4" component="h1" sx={{ fontWeight: 700, textAlign: 'center' }}>
          Welcome! Let&apos;s get started
        </Typography>
        <Typography sx={{ color: 'text.secondary', textAlign: 'center', mt: 1 }}>
          Create a new company or join an existing one
        </Typography>
        <Divider sx={{ my: 3 }} />

        {view === 'select' && (
          <Stack spacing={2}>
            <OptionCard
              icon={<AddBusinessOutlined />}
              color="#667eea"
              title="Create New Company"
              text="Start your own company and become the owner"
              onClick={() => setView('create')}
            />
            <OptionCard
              icon={<GroupAddOutlined />}
              color="#00b894"
              title="Join Existing Company"
              text="Request to join a company (requires owner approval)"
              onClick={() => setView('join')}
            />
          </Stack>
        )}

        {view === 'create' && (
          <Stack spacing={2}>
            {back}
            <Typography component="label" htmlFor="info-company-name" sx={{ fontWeight: 600 }}>
              Company Name
            </Typography>
            <TextField
              id="info-company-name"
              required
              fullWidth
              placeholder="Enter your company name"
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            {notices('Success')}
            <Button variant="contained" size="large" disabled={busy || name.trim() === ''} onClick={() => void submit('create')}>
              {busy ? <CircularProgress size={22} color="inherit" /> : 'Create Company'}
            </Button>
          </Stack>
        )}

        {view === 'join' && (
          <Stack spacing={2}>
            {back}
            <Typography component="label" htmlFor="info-company-search" sx={{ fontWeight: 600 }}>
              Search for Company
            </Typography>
            <Autocomplete<Org>
              id="info-company-search"
              options={results}
              value={selected}
              inputValue={search}
              onInputChange={(_e, value, reason) => {
                if (reason !== 'reset') setSearch(value);
              }}
              onChange={(_e, value) => {
                setSelected(value);
                setError('');
              }}
              filterOptions={(x) => x}
              getOptionLabel={(o) => o.name}
              isOptionEqualToValue={(a, b) => a._id === b._id}
              loading={searching}
              noOptionsText={search.length < 2 ? 'Type at least 2 characters to search' : 'No companies found'}
              renderOption={(props, option) => {
                const { key, ...rest } = props as typeof props & { key: string };
                return (
                  <Box component="li" key={key} {...rest} sx={{ display: 'flex', gap: 1.5, alignItems: 'center' }}>
                    <BusinessOutlined fontSize="small" sx={{ color: 'text.secondary' }} />
                    {option.name}
                  </Box>
                );
              }}
              renderInput={(params) => (
                <TextField
                  {...params}
                  placeholder="Type to search for a company..."
                  slotProps={{
                    input: {
                      ...params.slotProps.input,
                      startAdornment: (
                        <InputAdornment position="start">
                          <SearchRounded />
                        </InputAdornment>
                      ),
                      endAdornment: (
                        <>
                          {searching && <CircularProgress size={18} />}
                          {params.slotProps.input.endAdornment}
                        </>
                      ),
                    },
                  }}
                />
              )}
            />
            {selected && (
              <Alert severity="info">
                <AlertTitle>Pending Approval</AlertTitle>
                You will need to wait for the company owner to approve your request before you can access the platform.
              </Alert>
            )}
            {notices('Request Submitted')}
            <Button variant="contained" size="large" disabled={busy || !selected} onClick={() => void submit('join')}>
              {busy ? <CircularProgress size={22} color="inherit" /> : 'Request to Join'}
            </Button>
          </Stack>
        )}
      </Paper>
    </Box>
  );
}
