'use client';

import { useCallback, useEffect, useRef, useState } from 'react';
import Alert from '@mui/material/Alert';
import AlertTitle from '@mui/material/AlertTitle';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import CardContent from '@mui/material/CardContent';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Divider from '@mui/material/Divider';
import IconButton from '@mui/material/IconButton';
import List from '@mui/material/List';
import ListItem from '@mui/material/ListItem';
import ListItemText from '@mui/material/ListItemText';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import DeleteOutlineRounded from '@mui/icons-material/DeleteOutlineRounded';
import FolderOffOutlined from '@mui/icons-material/FolderOffOutlined';
import FolderOutlined from '@mui/icons-material/FolderOutlined';
import RefreshOutlined from '@mui/icons-material/RefreshOutlined';
import SyncOutlined from '@mui/icons-material/SyncOutlined';
import BackupCard from '@/components/backup/BackupCard';
import DeveloperSettingsCard from '@/components/developer/DeveloperSettingsCard';
import { useOnlineStatus } from '@/components/online/useOnlineStatus';
import { getAppPaths, healthCheck, listDbCollections } from '@/lib/api/app-info';
import { errorText } from '@/lib/bridge';
import { offlineQueue, offlineStorage, offlineSyncManager } from '@/lib/offline-storage';
import { CLEAR_CONFIRM, OFFLINE_TEXT, backendNotice, collectionFilesLine, syncOutcomeText } from '@/lib/settings-page';

type Message = { text: string; severity: 'success' | 'error' | 'info' };

interface Backend {
  notice: string;
  paths: { data_root: string; db_dir: string; secrets_dir: string };
  files: string | null;
}

const cardTitle = (text: string) => (
  <Typography variant="h6" component="h3" sx={{ fontWeight: 700 }}>
    {text}
  </Typography>
);

// The device's own settings: the desktop backend and its folders, the
// organisation's developer card, the client queue, backup and the offline files.
export default function SettingsPage() {
  const { isOnline } = useOnlineStatus();
  const [message, setMessage] = useState<Message | null>(null);
  const [pending, setPending] = useState(0);
  const [files, setFiles] = useState<string[]>([]);
  const [syncing, setSyncing] = useState(false);
  const [busy, setBusy] = useState(false);
  // Bumped after a restore so the backend card counts the restored files.
  const [storeRevision, setStoreRevision] = useState(0);
  const messageRef = useRef<HTMLDivElement>(null);

  // The outcome shows at the top of a long page; bring it into view.
  useEffect(() => {
    if (message) messageRef.current?.scrollIntoView?.({ block: 'nearest' });
  }, [message]);

  const refresh = useCallback(async () => {
    setPending(await offlineQueue.size().catch(() => 0));
    try {
      setFiles(await offlineStorage.listFiles());
    } catch (e) {
      console.error('Failed to load files:', e);
    }
  }, []);

  useEffect(() => {
    void refresh();
    return offlineSyncManager.onSyncStatusChange(setSyncing);
  }, [refresh]);

  const syncNow = async () => {
    setBusy(true);
    try {
      const result = await offlineSyncManager.sync();
      setMessage({ text: syncOutcomeText(result), severity: 'success' });
    } catch (e) {
      setMessage({ text: `Sync failed: ${errorText(e)}`, severity: 'error' });
    } finally {
      setBusy(false);
      await refresh();
    }
  };

  const deleteFile = async (name: string) => {
    try {
      await offlineStorage.deleteFile(name);
    } catch (e) {
      setMessage({ text: `Failed to delete file: ${errorText(e)}`, severity: 'error' });
    }
    await refresh();
  };

  const clearAll = async () => {
    if (!window.confirm(CLEAR_CONFIRM)) return;
    setBusy(true);
    try {
      await offlineQueue.clear();
      for (const name of files) await offlineStorage.deleteFile(name);
      setMessage({ text: 'Offline data cleared', severity: 'success' });
    } catch (e) {
      setMessage({ text: `Failed to clear data: ${errorText(e)}`, severity: 'error' });
    } finally {
      setBusy(false);
      await refresh();
    }
  };

  return (
    <Box sx={{ width: '100%', maxWidth: 800, mx: 'auto' }}>
      <Typography variant="h4" component="h2" sx={{ fontWeight: 700, mb: 2 }}>
        Offline Settings
      </Typography>
      {message && (
        <Alert
          ref={messageRef}
          severity={message.severity}
          onClose={() => setMessage(null)}
          sx={{ mb: 2 }}
          data-settings-message
        >
          {message.text}
        </Alert>
      )}
      {!isOnline && (
        <Alert severity="warning" variant="outlined" sx={{ mb: 2 }}>
          <AlertTitle>Offline</AlertTitle>
          {OFFLINE_TEXT}
        </Alert>
      )}
      <Stack spacing={2}>
        <BackendCard revision={storeRevision} />
        <DeveloperSettingsCard />

        <Card data-sync-card>
          <CardContent>
            {cardTitle('Sync Data')}
            <Typography variant="body2" sx={{ color: 'text.secondary', mb: 2 }}>
              Sync your offline changes with the server when you&apos;re back online.
            </Typography>
            {!isOnline && (
              <Alert severity="warning" sx={{ mb: 2 }}>
                {OFFLINE_TEXT}
              </Alert>
            )}
            <Typography data-pending-items>Pending items: {pending}</Typography>
            <Typography sx={{ mb: 2 }}>Status: {syncing ? 'Syncing...' : isOnline ? 'Online' : 'Offline'}</Typography>
            <Button
              variant="contained"
              startIcon={syncing ? <CircularProgress size={16} color="inherit" /> : <SyncOutlined />}
              disabled={!isOnline || syncing || busy || pending === 0}
              onClick={() => void syncNow()}
            >
              {syncing ? 'Syncing...' : 'Sync Now'}
            </Button>
          </CardContent>
        </Card>

        <BackupCard
          place="settings"
          busy={busy}
          onBusyChange={setBusy}
          onMessage={(text, severity) => setMessage({ text, severity })}
          onRestored={() => {
            setStoreRevision((n) => n + 1);
            void refresh();
          }}
        />

        <Card data-offline-storage>
          <CardContent>
            {cardTitle('Offline Storage')}
            <Typography variant="body2" sx={{ color: 'text.secondary', mb: 1 }}>
              Manage your offline data files.
            </Typography>
            {files.length === 0 ? (
              <Stack sx={{ alignItems: 'center', py: 3, color: 'text.secondary' }} data-no-offline-files>
                <FolderOffOutlined fontSize="large" />
                <Typography sx={{ fontWeight: 600 }}>No offline files</Typography>
                <Typography variant="body2">Files will appear here when you work offline</Typography>
              </Stack>
            ) : (
              <List dense>
                {files.map((name) => (
                  <ListItem
                    key={name}
                    data-offline-file={name}
                    secondaryAction={
                      <IconButton edge="end" aria-label={`Delete ${name}`} onClick={() => void deleteFile(name)}>
                        <DeleteOutlineRounded />
                      </IconButton>
                    }
                  >
                    <ListItemText primary={name} />
                  </ListItem>
                ))}
              </List>
            )}
            <Divider sx={{ my: 2 }} />
            <Button variant="outlined" color="error" disabled={busy || files.length === 0} onClick={() => void clearAll()}>
              Clear All Offline Data
            </Button>
          </CardContent>
        </Card>
      </Stack>
    </Box>
  );
}

function BackendCard({ revision }: { revision: number }) {
  const [loading, setLoading] = useState(true);
  const [backend, setBackend] = useState<Backend | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const check = useCallback(async () => {
    setLoading(true);
    try {
      const [health, paths, collections] = await Promise.all([healthCheck(), getAppPaths(), listDbCollections()]);
      setBackend({ notice: backendNotice(health), paths, files: collectionFilesLine(Array.isArray(collections) ? collections : []) });
      setFailure(null);
    } catch (e) {
      setFailure(errorText(e) || 'The desktop backend could not be reached.');
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void check();
  }, [check, revision]);

  return (
    <Card data-backend-card>
      <CardContent>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center', mb: 0.5 }}>
          {cardTitle('Desktop backend')}
          <Chip label="Phase 2 — Admin" size="small" color="primary" variant="outlined" />
        </Stack>
        <Typography variant="body2" sx={{ color: 'text.secondary', mb: 2 }}>
          Your records are kept in encrypted files on this computer and served by the desktop backend, which also runs
          synchronisation and backups.
        </Typography>
        {loading && (
          <Stack direction="row" spacing={1} sx={{ alignItems: 'center', mb: 2 }} role="status">
            <CircularProgress size={18} />
            <Typography>Checking backend…</Typography>
          </Stack>
        )}
        {failure && (
          <Alert severity="error" sx={{ mb: 2 }}>
            {failure}
          </Alert>
        )}
        {backend && (
          <Box sx={{ mb: 2 }}>
            {!failure && (
              <Alert severity="success" sx={{ mb: 1.5 }} data-backend-notice>
                {backend.notice}
              </Alert>
            )}
            <Stack direction="row" spacing={0.5} sx={{ alignItems: 'center', color: 'text.secondary' }}>
              <FolderOutlined sx={{ fontSize: 16 }} />
              <Typography variant="caption" sx={{ fontWeight: 700 }}>
                Data paths
              </Typography>
            </Stack>
            <Box component="ul" sx={{ m: 0, pl: 2.5, fontFamily: 'monospace', fontSize: 13, wordBreak: 'break-all' }}>
              <li>Root: {backend.paths.data_root}</li>
              <li>DB: {backend.paths.db_dir}</li>
              <li>Secrets: {backend.paths.secrets_dir}</li>
            </Box>
            {backend.files && (
              <Typography variant="body2" sx={{ mt: 1 }} data-collection-files>
                {backend.files}
              </Typography>
            )}
          </Box>
        )}
        <Button variant="outlined" startIcon={<RefreshOutlined />} disabled={loading} onClick={() => void check()}>
          Refresh backend status
        </Button>
      </CardContent>
    </Card>
  );
}
