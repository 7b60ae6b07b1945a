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
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import Tabs from '@mui/material/Tabs';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import RefreshOutlined from '@mui/icons-material/RefreshOutlined';
import { useAuth } from '@/components/auth/AuthProvider';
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

const head = (labels: readonly string[], right: readonly string[] = []) => (
  <TableHead>
    <TableRow>
      {labels.map((l) => (
        <TableCell key={l} align={right.includes(l) ? 'right' : 'left'} sx={{ fontWeight: 700 }}>
          {l}
        </TableCell>
      ))}
    </TableRow>
  </TableHead>
);

const empty = (columns: number, text: string) => (
  <TableRow>
    <TableCell colSpan={columns} sx={{ textAlign: 'center', py: 6, color: 'text.secondary' }}>
      {text}
    </TableCell>
  </TableRow>
);

const shown = (v: unknown) => (v === undefined || v === null || v === '' ? '—' : String(v));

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
    <Box sx={{ width: '100%', maxWidth: 1400 }}>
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
        <TableContainer component={Paper} sx={{ p: 0 }}>
          {tab === 0 && (
            <Table size="small">
              {head(['When', 'Action', 'Actor', 'Resource', 'Details'])}
              <TableBody>
                {shownAudit.length === 0
                  ? empty(5, companyId ? 'No audit events yet.' : 'Sign in with an organisation to view audit logs.')
                  : shownAudit.map((r) => (
                      <TableRow key={r.id}>
                        <TableCell sx={{ whiteSpace: 'nowrap' }}>{timeDisplay(r.createdAt)}</TableCell>
                        <TableCell>
                          <Chip size="small" variant="outlined" label={r.action} />
                        </TableCell>
                        <TableCell>{r.actor}</TableCell>
                        <TableCell>{r.resource}</TableCell>
                        <TableCell sx={{ color: 'text.secondary', maxWidth: 280 }}>{r.details ?? '—'}</TableCell>
                      </TableRow>
                    ))}
              </TableBody>
            </Table>
          )}
          {tab === 1 && (
            <Table size="small">
              {head(['When', 'Operation', 'Collection', 'Status', 'Duration', 'Records', 'Error'], ['Duration', 'Records'])}
              <TableBody>
                {shownLogs.length === 0
                  ? empty(7, 'No sync logs yet.')
                  : shownLogs.map((e, i) => (
                      <TableRow key={typeof e._id === 'string' ? e._id : i}>
                        <TableCell sx={{ whiteSpace: 'nowrap' }}>{timeDisplay(e.timestamp)}</TableCell>
                        <TableCell>{shown(e.operation)}</TableCell>
                        <TableCell>{shown(e.collection)}</TableCell>
                        <TableCell>
                          <Chip size="small" label={shown(e.status)} color={statusColor(e.status)} />
                        </TableCell>
                        <TableCell align="right">{e.durationMs !== undefined && e.durationMs !== null ? `${String(e.durationMs)} ms` : '—'}</TableCell>
                        <TableCell align="right">{shown(e.recordsAffected)}</TableCell>
                        <TableCell sx={{ color: 'error.main', maxWidth: 240 }}>{shown(e.error)}</TableCell>
                      </TableRow>
                    ))}
              </TableBody>
            </Table>
          )}
          {tab === 2 && (
            <Table size="small">
              {head(['Collection', 'Operation', 'Retries', 'Created', 'Last attempt', 'Error'])}
              <TableBody>
                {shownQueue.length === 0
                  ? empty(6, 'Sync queue is empty.')
                  : shownQueue.map((q, i) => (
                      <TableRow key={typeof q._id === 'string' ? q._id : i}>
                        <TableCell>{shown(q.collection)}</TableCell>
                        <TableCell>{shown(q.operation)}</TableCell>
                        <TableCell>{shown(q.retryCount)}</TableCell>
                        <TableCell sx={{ whiteSpace: 'nowrap' }}>{timeDisplay(q.createdAt)}</TableCell>
                        <TableCell sx={{ whiteSpace: 'nowrap' }}>{timeDisplay(q.lastAttemptAt)}</TableCell>
                        <TableCell sx={{ color: 'error.main' }}>{shown(q.error)}</TableCell>
                      </TableRow>
                    ))}
              </TableBody>
            </Table>
          )}
        </TableContainer>
      )}
    </Box>
  );
}
