'use client';

import type { ComponentType, ReactElement } from 'react';
import AccountBalanceOutlined from '@mui/icons-material/AccountBalanceOutlined';
import AccountTreeOutlined from '@mui/icons-material/AccountTreeOutlined';
import AssignmentLateOutlined from '@mui/icons-material/AssignmentLateOutlined';
import AssessmentOutlined from '@mui/icons-material/AssessmentOutlined';
import BadgeOutlined from '@mui/icons-material/BadgeOutlined';
import BalanceOutlined from '@mui/icons-material/BalanceOutlined';
import DashboardOutlined from '@mui/icons-material/DashboardOutlined';
import MenuBookOutlined from '@mui/icons-material/MenuBookOutlined';
import SchoolOutlined from '@mui/icons-material/SchoolOutlined';
import ListAltOutlined from '@mui/icons-material/ListAltOutlined';
import PaymentsOutlined from '@mui/icons-material/PaymentsOutlined';
import PieChartOutlined from '@mui/icons-material/PieChartOutlined';
import ReceiptLongOutlined from '@mui/icons-material/ReceiptLongOutlined';
import ReceiptOutlined from '@mui/icons-material/ReceiptOutlined';
import SettingsOutlined from '@mui/icons-material/SettingsOutlined';
import TuneOutlined from '@mui/icons-material/TuneOutlined';
import type { FinanceTabProps } from './tabProps';
import BudgetsTab from './BudgetsTab';
import DashboardTab from './DashboardTab';
import ExpensesTab from './ExpensesTab';
import LedgerSettingsTab from './ledger/LedgerSettingsTab';
import { LedgerChart, LedgerJournal, LedgerOverview, LedgerReconcile } from './ledger/LedgerViews';
import OpsSettingsTab from './OpsSettingsTab';
import PaymentsTab from './PaymentsTab';
import PayrollTab from './PayrollTab';
import ReceivablesTab from './ReceivablesTab';
import { SchoolsCollections, SchoolsDashboard, SchoolsOutstanding } from './SchoolFeeViews';
import ReportsTab from './ReportsTab';

export interface TabContent {
  component: ComponentType<FinanceTabProps>;
  icon: ReactElement;
}

// The content of each tab row of lib/finance/frame.ts (FINANCE_TABS), by the row's id. A row
// without an entry here is not shown; a mode without any shown row is not offered.
export const TAB_CONTENT: Readonly<Record<string, TabContent>> = {
  'ops-dashboard': { component: DashboardTab, icon: <DashboardOutlined fontSize="small" /> },
  'ops-payments': { component: PaymentsTab, icon: <PaymentsOutlined fontSize="small" /> },
  'ops-receivables': { component: ReceivablesTab, icon: <ReceiptLongOutlined fontSize="small" /> },
  'ops-budgets': { component: BudgetsTab, icon: <PieChartOutlined fontSize="small" /> },
  'ops-expenses': { component: ExpensesTab, icon: <ReceiptOutlined fontSize="small" /> },
  'ops-reports': { component: ReportsTab, icon: <AssessmentOutlined fontSize="small" /> },
  'ops-payroll': { component: PayrollTab, icon: <BadgeOutlined fontSize="small" /> },
  'ops-settings': { component: OpsSettingsTab, icon: <SettingsOutlined fontSize="small" /> },
  'ledger-overview': { component: LedgerOverview, icon: <BalanceOutlined fontSize="small" /> },
  'ledger-journal': { component: LedgerJournal, icon: <MenuBookOutlined fontSize="small" /> },
  'ledger-coa': { component: LedgerChart, icon: <AccountTreeOutlined fontSize="small" /> },
  'ledger-reconcile': { component: LedgerReconcile, icon: <AccountBalanceOutlined fontSize="small" /> },
  'ledger-settings': { component: LedgerSettingsTab, icon: <TuneOutlined fontSize="small" /> },
  'schools-dashboard': { component: SchoolsDashboard, icon: <SchoolOutlined fontSize="small" /> },
  'schools-collections': { component: SchoolsCollections, icon: <ListAltOutlined fontSize="small" /> },
  'schools-outstanding': { component: SchoolsOutstanding, icon: <AssignmentLateOutlined fontSize="small" /> },
};

export const hasTabContent = (id: string): boolean => Object.prototype.hasOwnProperty.call(TAB_CONTENT, id);
