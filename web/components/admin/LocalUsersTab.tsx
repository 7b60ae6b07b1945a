'use client';

import { useCallback, useEffect, useState } from 'react';
import Alert from '@mui/material/Alert';
import Avatar from '@mui/material/Avatar';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import IconButton from '@mui/material/IconButton';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Tab from '@mui/material/Tab';
import Tabs from '@mui/material/Tabs';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import ApartmentOutlined from '@mui/icons-material/ApartmentOutlined';
import DeleteOutline from '@mui/icons-material/DeleteOutlined';
import { useAuth } from '@/components/auth/AuthProvider';
import type { ShowMessage } from '@/components/common/usePageMessage';
import ProfileEditor from '@/components/user_profile/ProfileEditor';
import { adminDeleteLocalCompany, adminDeleteLocalUser, adminListLocalCompanies, adminListLocalUsers } from '@/lib/api/admin';
import { authDeleteOfflineUser, authListOfflineUsers } from '@/lib/api/auth';
import { errorText } from '@/lib/bridge';
import { formatCount, memberInitial } from '@/lib/page-utils';
import { buildLocalRows, type LocalCompanyRow, type LocalUserRow } from '@/lib/admin-local';

type Removal = { kind: 'user'; row: LocalUserRow } | { kind: 'company'; row: LocalCompanyRow };

const listOf = (answer: { success: boolean; data?: unknown } | null | undefined) =>
  answer && answer.success && Array.isArray(answer.data) ? answer.data : [];

export default function LocalUsersTab({ companyId, onMessage }: { companyId: string; onMessage: ShowMessage }) {
  const auth = useAuth();
  const selfId = auth.user?.id ?? '';
  const [inner, setInner] = useState(0);
  const [loading, setLoading] = useState(true);
  const [users, setUsers] = useState<LocalUserRow[]>([]);
  const [companies, setCompanies] = useState<LocalCompanyRow[]>([]);
  const [removal, setRemoval] = useState<Removal | null>(null);
  const [removing, setRemoving] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [accounts, docs, orgs] = await Promise.all([authListOfflineUsers(), adminListLocalUsers(), adminListLocalCompanies()]);
      const rows = buildLocalRows(Array.isArray(accounts) ? accounts : [], listOf(docs), listOf(orgs));
      setUsers(rows.users);
      setCompanies(rows.companies);
    } catch (e) {
      onMessage(errorText(e) || 'Failed to load local users', 'error');
    } finally {
      setLoading(false);
    }
  }, [onMessage]);

  useEffect(() => {
    void load();
  }, [load]);

  const remove = async () => {
    if (!removal) return;
    if (removal.kind === 'user' && removal.row.id === selfId) {
      onMessage('You cannot delete your own account while signed in', 'error');
      return;
    }
    if (removal.kind === 'company' && removal.row.id === companyId) {
      onMessage('Cannot delete your active company while signed in', 'error');
      return;
    }
    setRemoving(true);
    try {
      if (removal.kind === 'user') {
        const row = removal.row;
        const failures: string[] = [];
        // Each record goes on its own: a failure of one is collected, the other is still tried.
        const attempt = async (step: () => Promise<{ success: boolean; error?: string }>, fallback: string) => {
          try {
            const answer = await step();
            if (!answer.success) failures.push(answer.error || fallback);
          } catch (e) {
            failures.push(errorText(e) || fallback);
          }
        };
        if (row.signIn) await attempt(() => authDeleteOfflineUser(row.id), 'Sign-in profile not removed');
        if (row.database) await attempt(() => adminDeleteLocalUser(row.id), 'Database user not removed');
        if (failures.length > 0) onMessage(failures.join('. '), 'error');
        else onMessage(`${row.name} removed from this device`, 'success');
      } else {
        const answer = await adminDeleteLocalCompany(removal.row.id);
        if (answer.success) onMessage(`${removal.row.name} removed from this device`, 'success');
        else onMessage(answer.error || 'Database company not removed', 'error');
      }
    } catch (e) {
      onMessage(errorText(e) || 'Delete failed', 'error');
    } finally {
      setRemoving(false);
      setRemoval(null);
      await load();
    }
  };

  return (
    <Box>
      <Stack direction="row" sx={{ justifyContent: 'space-between', alignItems: 'flex-start', mb: 1 }}>
        <Box>
          <Typography variant="h6" component="h3" sx={{ fontWeight: 700 }}>
            Local users &amp; companies
          </Typography>
          <Typography variant="body2" sx={{ color: 'text.secondary' }}>
            Manage sign-in profiles and companies stored on this device (browser storage and local JSON database).
          </Typography>
        </Box>
        <Button onClick={() => void load()} disabled={loading}>
          Refresh
        </Button>
      </Stack>
      <Alert severity="warning" sx={{ mb: 2 }}>
        Only the organisation owner can see this tab. Deletions are permanent on this device and cannot be undone without a backup.
      </Alert>
      <Tabs value={inner} onChange={(_, v: number) => setInner(v)} sx={{ mb: 2 }}>
        <Tab label="My profile" sx={{ textTransform: 'none' }} />
        <Tab label={`Users (${formatCount(users.length)})`} sx={{ textTransform: 'none' }} />
        <Tab label={`Companies (${formatCount(companies.length)})`} sx={{ textTransform: 'none' }} />
      </Tabs>
      {inner === 0 && (
        <ProfileEditor
          compact
          title="Your profile"
          description="Update your own account details. Saved to browser sign-in storage and the local database."
          onMessage={(m) => onMessage(m.text, m.severity)}
        />
      )}
      {inner !== 0 && loading && (
        <Box role="status" sx={{ display: 'flex', justifyContent: 'center', py: 6 }}>
          <CircularProgress />
        </Box>
      )}
      {inner === 1 && !loading && (
        <Stack spacing={1.5}>
          {users.length === 0 && <Typography sx={{ color: 'text.secondary' }}>No local users on this device</Typography>}
          {users.map((u) => (
            <Paper key={u.id} variant="outlined" sx={{ p: 1.5 }} data-local-user={u.email}>
              <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
                <Avatar>{memberInitial(u)}</Avatar>
                <Box sx={{ flexGrow: 1, minWidth: 0 }}>
                  <Typography sx={{ fontWeight: 700 }}>
                    {u.name}
                    {u.id === selfId ? ' (you)' : ''}
                  </Typography>
                  <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                    {u.email}
                  </Typography>
                  <Stack direction="row" spacing={1} sx={{ mt: 0.5, flexWrap: 'wrap' }}>
                    {u.role && <Chip size="small" label={u.role} />}
                    {u.companyName && <Chip size="small" variant="outlined" label={u.companyName} />}
                    {u.signIn && <Chip size="small" color="primary" variant="outlined" label="Sign-in" />}
                    {u.database && <Chip size="small" color="secondary" variant="outlined" label="Database" />}
                  </Stack>
                </Box>
                <Tooltip title="Remove">
                  <span>
                    <IconButton aria-label={`Remove ${u.email}`} disabled={u.id === selfId} onClick={() => setRemoval({ kind: 'user', row: u })}>
                      <DeleteOutline />
                    </IconButton>
                  </span>
                </Tooltip>
              </Stack>
            </Paper>
          ))}
        </Stack>
      )}
      {inner === 2 && !loading && (
        <Stack spacing={1.5}>
          {companies.length === 0 && <Typography sx={{ color: 'text.secondary' }}>No local companies on this device</Typography>}
          {companies.map((c) => (
            <Paper key={c.id} variant="outlined" sx={{ p: 1.5 }} data-local-company={c.name}>
              <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
                <ApartmentOutlined color="action" />
                <Box sx={{ flexGrow: 1, minWidth: 0 }}>
                  <Typography sx={{ fontWeight: 700 }}>
                    {c.name}
                    {c.id === companyId ? ' (active)' : ''}
                  </Typography>
                  <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                    {c.memberCount} {c.memberCount === 1 ? 'member' : 'members'}
                  </Typography>
                  <Stack direction="row" spacing={1} sx={{ mt: 0.5 }}>
                    <Chip size="small" color="primary" variant="outlined" label="Sign-in" />
                    <Chip size="small" color="secondary" variant="outlined" label="Database" />
                  </Stack>
                </Box>
                <Tooltip title="Remove">
                  <span>
                    <IconButton aria-label={`Remove ${c.name}`} disabled={c.id === companyId} onClick={() => setRemoval({ kind: 'company', row: c })}>
                      <DeleteOutline />
                    </IconButton>
                  </span>
                </Tooltip>
              </Stack>
            </Paper>
          ))}
        </Stack>
      )}
      <Dialog open={removal !== null} onClose={() => (removing ? undefined : setRemoval(null))}>
        <DialogTitle>{removal?.kind === 'company' ? 'Remove local company?' : 'Remove local user?'}</DialogTitle>
        <DialogContent>
          <Typography>
            {removal?.kind === 'company'
              ? `Remove ${removal.row.name}? This deletes the company, its members, and join requests from this device.`
              : removal
                ? `Remove ${removal.row.name} (${removal.row.email}) from this app? This deletes their sign-in profile and local database record on this device.`
                : ''}
          </Typography>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setRemoval(null)} disabled={removing}>
            Cancel
          </Button>
          <Button color="error" variant="contained" onClick={() => void remove()} disabled={removing}>
            {removing ? 'Removing…' : 'Remove'}
          </Button>
        </DialogActions>
      </Dialog>
    </Box>
  );
}
