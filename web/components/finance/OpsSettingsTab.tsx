'use client';

import { useEffect, useState, type KeyboardEvent, type ReactNode } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import Grid from '@mui/material/Grid';
import IconButton from '@mui/material/IconButton';
import List from '@mui/material/List';
import ListItem from '@mui/material/ListItem';
import ListItemText from '@mui/material/ListItemText';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import DeleteOutlined from '@mui/icons-material/DeleteOutlined';
import { useFiguresReload } from '@/components/common/FiguresReload';
import { usePageMessage, type ShowMessage } from '@/components/common/usePageMessage';
import { currenciesGetAllCurrencies, financeGetFinanceSettings, financeUpdateFinanceSettings } from '@/lib/api';
import { failureText, thrownText } from '@/lib/finance/answers';
import {
  DEFAULT_ACCOUNT_CATEGORIES,
  DEFAULT_PAYMENT_TYPES,
  CATEGORY_METHODS,
  categoryMethod,
  newAccountCategory,
  newPaymentType,
  settingsFromAnswer,
  type AccountCategory,
  type PaymentType,
} from '@/lib/finance/settings';
import { useCurrency } from './CurrencyProvider';
import { SettingsLayout, SettingsSection } from './SettingsLayout';
import type { FinanceTabProps } from './tabProps';

const START_OPTIONS = ['USD', 'ZWL', 'ZAR', 'EUR', 'GBP'];

function GeneralSection({ orgId, show }: { orgId: string | null; show: ShowMessage }) {
  const currency = useCurrency();
  const reloadFigures = useFiguresReload();
  const [options, setOptions] = useState<string[]>(START_OPTIONS);
  const [selected, setSelected] = useState('USD');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const all = await currenciesGetAllCurrencies();
        if (live && all.success && Array.isArray(all.data)) {
          setOptions(all.data.map((c) => c.code).filter((c): c is string => typeof c === 'string' && c !== ''));
        }
        if (!orgId) return;
        const settings = await financeGetFinanceSettings(orgId);
        const code = settings.success ? settings.data?.defaultCurrency : undefined;
        if (live && typeof code === 'string' && code !== '') setSelected(code);
      } catch {
        // the built-in choices stay
      }
    })();
    return () => {
      live = false;
    };
  }, [orgId]);

  const save = async () => {
    setSaving(true);
    try {
      const current = settingsFromAnswer(await financeGetFinanceSettings(orgId));
      const answer = await financeUpdateFinanceSettings(orgId, { ...current, defaultCurrency: selected, reportingCurrency: selected });
      if (answer.success) {
        await currency.refresh();
        reloadFigures();
        show(`Default currency set to ${selected}. New transactions will use ${selected}.`, 'success');
      } else {
        show(failureText(answer, 'Failed to save'), 'error');
      }
    } catch (e) {
      show(thrownText(e, 'Failed to save'), 'error');
    } finally {
      setSaving(false);
    }
  };

  // A stored code the catalogue does not list is still shown as chosen.
  const choices = options.includes(selected) ? options : [...options, selected];
  return (
    <SettingsSection id="general" title="General" description="Base currency used across finance reports and transactions.">
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ alignItems: { sm: 'flex-start' } }}>
        <TextField
          select
          label="Default currency"
          name="defaultCurrency"
          value={selected}
          onChange={(e) => setSelected(e.target.value)}
          sx={{ minWidth: 220 }}
          helperText="Applies to new cashier, POS, and finance entries. Existing records keep their original currency and are converted for reports using Multi-Currency exchange rates."
        >
          {choices.map((c) => (
            <MenuItem key={c} value={c}>
              {c}
            </MenuItem>
          ))}
        </TextField>
        <Button variant="contained" disabled={saving} onClick={() => void save()} sx={{ mt: { sm: 1 } }}>
          {saving ? 'Saving\u2026' : 'Save'}
        </Button>
      </Stack>
    </SettingsSection>
  );
}

function EditableList<T extends { id: string; name: string }>({
  title,
  description,
  items,
  chip,
  fieldName,
  fieldLabel,
  placeholder,
  make,
  onChange,
  control,
}: {
  title: string;
  description: string;
  items: readonly T[];
  chip?: (item: T) => string;
  /** A control of its own on each row, which changes that row. */
  control?: (item: T, change: (item: T) => void) => ReactNode;
  fieldName: string;
  fieldLabel: string;
  placeholder: string;
  make: (name: string) => T | null;
  onChange: (items: T[]) => void;
}) {
  const [typed, setTyped] = useState('');
  const add = () => {
    const item = make(typed);
    if (!item) return;
    onChange([...items, item]);
    setTyped('');
  };
  return (
    <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
      <Typography variant="subtitle1" sx={{ fontWeight: 700 }}>
        {title}
      </Typography>
      <Typography variant="body2" sx={{ color: 'text.secondary' }}>
        {description}
      </Typography>
      <List dense>
        {items.map((item) => (
          <ListItem
            key={item.id}
            secondaryAction={
              <IconButton edge="end" aria-label={`Remove ${item.name}`} disabled={items.length <= 1} onClick={() => onChange(items.filter((i) => i.id !== item.id))}>
                <DeleteOutlined fontSize="small" />
              </IconButton>
            }
          >
            <ListItemText primary={item.name} />
            {chip && <Chip size="small" label={chip(item)} sx={{ mr: control ? 1 : 4 }} />}
            {control && (
              <Box sx={{ mr: 4 }}>{control(item, (changed) => onChange(items.map((i) => (i.id === item.id ? changed : i))))}</Box>
            )}
          </ListItem>
        ))}
      </List>
      <Stack direction="row" spacing={1}>
        <TextField
          size="small"
          fullWidth
          label={fieldLabel}
          name={fieldName}
          placeholder={placeholder}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e: KeyboardEvent) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              add();
            }
          }}
        />
        <Button variant="outlined" onClick={add}>
          Add
        </Button>
      </Stack>
    </Paper>
  );
}

function CashierSection({ orgId, show }: { orgId: string | null; show: ShowMessage }) {
  const [categories, setCategories] = useState<AccountCategory[]>(() => DEFAULT_ACCOUNT_CATEGORIES.map((c) => ({ ...c })));
  const [types, setTypes] = useState<PaymentType[]>(() => DEFAULT_PAYMENT_TYPES.map((t) => ({ ...t })));
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!orgId) return;
    let live = true;
    void financeGetFinanceSettings(orgId)
      .then((answer) => {
        if (!live || !answer.success || !answer.data) return;
        if (Array.isArray(answer.data.accountCategories)) setCategories(answer.data.accountCategories as AccountCategory[]);
        if (Array.isArray(answer.data.paymentTypes)) setTypes(answer.data.paymentTypes as PaymentType[]);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [orgId]);

  const save = async () => {
    setSaving(true);
    try {
      const answer = await financeUpdateFinanceSettings(orgId, { accountCategories: categories, paymentTypes: types });
      if (answer.success) show('Cashier settings saved', 'success');
      else show(failureText(answer, 'Failed to save'), 'error');
    } catch (e) {
      show(thrownText(e, 'Failed to save'), 'error');
    } finally {
      setSaving(false);
    }
  };

  return (
    <SettingsSection id="cashier" title="Cashier register" description="Account categories and payment types for the /cashier module.">
      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 6 }}>
          <EditableList
            title="Account categories"
            description={'Where money is received \u2014 e.g. Cash, Bank, Other.'}
            items={categories}
            chip={(c) => c.slug}
            fieldName="newCategory"
            fieldLabel="New category"
            placeholder="e.g. Mobile Money"
            make={(name) => newAccountCategory(name)}
            onChange={setCategories}
            control={(c, change) => (
              <TextField
                select
                size="small"
                label="Comes in as"
                name={`method-${c.id}`}
                value={categoryMethod(c)}
                onChange={(e) => change({ ...c, method: e.target.value })}
                sx={{ minWidth: 150 }}
              >
                {CATEGORY_METHODS.map((m) => (
                  <MenuItem key={m.value} value={m.value}>
                    {m.label}
                  </MenuItem>
                ))}
              </TextField>
            )}
          />
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <EditableList
            title="Payment types"
            description={'What the payment is for \u2014 e.g. Tuition Fees, Transport, Uniform Fee.'}
            items={types}
            fieldName="newPaymentType"
            fieldLabel="New payment type"
            placeholder="e.g. Boarding Fees"
            make={(name) => newPaymentType(name)}
            onChange={setTypes}
          />
        </Grid>
      </Grid>
      <Button variant="contained" disabled={saving} onClick={() => void save()} sx={{ mt: 2 }}>
        {saving ? 'Saving\u2026' : 'Save'}
      </Button>
    </SettingsSection>
  );
}

// Operations settings: the organisation's currency and the cashier register's lists.
export default function OpsSettingsTab({ orgId }: FinanceTabProps) {
  const [messageElement, showMessage] = usePageMessage({ duration: 4000, horizontal: 'center' });
  return (
    <SettingsLayout title="Operations settings" description="Currency, cashier register, and other day-to-day finance preferences.">
      <GeneralSection orgId={orgId} show={showMessage} />
      <CashierSection orgId={orgId} show={showMessage} />
      {messageElement}
    </SettingsLayout>
  );
}
