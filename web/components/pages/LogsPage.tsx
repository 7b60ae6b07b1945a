'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import FormControl from '@mui/material/FormControl';
import IconButton from '@mui/material/IconButton';
import InputLabel from '@mui/material/InputLabel';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Select from '@mui/material/Select';
import Stack from '@mui/material/Stack';
import Tab from '@mui/material/Tab';
import Tabs from '@mui/material/Tabs';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import RefreshOutlined from '@mui/icons-material/RefreshOutlined';
import { useAuth } from '@/components/auth/AuthProvider';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import type { ActionResult, Doc } from '@/lib/api/core';
import { auditGetAuditLogsByOrg } from '@/lib/api/audit';
import { databaseExportLogs, databaseListLogs, databaseListQueue } from '@/lib/api/database';
import { errorText } from '@/lib/bridge';
import { syncLogsFileName } from '@/lib/database-panel';
import {
  STATUS_FILTERS,
  auditRows,
  counters,
  filterAudit,
  filterLogs,
  filterQueue,
  statusColor,
  timeDisplay,
  type AuditRow,
} from '@/lib/logs-page';
import { downloadText } from '@/lib/page-utils';

const shown = (v: unknown) => (v === undefined || v === null || v === '' ? '—' : String(v));
const HEAD = { fontWeight: 700 };
const emptyText = (text: string) => <Typography sx={{ textAlign: 'center', py: 4, color: 'text.secondary' }}>{text}</Typography>;

const AUDIT_COLUMNS: VirtualColumn<AuditRow>[] = [
  { key: 'when', label: 'When', sx: { whiteSpace: 'nowrap' }, render: (r) => timeDisplay(r.createdAt) },
  { key: 'action', label: 'Action', render: (r) => <Chip size="small" variant="outlined" label={r.action} /> },
  { key: 'actor', label: 'Actor', render: (r) => r.actor },
  { key: 'resource', label: 'Resource', render: (r) => r.resource },
  { key: 'details', label: 'Details', sx: { color: 'text.secondary', maxWidth: 280 }, render: (r) => r.details ?? '—' },
];

const SYNC_LOG_COLUMNS: VirtualColumn<Doc>[] = [
  { key: 'when', label: 'When', sx: { whiteSpace: 'nowrap' }, render: (e) => timeDisplay(e.timestamp) },
  { key: 'operation', label: 'Operation', render: (e) => shown(e.operation) },
  { key: 'collection', label: 'Collection', render: (e) => shown(e.collection) },
  { key: 'status', label: 'Status', render: (e) => <Chip size="small" label={shown(e.status)} color={statusColor(e.status)} /> },
  {
    key: 'duration',
    label: 'Duration',
    align: 'right',
    render: (e) => (e.durationMs !== undefined && e.durationMs !== null ? `${String(e.durationMs)} ms` : '—'),
  },
  { key: 'records', label: 'Records', align: 'right', render: (e) => shown(e.recordsAffected) },
  { key: 'error', label: 'Error', sx: { color: 'error.main', maxWidth: 240 }, render: (e) => shown(e.error) },
];

const QUEUE_COLUMNS: VirtualColumn<Doc>[] = [
  { key: 'collection', label: 'Collection', render: (q) => shown(q.collection) },
  { key: 'operation', label: 'Operation', render: (q) => shown(q.operation) },
  { key: 'retries', label: 'Retries', render: (q) => shown(q.retryCount) },
  { key: 'created', label: 'Created', sx: { whiteSpace: 'nowrap' }, render: (q) => timeDisplay(q.createdAt) },
  { key: 'attempt', label: 'Last attempt', sx: { whiteSpace: 'nowrap' }, render: (q) => timeDisplay(q.lastAttemptAt) },
  { key: 'error', label: 'Error', sx: { color: 'error.main' }, render: (q) => shown(q.error) },
];

export default function LogsPage() {
  const auth = useAuth();
  const companyId = auth.user?.publicMetadata?.companyId;
  const [tab, setTab] = useState(0);
  const [search, setSearch] = useState('');
  const [status, setStatus] = useState('all');
  const [audit, setAudit] = useState<AuditRow[]>([]);
  const [logs, setLogs] = useState<Doc[]>([]);
  const [queue, setQueue] = useState<Doc[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');

  const load = useCallback(async () => {
    setLoading(true);
    setError('');
    const [a, l, q] = await Promise.allSettled([
      companyId ? auditGetAuditLogsByOrg(companyId, 200) : Promise.resolve<ActionResult<Doc[]>>({ success: false, error: 'No organisation' }),
      databaseListLogs(100),
      databaseListQueue(),
    ]);
    if (a.status === 'fulfilled') {
      const answer = a.value;
      if (answer && answer.success && Array.isArray(answer.data)) {
        setAudit(auditRows(answer.data));
      } else {
        setAudit([]);
        if (companyId) setError(answer?.error || 'Could not load audit logs');
      }
    }
    if (l.status === 'fulfilled') setLogs(l.value && l.value.success && Array.isArray(l.value.data) ? l.value.data : []);
    if (q.status === 'fulfilled') setQueue(q.value && q.value.success && Array.isArray(q.value.data) ? q.value.data : []);
    for (const r of [a, l, q]) {
      if (r.status === 'rejected') setError(errorText(r.reason));
    }
    setLoading(false);
  }, [companyId]);

  useEffect(() => {
    if (auth.isLoaded) void load();
  }, [auth.isLoaded, load]);

  const exportCsv = async () => {
    try {
      const answer = await databaseExportLogs();
      if (answer && answer.success) downloadText(syncLogsFileName(new Date()), String(answer.data ?? ''), 'text/csv');
      else setError(answer?.error || 'Export failed');
    } catch (e) {
      setError(errorText(e));
    }
  };

  const count = counters(audit, logs, queue);
  const shownAudit = useMemo(() => filterAudit(audit, search), [audit, search]);
  const shownLogs = useMemo(() => filterLogs(logs, search, status), [logs, search, status]);
  const shownQueue = useMemo(() => filterQueue(queue, search), [queue, search]);

  return (
    <Box sx={{ width: '100%' }}>
      <Stack direction="row" sx={{ justifyContent: 'space-between', alignItems: 'flex-start', mb: 3 }}>
        <Box>
          <Typography variant="h4" component="h2" sx={{ fontWeight: 700 }}>
            System logs
          </Typography>
          <Typography sx={{ color: 'text.secondary', mt: 0.5 }}>
            Activity audit trail and database sync history for this school.
          </Typography>
        </Box>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          {tab === 1 && (
            <Button variant="outlined" onClick={() => void exportCsv()}>
              Export sync CSV
            </Button>
          )}
          <Tooltip title="Refresh">
            <span>
              <IconButton aria-label="Refresh" onClick={() => void load()} disabled={loading}>
                {loading ? <CircularProgress size={20} /> : <RefreshOutlined />}
              </IconButton>
            </span>
          </Tooltip>
        </Stack>
      </Stack>

      <Stack direction="row" spacing={2} sx={{ mb: 2, flexWrap: 'wrap' }}>
        {(
          [
            ['Audit events', count.auditEvents],
            ['Sync success', count.syncSuccess],
            ['Sync failed', count.syncFailed],
            ['Queue pending', count.queuePending],
          ] as const
        ).map(([label, n]) => (
          <Paper key={label} sx={{ px: 2.5, py: 1.5, minWidth: 150 }} data-counter={label}>
            <Typography variant="caption" sx={{ textTransform: 'uppercase', color: 'text.secondary', fontWeight: 700 }}>
              {label}
            </Typography>
            <Typography variant="h5" sx={{ fontWeight: 700 }}>
              {n}
            </Typography>
          </Paper>
        ))}
      </Stack>

      {error && <Typography sx={{ color: 'error.main', mb: 2 }}>{error}</Typography>}

      <Tabs value={tab} onChange={(_, v: number) => setTab(v)} sx={{ mb: 2 }}>
        <Tab label="Audit activity" />
        <Tab label="Sync logs" />
        <Tab label="Sync queue" />
      </Tabs>
      <Stack direction="row" spacing={2} sx={{ mb: 2 }}>
        <TextField size="small" placeholder="Search…" name="search" value={search} onChange={(e) => setSearch(e.target.value)} />
        {tab === 1 && (
          <FormControl size="small" sx={{ minWidth: 160 }}>
            <InputLabel id="sync-status-label">Status</InputLabel>
            <Select labelId="sync-status-label" label="Status" value={status} onChange={(e) => setStatus(String(e.target.value))}>
              {STATUS_FILTERS.map((f) => (
                <MenuItem key={f.value} value={f.value}>
                  {f.label}
                </MenuItem>
              ))}
            </Select>
          </FormControl>
        )}
      </Stack>

      {loading && audit.length === 0 && logs.length === 0 ? (
        <Box sx={{ display: 'flex', justifyContent: 'center', py: 8 }}>
          <CircularProgress />
        </Box>
      ) : (
        <>
          {tab === 0 && (
            <VirtualTable
              rows={shownAudit}
              columns={AUDIT_COLUMNS}
              rowKey={(r) => r.id}
              headSx={HEAD}
              empty={emptyText(companyId ? 'No audit events yet.' : 'Sign in with an organisation to view audit logs.')}
              scrollerProps={{ 'data-log-table': 'audit' }}
            />
          )}
          {tab === 1 && (
            <VirtualTable
              rows={shownLogs}
              columns={SYNC_LOG_COLUMNS}
              rowKey={(e, i) => (typeof e._id === 'string' ? e._id : String(i))}
              headSx={HEAD}
              empty={emptyText('No sync logs yet.')}
              scrollerProps={{ 'data-log-table': 'sync' }}
            />
          )}
          {tab === 2 && (
            <VirtualTable
              rows={shownQueue}
              columns={QUEUE_COLUMNS}
              rowKey={(q, i) => (typeof q._id === 'string' ? q._id : String(i))}
              headSx={HEAD}
              empty={emptyText('Sync queue is empty.')}
              scrollerProps={{ 'data-log-table': 'queue' }}
            />
          )}
        </>
      )}
    </Box>
  );
}
