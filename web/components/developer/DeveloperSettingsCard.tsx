'use client';

import { useEffect, useState } from 'react';
import Link from 'next/link';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import CardContent from '@mui/material/CardContent';
import Chip from '@mui/material/Chip';
import FormControlLabel from '@mui/material/FormControlLabel';
import IconButton from '@mui/material/IconButton';
import Snackbar from '@mui/material/Snackbar';
import Stack from '@mui/material/Stack';
import Switch from '@mui/material/Switch';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import AddRoundedIcon from '@mui/icons-material/AddRounded';
import DeleteOutlineRoundedIcon from '@mui/icons-material/DeleteOutlineRounded';
import { useModuleAccess } from '@/components/access/ModuleAccess';
import { errorText } from '@/lib/bridge';
import { developerGetSettings, developerUpdateSettings, type DeveloperSettings } from '@/lib/api/developer';
import { runBootstrapScript } from '@/lib/developer/runtime';
import { rowsFromVariables, variablesFromRows, type VariableRow } from '@/lib/developer/variables';
import CodeEditor from './CodeEditor';
import { useDeveloperRuntime } from './DeveloperRuntime';

// The organisation's developer mode: the switch, the variables and the
// bootstrap script, with a test run in the sandbox.
export default function DeveloperSettingsCard() {
  const { canUseDeveloperTools, companyId } = useModuleAccess();
  if (!canUseDeveloperTools || !companyId) {
    return (
      <Card>
        <CardContent>
          <Typography color="text.secondary">
            Developer tools are available to organisation owners, admins, and users with the developer role.
          </Typography>
        </CardContent>
      </Card>
    );
  }
  return <DeveloperSettingsForm orgId={companyId} />;
}

function DeveloperSettingsForm({ orgId }: { orgId: string }) {
  const runtime = useDeveloperRuntime();
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [enabled, setEnabled] = useState(false);
  // The editor opens only while developer mode is on as stored, not as the switch shows it.
  const [savedEnabled, setSavedEnabled] = useState(false);
  const [rows, setRows] = useState<VariableRow[]>([]);
  const [script, setScript] = useState('');
  const [updatedAt, setUpdatedAt] = useState<string | undefined>(undefined);
  const [saving, setSaving] = useState(false);
  const [runError, setRunError] = useState<string | null>(null);
  const [toast, setToast] = useState<{ text: string; severity: 'success' | 'error' } | null>(null);

  const take = (s: DeveloperSettings) => {
    setEnabled(s.devModeEnabled === true);
    setSavedEnabled(s.devModeEnabled === true);
    setRows(rowsFromVariables(s.variables));
    setScript(typeof s.bootstrapScript === 'string' ? s.bootstrapScript : '');
    setUpdatedAt(typeof s.updatedAt === 'string' ? s.updatedAt : undefined);
  };

  useEffect(() => {
    let live = true;
    setLoading(true);
    developerGetSettings(orgId)
      .then((answer) => {
        if (!live) return;
        if (answer && answer.success && answer.data) take(answer.data);
        else setLoadError(answer?.error || 'Failed to load developer settings');
      })
      .catch((e) => live && setLoadError(errorText(e) || 'Failed to load developer settings'))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [orgId]);

  const save = async () => {
    setSaving(true);
    try {
      const answer = await developerUpdateSettings(orgId, {
        devModeEnabled: enabled,
        bootstrapScript: script,
        variables: variablesFromRows(rows),
      });
      if (answer && answer.success) {
        if (answer.data) take(answer.data);
        setToast({ text: 'Developer settings saved', severity: 'success' });
        await runtime.refresh();
      } else {
        setToast({ text: answer?.error || 'Save failed', severity: 'error' });
      }
    } catch (e) {
      setToast({ text: errorText(e) || 'Save failed', severity: 'error' });
    } finally {
      setSaving(false);
    }
  };

  const testRun = async () => {
    const outcome = await runBootstrapScript(script, variablesFromRows(rows));
    if (outcome.ok) {
      setRunError(null);
      setToast({ text: 'Bootstrap script ran — check browser console for [QZ Dev] logs', severity: 'success' });
    } else {
      setRunError(outcome.error || 'Script error');
    }
  };

  const setRow = (i: number, row: Partial<VariableRow>) =>
    setRows((old) => old.map((r, j) => (j === i ? { ...r, ...row } : r)));

  if (loading) {
    return (
      <Card>
        <CardContent>
          <Typography color="text.secondary">Loading developer settings…</Typography>
        </CardContent>
      </Card>
    );
  }

  return (
    <Card data-testid="developer-settings-card">
      <CardContent>
        <Stack spacing={2}>
          {loadError && (
            <Alert severity="error" onClose={() => setLoadError(null)}>
              {loadError}
            </Alert>
          )}
          <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
            <Typography variant="h6">Developer mode</Typography>
            {enabled && <Chip label="Active" color="success" size="small" />}
          </Stack>
          <Typography variant="body2" color="text.secondary">
            The bootstrap code and variables below run inside the application&apos;s web interface, in a sandbox of
            their own; the overrides editor serves file-based customisation.
          </Typography>
          <FormControlLabel
            control={<Switch checked={enabled} onChange={(e) => setEnabled(e.target.checked)} />}
            label="Enable developer mode for this organisation"
          />
          <Box>
            <Typography variant="subtitle2">Custom variables</Typography>
            <Typography variant="caption" color="text.secondary">
              Key/value pairs exposed as QZ.variables in your bootstrap script.
            </Typography>
          </Box>
          {rows.map((row, i) => (
            <Stack key={i} direction="row" spacing={1} sx={{ alignItems: 'center' }}>
              <TextField label="Key" size="small" value={row.key} onChange={(e) => setRow(i, { key: e.target.value })} />
              <TextField
                label="Value"
                size="small"
                value={row.value}
                onChange={(e) => setRow(i, { value: e.target.value })}
                sx={{ flexGrow: 1 }}
              />
              <IconButton aria-label="Remove variable" onClick={() => setRows((old) => old.filter((_, j) => j !== i))}>
                <DeleteOutlineRoundedIcon />
              </IconButton>
            </Stack>
          ))}
          <Box>
            <Button startIcon={<AddRoundedIcon />} onClick={() => setRows((old) => [...old, { key: '', value: '' }])}>
              Add variable
            </Button>
          </Box>
          <Typography variant="subtitle2">Bootstrap script (JavaScript)</Typography>
          <CodeEditor
            value={script}
            onChange={setScript}
            language="javascript"
            height={280}
            fontSize={13}
            label="Bootstrap script"
          />
          {runError && <Alert severity="error">{runError}</Alert>}
          <Stack direction="row" spacing={1} sx={{ flexWrap: 'wrap', gap: 1 }}>
            <Button variant="contained" onClick={() => void save()} disabled={saving}>
              {saving ? 'Saving…' : 'Save developer settings'}
            </Button>
            <Button variant="outlined" onClick={() => void testRun()}>
              Test run script
            </Button>
            {savedEnabled ? (
              <Button component={Link} href="/admin/dev" variant="text">
                Open Overrides Editor
              </Button>
            ) : (
              <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
                <Button variant="text" disabled aria-describedby="overrides-editor-reason">
                  Open Overrides Editor
                </Button>
                <Typography id="overrides-editor-reason" variant="body2" color="text.secondary">
                  {enabled
                    ? 'Save the settings with developer mode on to open the editor.'
                    : 'Turn on developer mode and save to open the editor.'}
                </Typography>
              </Stack>
            )}
          </Stack>
          {updatedAt && (
            <Typography variant="caption" color="text.secondary">
              Last saved: {new Date(updatedAt).toLocaleString()}
            </Typography>
          )}
        </Stack>
      </CardContent>
      <Snackbar
        open={!!toast}
        autoHideDuration={6000}
        onClose={() => setToast(null)}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'right' }}
      >
        {toast ? (
          <Alert severity={toast.severity} onClose={() => setToast(null)}>
            {toast.text}
          </Alert>
        ) : undefined}
      </Snackbar>
    </Card>
  );
}
