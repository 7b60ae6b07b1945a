'use client';

import { Suspense, useCallback, useEffect, useRef, useState, type ReactElement } from 'react';
import { useSearchParams } from 'next/navigation';
import Box from '@mui/material/Box';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import CircularProgress from '@mui/material/CircularProgress';
import { alpha } from '@mui/material/styles';
import BusinessOutlined from '@mui/icons-material/BusinessOutlined';
import GroupOutlined from '@mui/icons-material/GroupOutlined';
import LockOutlined from '@mui/icons-material/LockOutlined';
import PersonAddAltOutlined from '@mui/icons-material/PersonAddAltOutlined';
import SettingsOutlined from '@mui/icons-material/SettingsOutlined';
import StorageOutlined from '@mui/icons-material/StorageOutlined';
import BackupOutlined from '@mui/icons-material/BackupOutlined';
import DevicesOutlined from '@mui/icons-material/DevicesOutlined';
import CodeOutlined from '@mui/icons-material/CodeOutlined';
import ReceiptLongOutlined from '@mui/icons-material/ReceiptLongOutlined';
import { useAuth } from '@/components/auth/AuthProvider';
import { useModuleAccess } from '@/components/access/ModuleAccess';
import SectionTabBar from '@/components/common/SectionTabBar';
import { usePageMessage } from '@/components/common/usePageMessage';
import { adminLoadPanel } from '@/lib/api/admin';
import type { Doc } from '@/lib/api/core';
import { errorText } from '@/lib/bridge';
import { companyFormFrom, pendingCount, tabFromQuery, type AdminTab, type CompanyForm } from '@/lib/admin-panel';
import CompanyTab from './CompanyTab';
import JoinRequestsTab from './JoinRequestsTab';
import MembersTab from './MembersTab';
import SettingsTab from './SettingsTab';
import LocalUsersTab from './LocalUsersTab';
import BackupCard from '@/components/backup/BackupCard';
import DatabasePanel from '@/components/database/DatabasePanel';
import DeveloperSettingsCard from '@/components/developer/DeveloperSettingsCard';
import ReceiptDesignTab from '@/components/receipt/ReceiptDesignTab';

const EMPTY_FORM: CompanyForm = { name: '', taxId: '', email: '', address: '', logoUrl: '' };

// The organisation owner's panel: profile, join requests, members and their
// departments, organisation settings and the records kept on this device.
export default function AdminPage() {
  return (
    <Suspense fallback={null}>
      <AdminPanel />
    </Suspense>
  );
}

function AdminPanel() {
  const auth = useAuth();
  const { isOwner } = useModuleAccess();
  const query = useSearchParams();
  const [messageElement, showMessage] = usePageMessage();
  const [tab, setTab] = useState<AdminTab>('company');
  const [loading, setLoading] = useState(true);
  const [companyError, setCompanyError] = useState<string | null>(null);
  const [loadedName, setLoadedName] = useState('');
  const [form, setForm] = useState<CompanyForm>(EMPTY_FORM);
  const [requests, setRequests] = useState<Doc[]>([]);
  const [members, setMembers] = useState<Doc[]>([]);
  const [ownerId, setOwnerId] = useState('');
  const running = useRef(false);

  const companyId = typeof auth.user?.publicMetadata?.companyId === 'string' ? auth.user.publicMetadata.companyId : '';

  const load = useCallback(async () => {
    if (!auth.isLoaded) return;
    if (!auth.isSignedIn) {
      setLoading(false);
      return;
    }
    if (running.current) return;
    running.current = true;
    setLoading(true);
    try {
      const panel = await adminLoadPanel();
      if (!panel.companyContext.success) {
        setCompanyError(panel.companyContext.error || 'Company not found for this account');
        return;
      }
      setCompanyError(null);
      const next = companyFormFrom(panel.org);
      setForm(next);
      setLoadedName(next.name);
      setRequests(Array.isArray(panel.joinRequests) ? panel.joinRequests : []);
      setMembers(Array.isArray(panel.members) ? panel.members : []);
      const owner = panel.org?.ownerId;
      setOwnerId(typeof owner === 'string' ? owner : '');
    } catch (e) {
      showMessage(`Failed to load admin: ${errorText(e) || 'unknown error'}`, 'error');
    } finally {
      running.current = false;
      setLoading(false);
    }
  }, [auth.isLoaded, auth.isSignedIn, showMessage]);

  useEffect(() => {
    void load();
  }, [load]);

  const queryTab = query?.get('tab');
  useEffect(() => {
    const t = tabFromQuery(queryTab);
    if (t) setTab(t);
  }, [queryTab]);

  if (loading && !companyError) {
    return (
      <Box role="status" sx={{ display: 'flex', alignItems: 'center', justifyContent: 'center', gap: 1.5, py: 10, width: '100%' }}>
        <CircularProgress size={24} />
        <Typography>Loading administration panel…</Typography>
      </Box>
    );
  }
  if (companyError) {
    return (
      <Paper role="alert" sx={{ p: 4, mt: 4, width: '100%', maxWidth: 640 }}>
        <Typography sx={{ color: 'error.main' }}>{companyError}</Typography>
      </Paper>
    );
  }
  if (!isOwner) {
    return (
      <Paper role="alert" sx={{ p: 4, mt: 6, width: '100%', maxWidth: 560, textAlign: 'center' }}>
        <LockOutlined color="warning" fontSize="large" />
        <Typography variant="h5" component="h2" sx={{ fontWeight: 700, mt: 1 }}>
          Access restricted
        </Typography>
        <Typography sx={{ color: 'text.secondary', mt: 1 }}>Only the organisation owner can open the Administration panel.</Typography>
      </Paper>
    );
  }

  const pending = pendingCount(requests);
  const tabs: { id: AdminTab; label: string; icon: ReactElement; badge?: number }[] = [
    { id: 'company', label: 'Company', icon: <BusinessOutlined fontSize="small" /> },
    { id: 'requests', label: 'Join requests', icon: <PersonAddAltOutlined fontSize="small" />, badge: pending },
    { id: 'members', label: 'Members', icon: <GroupOutlined fontSize="small" />, badge: members.length },
    { id: 'settings', label: 'Settings', icon: <SettingsOutlined fontSize="small" /> },
    { id: 'backup', label: 'Backup', icon: <BackupOutlined fontSize="small" /> },
    { id: 'database', label: 'Database', icon: <StorageOutlined fontSize="small" /> },
    { id: 'receipt', label: 'Receipt design', icon: <ReceiptLongOutlined fontSize="small" /> },
    { id: 'local-users', label: 'Local users', icon: <DevicesOutlined fontSize="small" /> },
    { id: 'developer', label: 'Developer', icon: <CodeOutlined fontSize="small" /> },
  ];

  return (
    <Box sx={{ width: '100%' }}>
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ justifyContent: 'space-between', alignItems: { md: 'flex-end' }, mb: 2 }}>
        <Box>
          <Typography variant="overline" sx={{ color: 'primary.dark', fontWeight: 700, letterSpacing: '0.1em' }}>
            Organisation control
          </Typography>
          <Typography variant="h4" component="h2" sx={{ fontWeight: 700 }} data-admin-heading>
            {form.name || loadedName || 'Administration'}
          </Typography>
        </Box>
        <Stack direction="row" spacing={2}>
          <Tile label="Team" value={members.length} />
          <Tile label="Pending" value={pending} />
        </Stack>
      </Stack>
      <Paper sx={{ width: '100%' }}>
        <SectionTabBar tabs={tabs} value={tab} onChange={(id) => setTab(id as AdminTab)} ariaLabel="Administration sections" />
        <Box sx={{ p: { xs: 2, md: 3 } }}>
          {tab === 'company' && (
            <CompanyTab form={form} onChange={setForm} companyId={companyId} onReload={load} onMessage={showMessage} />
          )}
          {tab === 'requests' && <JoinRequestsTab requests={requests} onReload={load} onMessage={showMessage} />}
          {tab === 'members' && <MembersTab members={members} ownerId={ownerId || auth.user?.id || ''} onReload={load} onMessage={showMessage} />}
          {tab === 'settings' && <SettingsTab companyId={companyId} onMessage={showMessage} />}
          {tab === 'backup' && <BackupCard place="admin" onMessage={showMessage} />}
          {tab === 'database' && <DatabasePanel onMessage={(m) => showMessage(m.text, m.severity)} />}
          {tab === 'receipt' && <ReceiptDesignTab onMessage={showMessage} />}
          {tab === 'local-users' && <LocalUsersTab companyId={companyId} onMessage={showMessage} />}
          {tab === 'developer' && <DeveloperSettingsCard />}
        </Box>
      </Paper>
      {messageElement}
    </Box>
  );
}

function Tile({ label, value }: { label: string; value: number }) {
  return (
    <Paper
      variant="outlined"
      sx={(theme) => ({ px: 2.5, py: 1.5, minWidth: 110, bgcolor: alpha(theme.palette.primary.main, 0.04) })}
      data-admin-tile={label}
    >
      <Typography variant="caption" sx={{ color: 'text.secondary', fontWeight: 600 }}>
        {label}
      </Typography>
      <Typography variant="h5" sx={{ fontWeight: 700 }}>
        {value}
      </Typography>
    </Paper>
  );
}
