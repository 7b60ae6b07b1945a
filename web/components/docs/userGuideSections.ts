// The user guide's module tutorials, in the order the guide shows them.
import type { SvgIconComponent } from '@mui/icons-material';
import AccountBalanceOutlined from '@mui/icons-material/AccountBalanceOutlined';
import BarChartOutlined from '@mui/icons-material/BarChartOutlined';
import CampaignOutlined from '@mui/icons-material/CampaignOutlined';
import ComputerOutlined from '@mui/icons-material/ComputerOutlined';
import CurrencyExchangeOutlined from '@mui/icons-material/CurrencyExchangeOutlined';
import DashboardOutlined from '@mui/icons-material/DashboardOutlined';
import GroupsOutlined from '@mui/icons-material/GroupsOutlined';
import HandshakeOutlined from '@mui/icons-material/HandshakeOutlined';
import Inventory2Outlined from '@mui/icons-material/Inventory2Outlined';
import ListAltOutlined from '@mui/icons-material/ListAltOutlined';
import PaymentsOutlined from '@mui/icons-material/PaymentsOutlined';
import PointOfSaleOutlined from '@mui/icons-material/PointOfSaleOutlined';
import ShoppingCartOutlined from '@mui/icons-material/ShoppingCartOutlined';
import SupportAgentOutlined from '@mui/icons-material/SupportAgentOutlined';
import TaskAltOutlined from '@mui/icons-material/TaskAltOutlined';

export interface GuideSection {
  anchor: string;
  title: string;
  summary: string;
  icon: SvgIconComponent;
  when: string;
  can: [string, string, string];
  steps: [string, string, string, string];
  mistakes: [string, string, string];
  checklist: [string, string, string];
}

export const GUIDE_SECTIONS: readonly GuideSection[] = [
  {
    anchor: 'dashboard',
    title: 'Dashboard',
    summary: 'Your starting point: headline figures and quick links.',
    icon: DashboardOutlined,
    when: 'At the start of the day, to see where things stand and jump into a module.',
    can: ['See the headline figures of your campus.', 'Follow enrolment and fee trends.', 'Open any module you have access to.'],
    steps: [
      'Sign in and open Dashboard from the menu.',
      'Read the figure cards from left to right.',
      'Check the two trend charts for changes.',
      'Use a quick link to open the module you need.',
    ],
    mistakes: [
      'Treating the figures as live: they load when the page opens.',
      'Looking for a module your role cannot open.',
      'Ignoring a zero that should not be zero.',
    ],
    checklist: ['Figures look plausible.', 'Trends match what you expect.', 'You know which module to open next.'],
  },
  {
    anchor: 'pos',
    title: 'POS',
    summary: 'Selling at the counter and taking payment.',
    icon: PointOfSaleOutlined,
    when: 'When you sell items or services over the counter.',
    can: ['Record a sale with its items.', 'Take payment in several methods.', 'Print or show a receipt.'],
    steps: ['Open the cash office.', 'Add the items of the sale.', 'Choose the payment method and amount.', 'Complete the sale and hand over the receipt.'],
    mistakes: ['Choosing the wrong payment method.', 'Forgetting the payment reference of a card or transfer.', 'Recording a sale twice.'],
    checklist: ['Totals match the items.', 'The receipt was given.', 'The drawer matches the day’s sales.'],
  },
  {
    anchor: 'finance',
    title: 'Finance',
    summary: 'Invoices, payments, expenses, budgets and reports.',
    icon: AccountBalanceOutlined,
    when: 'When you bill, record money in or out, or review the books.',
    can: ['Create and send invoices.', 'Record payments and expenses.', 'Review budgets and financial reports.'],
    steps: [
      'Open Finance and pick the tab you need.',
      'Create the record with its amount and date.',
      'Set its status when it is approved or paid.',
      'Review the summary and reports at the period’s end.',
    ],
    mistakes: ['Recording an amount in the wrong currency.', 'Leaving expenses unapproved.', 'Closing a period before reconciling cash and bank.'],
    checklist: ['Invoices and payments agree.', 'Expenses are approved.', 'Cash and bank are reconciled.'],
  },
  {
    anchor: 'inventory',
    title: 'Inventory',
    summary: 'Equipment, supplies and what is on hand.',
    icon: Inventory2Outlined,
    when: 'When equipment or supplies arrive, move or are used up.',
    can: ['Register assets with their details.', 'Track where each item is.', 'Keep counts up to date.'],
    steps: ['Open Inventory & Assets.', 'Add the item with its category and location.', 'Update it when it moves or changes condition.', 'Count and compare regularly.'],
    mistakes: ['Adding the same item twice.', 'Not recording a move.', 'Skipping the regular count.'],
    checklist: ['Every item has a location.', 'Counts match the shelves.', 'Retired items are marked.'],
  },
  {
    anchor: 'procurement',
    title: 'Procurement',
    summary: 'Buying what the school needs, from request to delivery.',
    icon: ShoppingCartOutlined,
    when: 'When something must be bought from a supplier.',
    can: ['Raise a purchase request.', 'Get it approved within budget.', 'Record the delivery and the bill.'],
    steps: ['Describe what is needed and why.', 'Check the budget of its category.', 'Send it for approval.', 'Record the delivery and the expense.'],
    mistakes: ['Buying before approval.', 'Ignoring the budget.', 'Not recording the delivery.'],
    checklist: ['Request approved.', 'Within budget.', 'Expense recorded.'],
  },
  {
    anchor: 'tasks',
    title: 'Tasks',
    summary: 'Who does what, by when.',
    icon: TaskAltOutlined,
    when: 'When work must be assigned and followed up.',
    can: ['Assign work to a colleague.', 'Set due dates.', 'See what is open or overdue.'],
    steps: ['Write a clear title.', 'Assign it and set a due date.', 'Update the status as it progresses.', 'Close it when done.'],
    mistakes: ['Vague titles.', 'No due date.', 'Tasks left open after they are done.'],
    checklist: ['Each task has an owner.', 'Due dates are realistic.', 'Done tasks are closed.'],
  },
  {
    anchor: 'crm',
    title: 'CRM',
    summary: 'Parents, guardians and other contacts.',
    icon: HandshakeOutlined,
    when: 'When you keep in touch with families and partners.',
    can: ['Keep contact details current.', 'Record conversations.', 'Follow up on open questions.'],
    steps: ['Find or add the contact.', 'Record the conversation.', 'Set a follow-up if needed.', 'Close it once answered.'],
    mistakes: ['Duplicate contacts.', 'Outdated phone numbers.', 'Forgotten follow-ups.'],
    checklist: ['Contact details checked.', 'Conversation recorded.', 'Follow-up planned.'],
  },
  {
    anchor: 'hr',
    title: 'HR',
    summary: 'Staff records and leave.',
    icon: GroupsOutlined,
    when: 'When staff join, change roles or request leave.',
    can: ['Keep the staff list current.', 'Record and approve leave.', 'See who is away.'],
    steps: ['Open Human Resources.', 'Check the staff member’s record.', 'Record or review the leave request.', 'Approve or decline it with a note.'],
    mistakes: ['Approving overlapping leave unknowingly.', 'Leaving a departed member active.', 'No note on a declined request.'],
    checklist: ['Staff list is current.', 'Leave requests answered.', 'Cover arranged for absences.'],
  },
  {
    anchor: 'payroll',
    title: 'Payroll',
    summary: 'Monthly pay with statutory deductions.',
    icon: PaymentsOutlined,
    when: 'At the end of each pay period.',
    can: ['Record each employee’s gross pay.', 'See the deductions worked out.', 'Pass payroll on to expenses and the ledger.'],
    steps: ['Open Payroll and choose the pay period.', 'Enter each employee’s gross pay.', 'Check the deductions and net pay.', 'Save and review the total.'],
    mistakes: ['Wrong pay period.', 'Entering net instead of gross.', 'Saving a record twice.'],
    checklist: ['Every employee paid once.', 'Deductions look right.', 'Totals match the bank transfer.'],
  },
  {
    anchor: 'it',
    title: 'IT',
    summary: 'Devices and accounts of the school.',
    icon: ComputerOutlined,
    when: 'When devices are issued or accounts change.',
    can: ['Record devices and who holds them.', 'Keep accounts tidy.', 'Plan replacements.'],
    steps: ['Register the device.', 'Assign it to a person.', 'Record repairs or returns.', 'Retire it at the end of its life.'],
    mistakes: ['Unassigned devices.', 'Shared passwords.', 'Accounts left open for people who left.'],
    checklist: ['Devices assigned.', 'Accounts reviewed.', 'Backups taken.'],
  },
  {
    anchor: 'helpdesk',
    title: 'Helpdesk',
    summary: 'Questions and problems, answered in order.',
    icon: SupportAgentOutlined,
    when: 'When someone needs help with the system or the campus.',
    can: ['Record each request.', 'Prioritise and assign it.', 'Answer and close it.'],
    steps: ['Write down the problem and who reported it.', 'Set its priority.', 'Assign it to the right person.', 'Answer, then close it.'],
    mistakes: ['Requests handled without a record.', 'Everything marked urgent.', 'Closing without telling the reporter.'],
    checklist: ['Every request recorded.', 'Priorities honest.', 'Reporters informed.'],
  },
  {
    anchor: 'reports',
    title: 'Reports',
    summary: 'Analytics and exports across the modules.',
    icon: BarChartOutlined,
    when: 'For reviews, board meetings and month-end.',
    can: ['See figures across modules.', 'Choose the period.', 'Export to CSV or PDF.'],
    steps: ['Open Reports.', 'Choose the period.', 'Read the sections you need.', 'Export and share.'],
    mistakes: ['Comparing different periods.', 'Sharing before checking the figures.', 'Exporting more than needed.'],
    checklist: ['Period correct.', 'Figures checked.', 'Export shared with the right people.'],
  },
  {
    anchor: 'audit',
    title: 'Audit',
    summary: 'Who did what, and when.',
    icon: ListAltOutlined,
    when: 'When you need to trace a change or prepare for an audit.',
    can: ['Follow the activity trail.', 'Filter by person or module.', 'Export the trail.'],
    steps: ['Open the audit trail.', 'Filter to the period and module.', 'Open an entry for its details.', 'Export what the auditor needs.'],
    mistakes: ['Searching without a period.', 'Missing the governance checks.', 'Sharing the whole trail when a part will do.'],
    checklist: ['Checks reviewed.', 'Entries explained.', 'Export filed.'],
  },
  {
    anchor: 'logs',
    title: 'Logs',
    summary: 'Synchronisation runs and their results.',
    icon: ListAltOutlined,
    when: 'When you check that data reached the server.',
    can: ['See each sync run.', 'Spot failures.', 'Export the log.'],
    steps: ['Open Activity logs.', 'Look for failed runs.', 'Read the error text.', 'Fix the cause and sync again.'],
    mistakes: ['Ignoring repeated failures.', 'Syncing while offline.', 'Changing settings without testing the connection.'],
    checklist: ['Latest run succeeded.', 'No queue left behind.', 'Errors understood.'],
  },
  {
    anchor: 'notifications',
    title: 'Notifications',
    summary: 'Published announcements.',
    icon: CampaignOutlined,
    when: 'To catch up on what the school has announced.',
    can: ['Read published announcements.', 'See who they were for.', 'See when they were sent.'],
    steps: ['Open Notifications.', 'Read the newest first.', 'Open Communications for the full record.', 'Follow up where needed.'],
    mistakes: ['Expecting drafts to appear.', 'Missing the audience column.', 'Not checking the date.'],
    checklist: ['Newest read.', 'Audience understood.', 'Actions noted.'],
  },
  {
    anchor: 'currency',
    title: 'Currency',
    summary: 'Currencies and exchange rates.',
    icon: CurrencyExchangeOutlined,
    when: 'When you take or report money in more than one currency.',
    can: ['Choose the default currency.', 'Keep exchange rates current.', 'Report in one currency.'],
    steps: ['Open the finance settings.', 'Choose the default currency.', 'Review the exchange rates.', 'Record amounts in their own currency.'],
    mistakes: ['Outdated rates.', 'Mixing currencies in one record.', 'Changing the default mid-period.'],
    checklist: ['Default set.', 'Rates current.', 'Reports in the expected currency.'],
  },
];
