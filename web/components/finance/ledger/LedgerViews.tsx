'use client';

import { useState } from 'react';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import Collapse from '@mui/material/Collapse';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Grid from '@mui/material/Grid';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import ExpandMore from '@mui/icons-material/ExpandMore';
import { failureText, thrownText } from '@/lib/finance/answers';
import {
  amountCell,
  canPostAdjustments,
  countedAmount,
  entryDate,
  entryKey,
  entryMoney,
  incomeStatementView,
  lineAccount,
  toggleEntry,
} from '@/lib/finance/ledger';
import { formatUsdAmount } from '@/lib/page-utils';
import { useCurrency } from '../CurrencyProvider';
import type { FinanceTabProps } from '../tabProps';
import { text, type Doc } from '@/lib/records/common';


// Statements: the income statement, the trial balance and the balance-sheet summary.
export function LedgerOverview({ ledger }: FinanceTabProps) {
  const view = incomeStatementView(ledger.statements);
  return (
    <Grid container spacing={2} data-testid="ledger-overview">
      {/* Side by side only where the trial balance's four columns of amounts keep their room. */}
      <Grid size={{ xs: 12, xl: 5 }}>
        <Paper variant="outlined" sx={{ p: 2 }}>
          <Typography variant="h6" gutterBottom>
            Income statement
          </Typography>
          <Table size="small">
            <TableBody>
              {view.lines.map((line, i) => (
                <TableRow key={`${text(line.code)}-${i}`}>
                  <TableCell>
                    <Typography variant="caption" sx={{ color: 'text.secondary', display: 'block' }}>
                      {text(line.code)}
                    </Typography>
                    {text(line.name)}
                  </TableCell>
                  <TableCell align="right">{formatUsdAmount(line.amount)}</TableCell>
                </TableRow>
              ))}
              <TableRow>
                <TableCell sx={{ fontWeight: 700 }}>Net income</TableCell>
                <TableCell align="right" sx={{ fontWeight: 700 }}>
                  {formatUsdAmount(view.netIncome)}
                </TableCell>
              </TableRow>
            </TableBody>
          </Table>
        </Paper>
        <Paper variant="outlined" sx={{ p: 2, mt: 2 }}>
          <Typography variant="h6" gutterBottom>
            Balance sheet summary
          </Typography>
          {(
            [
              ['Assets', view.assets],
              ['Liabilities', view.liabilities],
              ['Equity', view.equity],
            ] as const
          ).map(([label, value]) => (
            <Stack key={label} direction="row" sx={{ justifyContent: 'space-between', py: 0.5 }} data-balance={label}>
              <Typography>{label}</Typography>
              <Typography sx={{ fontWeight: 600 }}>{formatUsdAmount(value)}</Typography>
            </Stack>
          ))}
        </Paper>
      </Grid>
      <Grid size={{ xs: 12, xl: 7 }}>
        <Paper variant="outlined" sx={{ p: 2 }} data-testid="trial-balance">
          <Typography variant="h6" gutterBottom>
            Trial balance
          </Typography>
          <TableContainer sx={{ maxHeight: 420 }}>
            <Table size="small" stickyHeader>
              <TableHead>
                <TableRow>
                  <TableCell>Account</TableCell>
                  <TableCell align="right">Debit</TableCell>
                  <TableCell align="right">Credit</TableCell>
                  <TableCell align="right">Balance</TableCell>
                </TableRow>
              </TableHead>
              <TableBody>
                {ledger.trialBalance.length === 0 ? (
                  <TableRow>
                    <TableCell colSpan={4} sx={{ color: 'text.secondary' }}>
                      No posted balances yet. Use Sync ops {'\u2192'} GL in the bridge bar above.
                    </TableCell>
                  </TableRow>
                ) : (
                  ledger.trialBalance.map((row, i) => (
                    <TableRow key={`${text(row.code)}-${i}`} data-testid="trial-balance-row">
                      <TableCell>
                        <Typography variant="body2" sx={{ fontFamily: 'monospace' }}>
                          {text(row.code)}
                        </Typography>
                        <Typography variant="caption" sx={{ color: 'text.secondary' }}>
                          {text(row.name)}
                        </Typography>
                      </TableCell>
                      <TableCell align="right">{formatUsdAmount(row.debit)}</TableCell>
                      <TableCell align="right">{formatUsdAmount(row.credit)}</TableCell>
                      <TableCell align="right">{formatUsdAmount(row.balance)}</TableCell>
                    </TableRow>
                  ))
                )}
              </TableBody>
            </Table>
          </TableContainer>
        </Paper>
      </Grid>
    </Grid>
  );
}

// Journal: one block per posted entry, one open at a time.
export function LedgerJournal({ ledger }: FinanceTabProps) {
  const [open, setOpen] = useState<string | null>(null);
  const { reportingCurrency } = useCurrency();
  if (ledger.journals.length === 0) {
    return (
      <Typography sx={{ color: 'text.secondary' }}>
        No journal entries yet. Record activity under Operations, then Sync ops {'\u2192'} GL.
      </Typography>
    );
  }
  return (
    <Stack spacing={1} data-testid="ledger-journal">
      {ledger.journals.map((entry, i) => {
        const key = entryKey(entry) || String(i);
        const isOpen = open === key;
        const lines = Array.isArray(entry.lines) ? (entry.lines as Doc[]) : [];
        const money = entryMoney(entry, reportingCurrency);
        return (
          <Paper key={key} variant="outlined" data-testid="journal-entry">
            <Box
              role="button"
              tabIndex={0}
              aria-expanded={isOpen}
              onClick={() => setOpen((o) => toggleEntry(o, key))}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') setOpen((o) => toggleEntry(o, key));
              }}
              sx={{ display: 'flex', alignItems: 'center', gap: 1.5, px: 2, py: 1.25, cursor: 'pointer' }}
            >
              <ExpandMore sx={{ transition: 'transform 150ms', transform: isOpen ? 'rotate(180deg)' : 'none' }} />
              <Typography variant="body2" sx={{ color: 'text.secondary', minWidth: 90 }}>
                {entryDate(entry)}
              </Typography>
              <Typography noWrap sx={{ fontWeight: 700, flexGrow: 1 }}>
                {text(entry.memo)}
              </Typography>
              <Chip size="small" label={text(entry.sourceType)} />
            </Box>
            <Collapse in={isOpen} unmountOnExit>
              <Table size="small">
                <TableHead>
                  <TableRow>
                    <TableCell>Account</TableCell>
                    <TableCell align="right">Debit</TableCell>
                    <TableCell align="right">Credit</TableCell>
                  </TableRow>
                </TableHead>
                <TableBody>
                  {lines.map((line, j) => (
                    <TableRow key={j}>
                      <TableCell>{lineAccount(line)}</TableCell>
                      <TableCell align="right">{amountCell(line.debit, money)}</TableCell>
                      <TableCell align="right">{amountCell(line.credit, money)}</TableCell>
                    </TableRow>
                  ))}
                </TableBody>
              </Table>
            </Collapse>
          </Paper>
        );
      })}
    </Stack>
  );
}

// Chart of accounts, in the order loaded.
export function LedgerChart({ ledger }: FinanceTabProps) {
  return (
    <TableContainer component={Paper} variant="outlined" data-testid="ledger-coa">
      <Table size="small">
        <TableHead>
          <TableRow>
            <TableCell>Code</TableCell>
            <TableCell>Name</TableCell>
            <TableCell>Type</TableCell>
            <TableCell>Status</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {ledger.coa.map((account, i) => (
            <TableRow key={`${text(account.code)}-${i}`}>
              <TableCell sx={{ fontFamily: 'monospace' }}>{text(account.code)}</TableCell>
              <TableCell>{text(account.name)}</TableCell>
              <TableCell>{text(account.type)}</TableCell>
              <TableCell>
                {account.enabled === true ? (
                  <Chip size="small" color="success" label="Active" />
                ) : (
                  <Chip size="small" label="Disabled" />
                )}
              </TableCell>
            </TableRow>
          ))}
        </TableBody>
      </Table>
    </TableContainer>
  );
}

// Reconcile: count cash and bank; the differences post as adjusting entries.
export function LedgerReconcile({ ledger }: FinanceTabProps) {
  const [open, setOpen] = useState(false);
  const [cash, setCash] = useState('');
  const [bank, setBank] = useState('');
  const [notes, setNotes] = useState('');
  const [posting, setPosting] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const post = async () => {
    setPosting(true);
    setFailure(null);
    try {
      const answer = await ledger.reconcile(countedAmount(cash), countedAmount(bank), notes);
      if (answer.success) setOpen(false);
      else setFailure(failureText(answer, 'Failed to post adjustments'));
    } catch (e) {
      setFailure(thrownText(e, 'Failed to post adjustments'));
    } finally {
      setPosting(false);
    }
  };

  return (
    <Stack spacing={2} sx={{ alignItems: 'flex-start' }} data-testid="ledger-reconcile">
      <Typography>
        Count physical cash and verify your bank statement. Variances post as adjusting journal entries to Cash/Bank and
        offset accounts.
      </Typography>
      <Button variant="contained" onClick={() => setOpen(true)}>
        Start reconciliation
      </Button>
      <Dialog open={open} onClose={() => setOpen(false)} fullWidth maxWidth="xs">
        <DialogTitle>Cash &amp; bank reconciliation</DialogTitle>
        <DialogContent>
          <Stack spacing={2} sx={{ mt: 1 }}>
            {failure && (
              <Alert severity="error" data-testid="reconcile-alert">
                {failure}
              </Alert>
            )}
            <TextField label="Counted cash on hand" name="countedCash" type="number" value={cash} onChange={(e) => setCash(e.target.value)} />
            <TextField label="Bank statement balance" name="countedBank" type="number" value={bank} onChange={(e) => setBank(e.target.value)} />
            <TextField label="Notes" name="notes" multiline rows={2} value={notes} onChange={(e) => setNotes(e.target.value)} />
          </Stack>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setOpen(false)}>Cancel</Button>
          <Button variant="contained" disabled={posting || !canPostAdjustments(cash, bank)} onClick={() => void post()}>
            Post adjustments
          </Button>
        </DialogActions>
      </Dialog>
    </Stack>
  );
}

