'use client';

import type { ComponentType, ReactElement } from 'react';
import AccountBalanceOutlined from '@mui/icons-material/AccountBalanceOutlined';
import AccountTreeOutlined from '@mui/icons-material/AccountTreeOutlined';
import BadgeOutlined from '@mui/icons-material/BadgeOutlined';
import BalanceOutlined from '@mui/icons-material/BalanceOutlined';
import MenuBookOutlined from '@mui/icons-material/MenuBookOutlined';
import PaymentsOutlined from '@mui/icons-material/PaymentsOutlined';
import ReceiptLongOutlined from '@mui/icons-material/ReceiptLongOutlined';
import SettingsOutlined from '@mui/icons-material/SettingsOutlined';
import TuneOutlined from '@mui/icons-material/TuneOutlined';
import type { LedgerData } from './useLedgerData';
import LedgerSettingsTab from './ledger/LedgerSettingsTab';
import { LedgerChart, LedgerJournal, LedgerOverview, LedgerReconcile } from './ledger/LedgerViews';
import OpsSettingsTab from './OpsSettingsTab';
import PaymentsTab from './PaymentsTab';
import PayrollTab from './PayrollTab';
import ReceivablesTab from './ReceivablesTab';

/** What the finance frame hands every tab. */
export interface FinanceTabProps {
  orgId: string | null;
  ledger: LedgerData;
}

export interface TabContent {
  component: ComponentType<FinanceTabProps>;
  icon: ReactElement;
}

// The content of each tab row of lib/finance/frame.ts (FINANCE_TABS), by the row's id. A row
// without an entry here is not shown; a mode without any shown row is not offered.
export const TAB_CONTENT: Readonly<Record<string, TabContent>> = {
  'ops-payments': { component: PaymentsTab, icon: <PaymentsOutlined fontSize="small" /> },
  'ops-receivables': { component: ReceivablesTab, icon: <ReceiptLongOutlined fontSize="small" /> },
  'ops-payroll': { component: PayrollTab, icon: <BadgeOutlined fontSize="small" /> },
  'ops-settings': { component: OpsSettingsTab, icon: <SettingsOutlined fontSize="small" /> },
  'ledger-overview': { component: LedgerOverview, icon: <BalanceOutlined fontSize="small" /> },
  'ledger-journal': { component: LedgerJournal, icon: <MenuBookOutlined fontSize="small" /> },
  'ledger-coa': { component: LedgerChart, icon: <AccountTreeOutlined fontSize="small" /> },
  'ledger-reconcile': { component: LedgerReconcile, icon: <AccountBalanceOutlined fontSize="small" /> },
  'ledger-settings': { component: LedgerSettingsTab, icon: <TuneOutlined fontSize="small" /> },
};

export const hasTabContent = (id: string): boolean => Object.prototype.hasOwnProperty.call(TAB_CONTENT, id);
