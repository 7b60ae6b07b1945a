'use client';

import { useCallback, useEffect, useState, type ReactNode } from 'react';
import NextLink from 'next/link';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import CircularProgress from '@mui/material/CircularProgress';
import FormControlLabel from '@mui/material/FormControlLabel';
import Grid from '@mui/material/Grid';
import Link from '@mui/material/Link';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Switch from '@mui/material/Switch';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import type { ShowMessage } from '@/components/common/usePageMessage';
import type { ActionResult, Doc } from '@/lib/api/core';
import { financeGetFinanceSettings, financeUpdateFinanceSettings } from '@/lib/api/finance';
import { getOrgBridge, updateOrgBridge } from '@/lib/api/organisations';
import { errorText } from '@/lib/bridge';
import { applyOrgTheme, saveOrgTheme } from '@/lib/org-theme';
import {
  CURRENCIES,
  DATE_FORMATS,
  DEFAULT_RECEIPT_TAGLINE,
  DEFAULT_SETTINGS,
  generalPatch,
  notificationsPatch,
  operationsPatch,
  settingsFormFrom,
  storedOrgSettings,
  themePatch,
  TIMEZONES,
  withCurrency,
  type SettingsForm,
} from '@/lib/admin-local';

type Section = 'general' | 'notifications' | 'operations' | 'theme';
const SECTION_NAMES: Record<Section, string> = {
  general: 'General settings',
  notifications: 'Notification settings',
  operations: 'Operations settings',
  theme: 'Theme settings',
};

/** A step that failed: its message is shown and the save stops there. */
class StepFailed extends Error {}

// The organisation's answer, or the step's failure: a stored value is only ever
// changed from a value that was read.
async function readOrg(companyId: string): Promise<Doc> {
  const answer = await getOrgBridge(companyId);
  if (!answer.success || !answer.data) throw new StepFailed(answer.error || 'Failed to read organisation settings');
  return answer.data;
}

async function updateOrg(companyId: string, patch: Doc, fallback: string): Promise<void> {
  const answer = await updateOrgBridge(companyId, patch);
  if (!answer.success) throw new StepFailed(answer.error || fallback);
}

export default function SettingsTab({ companyId, onMessage }: { companyId: string; onMessage: ShowMessage }) {
  const [form, setForm] = useState<SettingsForm>({ ...DEFAULT_SETTINGS });
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState<Section | null>(null);
  // What loaded: a card whose stored values did not load cannot save the defaults shown instead.
  const [loaded, setLoaded] = useState({ org: false, finance: false });

  // `quiet`: the reload after a save does not announce a load failure again over the save's message.
  const load = useCallback(async (quiet = false) => {
    if (!companyId) {
      setLoading(false);
      return;
    }
    setLoading(true);
    const [org, finance] = await Promise.allSettled([getOrgBridge(companyId), financeGetFinanceSettings(companyId)]);
    const orgDoc = org.status === 'fulfilled' && org.value.success ? org.value.data : null;
    const financeAnswer = finance.status === 'fulfilled' ? finance.value : null;
    const next = settingsFormFrom(orgDoc, financeAnswer);
    setForm(next);
    setLoaded({ org: !!orgDoc, finance: !!financeAnswer && financeAnswer.success });
    if (orgDoc) applyOrgTheme({ darkMode: next.darkMode, primaryColor: next.primaryColor });
    const rejected = [org, finance].find((r) => r.status === 'rejected');
    if (!quiet && rejected && rejected.status === 'rejected') {
      onMessage(`Failed to load settings: ${errorText(rejected.reason)}`, 'error');
    } else if (!quiet && org.status === 'fulfilled' && !org.value.success) {
      onMessage(`Failed to load settings: ${org.value.error || 'Organization not found'}`, 'error');
    }
    setLoading(false);
  }, [companyId, onMessage]);

  useEffect(() => {
    void load();
  }, [load]);

  const run = async (section: Section, steps: () => Promise<void>) => {
    if (!companyId) {
      onMessage('Company ID not found', 'error');
      return;
    }
    setSaving(section);
    try {
      await steps();
      onMessage(`${SECTION_NAMES[section]} saved`, 'success');
      await load(true);
    } catch (e) {
      onMessage(errorText(e), 'error');
    } finally {
      setSaving(null);
    }
  };

  const saveGeneral = () =>
    run('general', async () => {
      // The currency is changed only in finance settings that were read.
      const finance = (await financeGetFinanceSettings(companyId)) as ActionResult<Doc>;
      if (!finance.success) throw new StepFailed(finance.error || 'Failed to read finance settings');
      const saved = await financeUpdateFinanceSettings(companyId, withCurrency(finance.data, form.currency));
      if (!saved.success) throw new StepFailed(saved.error || 'Failed to save currency');
      const org = await readOrg(companyId);
      await updateOrg(companyId, generalPatch(storedOrgSettings(org), form), 'Failed to save organisation settings');
    });

  const saveNotifications = () =>
    run('notifications', () => updateOrg(companyId, notificationsPatch(form), 'Failed to save notifications'));

  const saveOperations = () =>
    run('operations', async () => {
      const org = await readOrg(companyId);
      await updateOrg(companyId, operationsPatch(storedOrgSettings(org), form), 'Failed to save operations settings');
    });

  const saveTheme = () =>
    run('theme', async () => {
      await updateOrg(companyId, themePatch(form), 'Failed to save theme');
      saveOrgTheme({ darkMode: form.darkMode, primaryColor: form.primaryColor });
    });

  const set = <K extends keyof SettingsForm>(key: K, value: SettingsForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const copyId = async () => {
    try {
      await navigator.clipboard.writeText(companyId);
      onMessage('Organisation ID copied', 'success');
    } catch {
      onMessage('Could not copy to clipboard', 'error');
    }
  };

  if (loading) {
    return (
      <Box role="status" sx={{ display: 'flex', justifyContent: 'center', py: 6 }}>
        <CircularProgress />
      </Box>
    );
  }

  const canSave: Record<Section, boolean> = {
    general: loaded.org && loaded.finance,
    notifications: loaded.org,
    operations: loaded.org,
    theme: loaded.org,
  };
  const saveButton = (section: Section, label: string, onClick: () => void) => (
    <Button
      variant="contained"
      disabled={saving !== null || !canSave[section]}
      onClick={onClick}
      startIcon={saving === section ? <CircularProgress size={14} /> : undefined}
    >
      {label}
    </Button>
  );

  return (
    <Stack spacing={3}>
      <Typography variant="body2" sx={{ color: 'text.secondary' }}>
        Settings are saved per organisation and apply to all members. Finance cashier categories are configured in{' '}
        <Link component={NextLink} href="/finance" prefetch={false}>
          Finance → Configuration
        </Link>
        .
      </Typography>

      <Card title="General">
        <Typography variant="body2" sx={{ color: 'text.secondary' }}>
          Organisation ID
        </Typography>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center', mb: 2 }}>
          <Typography sx={{ fontFamily: 'monospace' }} data-org-id>
            {companyId || '—'}
          </Typography>
          <Button size="small" disabled={!companyId} onClick={() => void copyId()}>
            Copy
          </Button>
        </Stack>
        <Grid container spacing={2}>
          <Grid size={{ xs: 12, md: 4 }}>
            <TextField select fullWidth label="Timezone" value={form.timezone} onChange={(e) => set('timezone', e.target.value)}>
              {TIMEZONES.map((t) => (
                <MenuItem key={t.value} value={t.value}>
                  {t.label}
                </MenuItem>
              ))}
            </TextField>
          </Grid>
          <Grid size={{ xs: 12, md: 4 }}>
            <TextField select fullWidth label="Date format" value={form.dateFormat} onChange={(e) => set('dateFormat', e.target.value)}>
              {DATE_FORMATS.map((d) => (
                <MenuItem key={d.value} value={d.value}>
                  {d.label}
                </MenuItem>
              ))}
            </TextField>
          </Grid>
          <Grid size={{ xs: 12, md: 4 }}>
            <TextField select fullWidth label="Default currency" value={form.currency} onChange={(e) => set('currency', e.target.value)}>
              {CURRENCIES.map((c) => (
                <MenuItem key={c} value={c}>
                  {c}
                </MenuItem>
              ))}
            </TextField>
          </Grid>
        </Grid>
        <Actions>
          <Button onClick={() => void load()} disabled={saving !== null}>
            Reset
          </Button>
          {saveButton('general', 'Save general', () => void saveGeneral())}
        </Actions>
      </Card>

      <Card title="Notification preferences">
        <Toggle label="Email notifications" hint="Billing, join requests, and system alerts" checked={form.emailNotifications} onChange={(v) => set('emailNotifications', v)} />
        <Toggle label="SMS notifications" hint="Payment confirmations and urgent alerts" checked={form.smsNotifications} onChange={(v) => set('smsNotifications', v)} />
        <Toggle label="Push notifications" hint="In-browser alerts while using the app" checked={form.pushNotifications} onChange={(v) => set('pushNotifications', v)} />
        <Actions>{saveButton('notifications', 'Save notifications', () => void saveNotifications())}</Actions>
      </Card>

      <Card title="Operations">
        <Toggle label="Low stock alerts" hint="Highlight reorder levels on the inventory dashboard" checked={form.lowStockAlerts} onChange={(v) => set('lowStockAlerts', v)} />
        <Grid container spacing={2} sx={{ mt: 1 }}>
          <Grid size={{ xs: 12, md: 6 }}>
            <TextField
              fullWidth
              label="Receipt phone number"
              name="receiptPhone"
              placeholder="+1 555 0100"
              helperText="Shown on POS receipts when the phone line is enabled"
              value={form.receiptPhone}
              onChange={(e) => set('receiptPhone', e.target.value)}
            />
          </Grid>
          <Grid size={{ xs: 12, md: 6 }}>
            <TextField
              fullWidth
              label="Receipt tagline"
              name="receiptTagline"
              placeholder={DEFAULT_RECEIPT_TAGLINE}
              helperText="Short line under your company name on receipts"
              value={form.receiptTagline}
              onChange={(e) => set('receiptTagline', e.target.value)}
            />
          </Grid>
          <Grid size={12}>
            <TextField
              fullWidth
              multiline
              minRows={2}
              label="Receipt footer text"
              name="receiptFooter"
              placeholder="Thank you for your business!"
              helperText="Shown on POS receipts and printed invoices"
              value={form.receiptFooter}
              onChange={(e) => set('receiptFooter', e.target.value)}
            />
          </Grid>
        </Grid>
        <Actions>{saveButton('operations', 'Save operations', () => void saveOperations())}</Actions>
      </Card>

      <Card title="Appearance">
        <Toggle label="Prefer dark mode (saved for this organisation)" checked={form.darkMode} onChange={(v) => set('darkMode', v)} />
        <Typography variant="body2" sx={{ color: 'text.secondary', mt: 2, mb: 1 }}>
          Brand primary colour
        </Typography>
        <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
          <input
            type="color"
            aria-label="Brand primary colour"
            value={/^#[0-9a-fA-F]{6}$/.test(form.primaryColor) ? form.primaryColor : '#000000'}
            onChange={(e) => set('primaryColor', e.target.value)}
          />
          <TextField
            size="small"
            name="primaryColor"
            value={form.primaryColor}
            onChange={(e) => set('primaryColor', e.target.value)}
            slotProps={{ htmlInput: { style: { fontFamily: 'monospace' } } }}
          />
          <Box sx={{ width: 40, height: 40, borderRadius: 1, border: 1, borderColor: 'divider', bgcolor: form.primaryColor }} />
        </Stack>
        <Actions>{saveButton('theme', 'Save appearance', () => void saveTheme())}</Actions>
      </Card>
    </Stack>
  );
}

function Card({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Paper variant="outlined" sx={{ p: 2.5 }}>
      <Typography variant="h6" component="h3" sx={{ fontWeight: 700, mb: 1.5 }}>
        {title}
      </Typography>
      {children}
    </Paper>
  );
}

function Actions({ children }: { children: ReactNode }) {
  return (
    <Stack direction="row" spacing={1.5} sx={{ justifyContent: 'flex-end', mt: 2 }}>
      {children}
    </Stack>
  );
}

function Toggle({ label, hint, checked, onChange }: { label: string; hint?: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <Box>
      <FormControlLabel control={<Switch checked={checked} onChange={(e) => onChange(e.target.checked)} />} label={label} />
      {hint && (
        <Typography variant="body2" sx={{ color: 'text.secondary', ml: 6, mt: -0.5 }}>
          {hint}
        </Typography>
      )}
    </Box>
  );
}
