'use client';

import { useEffect, useRef, useState } from 'react';
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import FormControlLabel from '@mui/material/FormControlLabel';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import Switch from '@mui/material/Switch';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { useFiguresReload } from '@/components/common/FiguresReload';
import { usePageMessage } from '@/components/common/usePageMessage';
import { accountingGetSettings, accountingUpdateSettings } from '@/lib/api';
import { failureText, thrownText } from '@/lib/finance/answers';
import { DEFAULT_LEDGER_SETTINGS, ledgerSettingsForm, ledgerSettingsPatch, type LedgerSettingsForm } from '@/lib/finance/ledger';
import { SettingsLayout, SettingsSection } from '../SettingsLayout';
import type { FinanceTabProps } from '../tabProps';

// Ledger settings: the reporting basis, automatic posting and the opening balances.
export default function LedgerSettingsTab({ orgId }: FinanceTabProps) {
  const [messageElement, showMessage] = usePageMessage({ duration: 4000, horizontal: 'center' });
  const [form, setForm] = useState<LedgerSettingsForm>(DEFAULT_LEDGER_SETTINGS);
  const [saving, setSaving] = useState(false);
  const reloadFigures = useFiguresReload();
  // A stored value that arrives after the user changed a field does not undo the change.
  const touched = useRef(false);

  useEffect(() => {
    if (!orgId) return;
    let live = true;
    void accountingGetSettings(orgId)
      .then((answer) => {
        if (live && !touched.current && answer.success && answer.data) setForm(ledgerSettingsForm(answer.data));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [orgId]);

  const set = (patch: Partial<LedgerSettingsForm>) => {
    touched.current = true;
    setForm((f) => ({ ...f, ...patch }));
  };
  const save = async () => {
    setSaving(true);
    try {
      const answer = await accountingUpdateSettings(orgId ?? '', ledgerSettingsPatch(form));
      if (answer.success) {
        showMessage('Ledger settings saved', 'success');
        reloadFigures();
      } else showMessage(failureText(answer, 'Failed to save'), 'error');
    } catch (e) {
      showMessage(thrownText(e, 'Failed to save'), 'error');
    } finally {
      setSaving(false);
    }
  };

  return (
    <SettingsLayout title="Ledger settings" description="Reporting basis, auto-posting, and opening balances for the general ledger.">
      <SettingsSection id="gl" title="General ledger" description="How operations events flow into formal books.">
        <Stack spacing={2.5} sx={{ maxWidth: 560 }}>
          <Alert severity="info">
            These settings apply to the <b>general ledger</b> only. Currency and cashier options live under Operations {'\u2192'}{' '}
            Settings.
          </Alert>
          <TextField
            select
            label="Reporting basis"
            name="basis"
            value={form.basis}
            onChange={(e) => set({ basis: e.target.value })}
            helperText="Controls how revenue and expenses appear on GL statements."
          >
            <MenuItem value="hybrid">Hybrid (recommended)</MenuItem>
            <MenuItem value="accrual">Accrual</MenuItem>
            <MenuItem value="cash">Cash</MenuItem>
          </TextField>
          <div>
            <FormControlLabel
              control={
                <Switch name="autoPostFromOps" checked={form.autoPostFromOps} onChange={(e) => set({ autoPostFromOps: e.target.checked })} />
              }
              label="Auto-post journals from operations"
            />
            <Typography variant="caption" component="p" sx={{ color: 'text.secondary' }}>
              When enabled, invoices, payments, expenses, POS, cashier, and payroll events create ledger entries automatically.
            </Typography>
          </div>
          <TextField label="Opening cash balance" name="cashOpeningBalance" type="number" value={form.cashOpeningBalance}
            onChange={(e) => set({ cashOpeningBalance: e.target.value })} />
          <TextField label="Opening bank balance" name="bankOpeningBalance" type="number" value={form.bankOpeningBalance}
            onChange={(e) => set({ bankOpeningBalance: e.target.value })} />
          <div>
            <Button variant="contained" disabled={saving} onClick={() => void save()}>
              {saving ? 'Saving\u2026' : 'Save ledger settings'}
            </Button>
          </div>
        </Stack>
      </SettingsSection>
      {messageElement}
    </SettingsLayout>
  );
}
