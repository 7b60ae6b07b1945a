'use client';

import { useCallback, useEffect, useRef, useState, type ChangeEvent } from 'react';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import FormControl from '@mui/material/FormControl';
import FormControlLabel from '@mui/material/FormControlLabel';
import Grid from '@mui/material/Grid';
import InputLabel from '@mui/material/InputLabel';
import LinearProgress from '@mui/material/LinearProgress';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Select from '@mui/material/Select';
import Stack from '@mui/material/Stack';
import Switch from '@mui/material/Switch';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { useProgress } from '@/components/common/useProgress';
import { NETWORK_ONLINE_EVENT, useOnlineStatus } from '@/components/online/useOnlineStatus';
import type { ActionResult, Doc } from '@/lib/api/core';
import {
  databaseCancelSync,
  databaseGetSyncProgress,
  databaseExportLocal,
  databaseExportLogs,
  databaseGetSettings,
  databaseGetSyncStatus,
  databaseImportLocal,
  databaseListLogs,
  databasePull,
  databasePush,
  databaseSaveSettings,
  databaseSyncNow,
  databaseTestConnection,
  type DatabaseSettings,
  type SyncRun,
} from '@/lib/api/database';
import { errorText } from '@/lib/bridge';
import {
  MODES,
  NUMBER_FIELDS,
  SAVE_FIRST,
  START_FORM,
  SWITCH_FIELDS,
  connectionPlaceholder,
  exportFileName,
  formFromSettings,
  hasUnsavedChanges,
  modeDescription,
  numberFieldValue,
  progressText,
  saveInput,
  statusGrid,
  syncLogsFileName,
  syncOutcome,
  syncTimerSeconds,
  testNotice,
  type PanelMessage,
  type SecretField,
  type SettingsForm,
  type SyncStatus,
  type TestNotice,
  type TextField as FormTextField,
} from '@/lib/database-panel';
import { downloadText } from '@/lib/page-utils';

interface Props {
  // The host page's message line (a toast on the administration page).
  onMessage: (message: PanelMessage) => void;
}

type Run = () => Promise<ActionResult<SyncRun>>;

const LOG_LIMIT = 30;

export default function DatabasePanel({ onMessage }: Props) {
  const { isOnline } = useOnlineStatus();
  const [form, setForm] = useState<SettingsForm>({ ...START_FORM });
  // The form as last saved or loaded: a synchronisation waits until the form agrees with it.
  const [saved, setSaved] = useState<SettingsForm>({ ...START_FORM });
  const [stored, setStored] = useState<DatabaseSettings | null>(null);
  const [status, setStatus] = useState<SyncStatus | null>(null);
  const [logs, setLogs] = useState<Doc[]>([]);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [notice, setNotice] = useState<TestNotice | null>(null);
  const [syncing, setSyncing] = useState(false);
  const importInput = useRef<HTMLInputElement>(null);

  // The host hands a new callback at every render; the loads must not renew with it, or a
  // message would reload the panel and put back the stored settings over the user's choice.
  const onMessageRef = useRef(onMessage);
  onMessageRef.current = onMessage;
  const report = useCallback((text: string, severity: PanelMessage['severity']) => onMessageRef.current({ text, severity }), []);

  // The online flag as the loads see it, without renewing them at every change.
  const online = useRef(isOnline);
  online.current = isOnline;

  const load = useCallback(async () => {
    setLoading(true);
    const [settings, state, log] = await Promise.allSettled([
      databaseGetSettings(),
      databaseGetSyncStatus(online.current),
      databaseListLogs(LOG_LIMIT),
    ]);
    if (settings.status === 'fulfilled') {
      const answer = settings.value;
      if (answer && answer.success && answer.data) {
        const data = answer.data;
        setStored(data);
        setForm((f) => formFromSettings(f, data));
        setSaved((f) => formFromSettings(f, data));
      }
    }
    if (state.status === 'fulfilled' && state.value && state.value.success) setStatus((state.value.data ?? null) as SyncStatus | null);
    if (log.status === 'fulfilled' && log.value && log.value.success && Array.isArray(log.value.data)) setLogs(log.value.data);
    for (const r of [settings, state, log]) {
      if (r.status === 'rejected') report(errorText(r.reason), 'error');
    }
    setLoading(false);
  }, [report]);

  useEffect(() => {
    void load();
  }, [load]);

  // A change of the online flag asks for the status again (the first render's load asks already).
  const firstFlag = useRef(true);
  useEffect(() => {
    if (firstFlag.current) {
      firstFlag.current = false;
      return;
    }
    databaseGetSyncStatus(isOnline)
      .then((answer) => {
        if (answer && answer.success) setStatus((answer.data ?? null) as SyncStatus | null);
      })
      .catch((e) => report(errorText(e), 'error'));
  }, [isOnline, report]);

  // The connection coming back: one synchronisation when the form asks for it.
  const formRef = useRef(form);
  formRef.current = form;
  useEffect(() => {
    const onReconnect = () => {
      const f = formRef.current;
      if (!f.autoSync || f.mode !== 'hybrid') return;
      databaseSyncNow()
        .then((answer) => {
          if (answer && answer.success) {
            report('Auto-sync completed after reconnect', 'success');
            void load();
          }
        })
        .catch(() => {
          // reconnect synchronisations never report failures
        });
    };
    window.addEventListener(NETWORK_ONLINE_EVENT, onReconnect);
    return () => window.removeEventListener(NETWORK_ONLINE_EVENT, onReconnect);
  }, [load, report]);

  // The panel's own periodic synchronisation, while it is open and the form asks for it.
  const period = syncTimerSeconds(form);
  useEffect(() => {
    if (period === null) return;
    const timer = window.setInterval(() => {
      if (!online.current) return;
      databaseSyncNow()
        .then(() => load())
        .catch(() => {
          // timer synchronisations never report failures
        });
    }, period * 1000);
    return () => window.clearInterval(timer);
  }, [period, isOnline, load]);

  const setField = <K extends keyof SettingsForm>(key: K, value: SettingsForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  const save = async () => {
    setSaving(true);
    try {
      const sent = form;
      const answer = await databaseSaveSettings(saveInput(sent));
      if (answer && answer.success) {
        setSaved(sent);
        report('Database settings saved', 'success');
        await load();
      } else {
        report(answer?.error || 'Save failed', 'error');
      }
    } catch (e) {
      report(errorText(e), 'error');
    } finally {
      setSaving(false);
    }
  };

  const test = async () => {
    setNotice(null);
    setTesting(true);
    try {
      setNotice(testNotice(await databaseTestConnection(form.mongoUri ?? null)));
    } catch (e) {
      setNotice({ success: false, text: `❌ ${errorText(e)}` });
    } finally {
      setTesting(false);
    }
  };

  // While a run goes, how far it is.
  const progress = progressText(useProgress(syncing, databaseGetSyncProgress));

  const runSync = async (run: Run) => {
    if (hasUnsavedChanges(form, saved)) {
      report(SAVE_FIRST, 'error');
      return;
    }
    setSyncing(true);
    try {
      const outcome = syncOutcome(await run());
      report(outcome.message.text, outcome.message.severity);
      if (outcome.reload) await load();
    } catch (e) {
      report(errorText(e), 'error');
    } finally {
      setSyncing(false);
    }
  };

  const cancel = async () => {
    try {
      await databaseCancelSync();
      await load();
    } catch (e) {
      report(errorText(e), 'error');
    }
  };

  const exportLocal = async () => {
    try {
      const answer = await databaseExportLocal();
      if (answer && answer.success) {
        downloadText(exportFileName(new Date()), JSON.stringify(answer.data, null, 2), 'application/json');
        report('Database exported as JSON', 'success');
      } else {
        report(answer?.error || 'Export failed', 'error');
      }
    } catch (e) {
      report(errorText(e), 'error');
    }
  };

  const importLocal = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    let payload: Record<string, unknown>;
    try {
      payload = JSON.parse(await file.text());
    } catch (e) {
      report(errorText(e), 'error');
      return;
    }
    try {
      const answer = await databaseImportLocal(payload);
      if (answer && answer.success) {
        report(`Imported ${answer.data?.imported ?? 0} records`, 'success');
        await load();
      } else {
        report(answer?.error || 'Import failed', 'error');
      }
    } catch (e) {
      report(errorText(e), 'error');
    }
  };

  const exportLogs = async () => {
    try {
      const answer = await databaseExportLogs();
      if (answer && answer.success) downloadText(syncLogsFileName(new Date()), String(answer.data ?? ''), 'text/csv');
      else report(answer?.error || 'Export failed', 'error');
    } catch (e) {
      report(errorText(e), 'error');
    }
  };

  if (loading && !stored && !status) {
    return (
      <Box sx={{ display: 'flex', justifyContent: 'center', py: 8 }}>
        <CircularProgress />
      </Box>
    );
  }

  const remote = form.mode !== 'local';
  const syncBlocked = syncing || !isOnline;
  const textInput = (key: FormTextField, label: string) => (
    <TextField fullWidth label={label} name={key} value={form[key]} onChange={(e) => setField(key, e.target.value)} />
  );
  const secretInput = (key: SecretField, label: string, type: 'text' | 'password', placeholder?: string) => (
    <TextField
      fullWidth
      label={label}
      name={key}
      type={type}
      placeholder={placeholder}
      value={form[key] ?? ''}
      onChange={(e) => setField(key, e.target.value)}
      slotProps={placeholder ? { inputLabel: { shrink: true } } : undefined}
    />
  );

  return (
    <Stack spacing={3} sx={{ width: '100%' }}>
      {!isOnline && <Alert severity="warning">Offline mode — saving locally. Changes will sync when connectivity returns.</Alert>}

      <Paper sx={{ p: 3 }}>
        <Typography variant="h6" sx={{ fontWeight: 700, mb: 2 }}>
          Database Settings
        </Typography>
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ alignItems: { md: 'center' }, mb: 1 }}>
          <FormControl sx={{ minWidth: 260 }}>
            <InputLabel id="database-mode-label">Database mode</InputLabel>
            <Select
              labelId="database-mode-label"
              label="Database mode"
              name="mode"
              value={form.mode}
              onChange={(e) => setField('mode', String(e.target.value))}
            >
              {MODES.map((m) => (
                <MenuItem key={m.value} value={m.value}>
                  {m.label}
                </MenuItem>
              ))}
            </Select>
          </FormControl>
          <Stack direction="row" spacing={1} sx={{ flexWrap: 'wrap', alignItems: 'center' }}>
            <Chip label={isOnline ? 'Internet: Online' : 'Internet: Offline'} color={isOnline ? 'success' : 'default'} size="small" />
            <Chip
              label={status?.mongoConnected ? 'MongoDB: Connected' : 'MongoDB: Not connected'}
              color={status?.mongoConnected ? 'success' : 'default'}
              size="small"
            />
            {stored?.hasMongoUri && stored.mongoUriMasked && (
              <Typography variant="caption" sx={{ color: 'text.secondary' }}>
                URI: {stored.mongoUriMasked}
              </Typography>
            )}
          </Stack>
        </Stack>
        <Typography variant="body2" sx={{ color: 'text.secondary', mb: 2 }}>
          {modeDescription(form.mode)}
        </Typography>

        {remote && (
          <Box sx={{ mb: 2 }}>
            <Typography variant="subtitle1" sx={{ fontWeight: 700, mb: 2 }}>
              MongoDB configuration
            </Typography>
            <Grid container spacing={2}>
              <Grid size={12}>{secretInput('mongoUri', 'Connection string', 'password', connectionPlaceholder(stored?.hasMongoUri))}</Grid>
              <Grid size={{ xs: 12, md: 6 }}>{textInput('databaseName', 'Database name')}</Grid>
              <Grid size={{ xs: 12, md: 6 }}>{textInput('collectionPrefix', 'Collection prefix (optional)')}</Grid>
              <Grid size={{ xs: 12, md: 6 }}>{secretInput('mongoUsername', 'Username (optional)', 'text')}</Grid>
              <Grid size={{ xs: 12, md: 6 }}>{secretInput('mongoPassword', 'Password (optional)', 'password')}</Grid>
              {NUMBER_FIELDS.map((n) => (
                <Grid key={n.key} size={{ xs: 12, md: 4 }}>
                  <TextField
                    fullWidth
                    type="number"
                    label={n.label}
                    name={n.key}
                    value={form[n.key]}
                    onChange={(e) => setField(n.key, numberFieldValue(e.target.value, n.key))}
                  />
                </Grid>
              ))}
            </Grid>
            <Stack direction="row" sx={{ flexWrap: 'wrap', mt: 1 }}>
              {SWITCH_FIELDS.map((s) => (
                <FormControlLabel
                  key={s.key}
                  label={s.label}
                  control={<Switch name={s.key} checked={form[s.key]} onChange={(e) => setField(s.key, e.target.checked)} />}
                />
              ))}
            </Stack>
            <Stack direction="row" spacing={2} sx={{ alignItems: 'center', mt: 1 }}>
              <Button variant="outlined" onClick={test} disabled={testing}>
                {testing ? <CircularProgress size={20} /> : 'Test connection'}
              </Button>
              {notice && (
                <Alert severity={notice.success ? 'success' : 'error'} sx={{ py: 0 }}>
                  {notice.text}
                </Alert>
              )}
            </Stack>
          </Box>
        )}

        <Stack direction="row" spacing={2}>
          <Button variant="contained" onClick={save} disabled={saving}>
            {saving ? 'Saving…' : 'Save settings'}
          </Button>
          <Button variant="outlined" onClick={() => void load()}>
            Refresh
          </Button>
        </Stack>
      </Paper>

      {remote && (
        <Paper sx={{ p: 3 }}>
          <Typography variant="h6" sx={{ fontWeight: 700, mb: 2 }}>
            Synchronization
          </Typography>
          {syncing && <LinearProgress sx={{ mb: progress ? 1 : 2, height: 2 }} />}
          {syncing && progress && (
            <Typography variant="body2" sx={{ mb: 2, color: 'text.secondary' }} data-sync-progress="">
              {progress}
            </Typography>
          )}
          <Grid container spacing={2} sx={{ mb: 2 }} data-sync-status="">
            {statusGrid(status).map(([label, value]) => (
              <Grid key={label} size={{ xs: 6, md: 3 }}>
                <Typography variant="caption" sx={{ color: 'text.secondary' }}>
                  {label}
                </Typography>
                <Typography sx={{ fontWeight: 600, wordBreak: 'break-all' }} data-status-value={label}>
                  {value}
                </Typography>
              </Grid>
            ))}
          </Grid>
          <Stack direction="row" spacing={2} sx={{ flexWrap: 'wrap' }}>
            <Button variant="contained" disabled={syncBlocked} onClick={() => void runSync(databaseSyncNow)}>
              Sync now
            </Button>
            <Button variant="outlined" disabled={syncBlocked} onClick={() => void runSync(databasePush)}>
              Push to MongoDB
            </Button>
            <Button variant="outlined" disabled={syncBlocked} onClick={() => void runSync(databasePull)}>
              Pull from MongoDB
            </Button>
            <Button color="error" disabled={!syncing} onClick={() => void cancel()}>
              Cancel sync
            </Button>
          </Stack>
        </Paper>
      )}

      <Paper sx={{ p: 3 }}>
        <Typography variant="h6" sx={{ fontWeight: 700, mb: 2 }}>
          Backup &amp; export
        </Typography>
        <Stack direction="row" spacing={2} sx={{ flexWrap: 'wrap' }}>
          <Button variant="outlined" onClick={() => void exportLocal()}>
            Export local JSON
          </Button>
          <Button variant="outlined" onClick={() => importInput.current?.click()}>
            Import JSON
          </Button>
          <input ref={importInput} type="file" accept="application/json,.json" hidden onChange={(e) => void importLocal(e)} />
          <Button variant="outlined" onClick={() => void exportLogs()}>
            Export sync logs
          </Button>
        </Stack>
      </Paper>

      {logs.length > 0 && (
        <Paper sx={{ p: 3 }}>
          <Typography variant="h6" sx={{ fontWeight: 700, mb: 2 }}>
            Sync logs
          </Typography>
          <TableContainer>
            <Table size="small">
              <TableHead>
                <TableRow>
                  {['Time', 'Operation', 'Collection', 'Status', 'Duration', 'Error'].map((h) => (
                    <TableCell key={h} sx={{ fontWeight: 700 }}>
                      {h}
                    </TableCell>
                  ))}
                </TableRow>
              </TableHead>
              <TableBody>
                {logs.map((entry, i) => (
                  <TableRow key={typeof entry._id === 'string' ? entry._id : i}>
                    <TableCell sx={{ whiteSpace: 'nowrap' }}>
                      {entry.timestamp ? new Date(String(entry.timestamp)).toLocaleString() : ''}
                    </TableCell>
                    <TableCell>{String(entry.operation ?? '')}</TableCell>
                    <TableCell>{String(entry.collection ?? '')}</TableCell>
                    <TableCell>
                      <Chip
                        size="small"
                        label={String(entry.status ?? '')}
                        color={entry.status === 'success' ? 'success' : 'error'}
                      />
                    </TableCell>
                    <TableCell>{entry.durationMs !== undefined ? `${String(entry.durationMs)}ms` : ''}</TableCell>
                    <TableCell>{entry.error ? String(entry.error) : '—'}</TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          </TableContainer>
        </Paper>
      )}
    </Stack>
  );
}
