'use client';

import Box from '@mui/material/Box';
import Dialog from '@mui/material/Dialog';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import IconButton from '@mui/material/IconButton';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import CloseRounded from '@mui/icons-material/CloseRounded';
import { useCurrency } from '@/components/finance/CurrencyProvider';
import ReceiptView from '@/components/receipt/ReceiptView';
import { buildCashierReceipt } from '@/lib/finance/cashier';
import type { Doc } from '@/lib/records/common';

// A transaction's receipt, its term block in the school's currency.
export default function ReceiptDialog({ tx, schoolCode, onClose }: { tx: Doc | null; schoolCode: string; onClose: () => void }) {
  const currency = useCurrency();
  const receipt = tx
    ? buildCashierReceipt(tx, { schoolCurrency: schoolCode, toSchool: (amount, from, rate) => currency.convertForDisplay(amount, from, schoolCode, rate) })
    : null;
  return (
    <Dialog open={receipt !== null} onClose={onClose} fullWidth maxWidth="xs">
      <DialogTitle>
        <Stack direction="row" sx={{ alignItems: 'center' }}>
          <Box sx={{ flex: 1 }}>
            <Typography variant="h6">Transaction receipt</Typography>
            <Typography variant="caption" color="text.secondary">
              Print or close when finished
            </Typography>
          </Box>
          <IconButton aria-label="Close receipt" onClick={onClose}>
            <CloseRounded />
          </IconButton>
        </Stack>
      </DialogTitle>
      <DialogContent>{receipt && <ReceiptView receipt={receipt} onClose={onClose} />}</DialogContent>
    </Dialog>
  );
}
