'use client';

import { useMemo, useState, type ReactElement } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import ToggleButton from '@mui/material/ToggleButton';
import ToggleButtonGroup from '@mui/material/ToggleButtonGroup';
import Typography from '@mui/material/Typography';
import AccountBalanceOutlined from '@mui/icons-material/AccountBalanceOutlined';
import AccountBalanceWalletOutlined from '@mui/icons-material/AccountBalanceWalletOutlined';
import BusinessCenterOutlined from '@mui/icons-material/BusinessCenterOutlined';
import CompareArrowsOutlined from '@mui/icons-material/CompareArrowsOutlined';
import DirectionsBusOutlined from '@mui/icons-material/DirectionsBusOutlined';
import PaymentsOutlined from '@mui/icons-material/PaymentsOutlined';
import PendingActionsOutlined from '@mui/icons-material/PendingActionsOutlined';
import SchoolOutlined from '@mui/icons-material/SchoolOutlined';
import TrendingDownOutlined from '@mui/icons-material/TrendingDownOutlined';
import TrendingUpOutlined from '@mui/icons-material/TrendingUpOutlined';
import WarningAmberOutlined from '@mui/icons-material/WarningAmberOutlined';
import { useModuleAccess } from '@/components/access/ModuleAccess';
import ModuleWorkspace, { type StatCard } from '@/components/workspace/ModuleWorkspace';
import {
  FINANCE_MODES,
  journalChip,
  ledgerFigures,
  MODE_HEADER,
  modesWithTabs,
  syncState,
  tabsOf,
  type FinanceMode,
  type SchoolFigures,
} from '@/lib/finance/frame';
import { formatUsdAmount } from '@/lib/page-utils';
import { hasTabContent, TAB_CONTENT } from './tabContent';
import { useLedgerData, type LedgerData } from './useLedgerData';
import { useReportingMoney, useSchoolFigures } from './useSchoolFigures';

const MODE_ICONS: Record<FinanceMode, ReactElement> = {
  ops: <BusinessCenterOutlined fontSize="small" />,
  ledger: <AccountBalanceOutlined fontSize="small" />,
  schools: <SchoolOutlined fontSize="small" />,
};

// The school view's cards read as the school dashboard's own: payments in the reporting
// currency, term balances in dollars.
function schoolCards(school: SchoolFigures, money: (n: number) => string): StatCard[] {
  return [
    { label: 'Fees received (term)', value: money(school.total), icon: <PaymentsOutlined fontSize="small" /> },
    { label: 'Tuition', value: money(school.tuition), icon: <SchoolOutlined fontSize="small" /> },
    { label: 'Transport', value: money(school.transport), icon: <DirectionsBusOutlined fontSize="small" /> },
    {
      label: 'Outstanding',
      value: formatUsdAmount(school.outstanding),
      icon: <PendingActionsOutlined fontSize="small" />,
      pulse: school.outstanding > 0,
    },
  ];
}

function headerCards(mode: FinanceMode, ledger: LedgerData): StatCard[] {
  const f = ledgerFigures(ledger.summary, ledger.statements);
  if (mode === 'ledger') {
    return [
      { label: 'GL revenue', value: formatUsdAmount(f.glRevenue), icon: <TrendingUpOutlined fontSize="small" /> },
      { label: 'GL expenses', value: formatUsdAmount(f.glExpenses), icon: <TrendingDownOutlined fontSize="small" /> },
      {
        label: 'Net income (GL)',
        value: formatUsdAmount(f.glNet),
        icon: <AccountBalanceWalletOutlined fontSize="small" />,
        pulse: f.glNet < 0,
      },
      {
        label: 'Assets / liabilities',
        value: `${formatUsdAmount(f.assets)} / ${formatUsdAmount(f.liabilities)}`,
        icon: <AccountBalanceOutlined fontSize="small" />,
      },
    ];
  }
  return [
    { label: 'Revenue (MTD)', value: formatUsdAmount(f.totalRevenue), icon: <TrendingUpOutlined fontSize="small" /> },
    { label: 'Expenses (MTD)', value: formatUsdAmount(f.totalExpenses), icon: <TrendingDownOutlined fontSize="small" /> },
    {
      label: 'Net income',
      value: formatUsdAmount(f.opsNet),
      icon: <AccountBalanceWalletOutlined fontSize="small" />,
      pulse: f.opsNet < 0,
    },
    {
      label: 'Overdue invoices',
      value: f.overdueInvoices,
      icon: <WarningAmberOutlined fontSize="small" />,
      pulse: f.overdueInvoices > 0,
    },
  ];
}

// The operations-to-ledger bar: both nets, whether they agree, the journal count and the back-fill.
function BridgeBar({ ledger, onSynced }: { ledger: LedgerData; onSynced: () => void }) {
  const { inSync, difference } = syncState(ledger.opsNet, ledger.glNet);
  return (
    <Paper
      variant="outlined"
      data-testid="ops-gl-bar"
      sx={{ p: 2, borderStyle: 'dashed', display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 2 }}
    >
      <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
        <CompareArrowsOutlined color="primary" />
        <Typography sx={{ fontWeight: 700 }}>Ops {'\u2194'} GL</Typography>
      </Stack>
      <Typography variant="body2">
        Ops net <b>{formatUsdAmount(ledger.opsNet)}</b>
      </Typography>
      <Typography variant="body2">
        GL net <b>{formatUsdAmount(ledger.glNet)}</b>
      </Typography>
      <Chip
        size="small"
        color={inSync ? 'success' : 'warning'}
        label={inSync ? 'In sync' : `\u0394 ${formatUsdAmount(difference)}`}
      />
      <Chip size="small" variant="outlined" label={journalChip(ledger.journals.length)} />
      <Box sx={{ flexGrow: 1 }} />
      <Button
        variant="contained"
        disabled={ledger.syncing}
        onClick={async () => {
          await ledger.syncToLedger();
          onSynced();
        }}
      >
        {ledger.syncing ? 'Syncing\u2026' : 'Sync ops \u2192 GL'}
      </Button>
      <Button variant="outlined" onClick={() => void ledger.refresh()}>
        Refresh
      </Button>
    </Paper>
  );
}

// The finance page: three views of the organisation's money, each with its header figures and
// its tabs (lib/finance/frame.ts lists the tabs, ./tabContent.tsx gives their content).
export default function FinancePage() {
  const { companyId } = useModuleAccess();
  const orgId = companyId ?? null;
  const ledger = useLedgerData(orgId);
  const [mode, setMode] = useState<FinanceMode>('ops');
  const school = useSchoolFigures(orgId, mode === 'schools');
  const { money } = useReportingMoney();
  const [tabIndex, setTabIndex] = useState<Record<FinanceMode, number>>({ ops: 0, ledger: 0, schools: 0 });

  const modes = useMemo(() => modesWithTabs(hasTabContent), []);
  const tabs = useMemo(() => tabsOf(mode, hasTabContent), [mode]);
  const index = Math.min(tabIndex[mode], Math.max(0, tabs.length - 1));
  const current = tabs[index];
  const Content = current ? TAB_CONTENT[current.id].component : null;

  if (ledger.loading && !ledger.summary && !ledger.statements) {
    return (
      <Box role="status" sx={{ display: 'flex', justifyContent: 'center', py: 10 }}>
        <CircularProgress />
      </Box>
    );
  }

  const header = MODE_HEADER[mode];
  const badgeOf = (id: string) => (id === 'ledger-journal' && ledger.journals.length > 0 ? ledger.journals.length : undefined);
  return (
    <ModuleWorkspace
      overline={header.overline}
      title="Finance"
      subtitle={header.subtitle}
      heroIcon={<AccountBalanceWalletOutlined fontSize="large" />}
      heroChips={
        <ToggleButtonGroup
          exclusive
          size="small"
          value={mode}
          aria-label="Finance view"
          onChange={(_, next: FinanceMode | null) => {
            if (next) setMode(next);
          }}
        >
          {FINANCE_MODES.filter((m) => modes.includes(m.id)).map((m) => (
            <ToggleButton key={m.id} value={m.id} sx={{ gap: 0.75, textTransform: 'none', fontWeight: 600 }}>
              {MODE_ICONS[m.id]}
              {m.label}
            </ToggleButton>
          ))}
        </ToggleButtonGroup>
      }
      statCards={mode === 'schools' ? schoolCards(school, money) : headerCards(mode, ledger)}
      alertSlot={
        mode === 'schools' ? undefined : (
          <BridgeBar
            ledger={ledger}
            onSynced={() => {
              if (!modes.includes('ledger')) return;
              setMode('ledger');
              setTabIndex((t) => ({ ...t, ledger: 0 }));
            }}
          />
        )
      }
      tabs={tabs.map((t) => ({ id: t.id, label: t.label, icon: TAB_CONTENT[t.id].icon, badge: badgeOf(t.id) }))}
      tabIndex={index}
      onTabChange={(i) => setTabIndex((t) => ({ ...t, [mode]: i }))}
      reloadFigures={ledger.refresh}
    >
      {current && (
        <Typography variant="body2" sx={{ color: 'text.secondary', mb: 2 }}>
          {current.description}
        </Typography>
      )}
      {Content && <Content key={current.id} orgId={orgId} ledger={ledger} />}
    </ModuleWorkspace>
  );
}
