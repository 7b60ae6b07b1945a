'use client';

import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import Divider from '@mui/material/Divider';
import Drawer from '@mui/material/Drawer';
import IconButton from '@mui/material/IconButton';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import CloseRounded from '@mui/icons-material/CloseRounded';
import { useCurrency } from '@/components/finance/CurrencyProvider';
import { isMoneyOut, typeLabel } from '@/lib/finance/cashier';
import { methodName } from '@/lib/finance/payments';
import { formatCurrency, formatDateFields } from '@/lib/page-utils';
import { colorOf } from './parts';
import { text, type Doc } from '@/lib/records/common';

// The drawer's label-value rows ("-" marks a divider).
function detailRows(tx: Doc, schoolCode: string): [string, string, string?][] {
  const at = Date.parse(text(tx.createdAt));
  const date = Number.isFinite(at)
    ? formatDateFields(new Date(at), {
        weekday: 'short',
        month: 'long',
        day: 'numeric',
        year: 'numeric',
        hour: '2-digit',
        minute: '2-digit',
      })
    : '';
  const rows: [string, string, string?][] = [
    ['Date', date],
    ['-', '1'],
    ['Category', text(tx.accountCategory)],
    ['Payment type', text(tx.paymentType)],
    ['Reference', text(tx.reference)],
    ['Description', text(tx.description)],
  ];
  if (tx.isSchoolPayment === true) {
    const name = text(tx.studentName);
    rows.push(['Student', name ? `${name}${tx.studentNumber ? ` (${text(tx.studentNumber)})` : ''}` : '']);
    if (text(tx.className)) rows.push(['Class', text(tx.className)]);
    if (text(tx.schoolTermLabel)) rows.push(['Term', text(tx.schoolTermLabel)]);
    const total = Number(tx.termFeesTotal) || 0;
    if (total > 0) {
      const remaining = Number(tx.termFeesRemaining) || 0;
      rows.push(['Term fees', formatCurrency(total, schoolCode)]);
      rows.push(['Paid this term', formatCurrency(Number(tx.termFeesPaid) || 0, schoolCode)]);
      rows.push(['Remaining', formatCurrency(remaining, schoolCode), remaining > 0 ? 'error' : 'success.main']);
    }
  }
  if (text(tx.paymentMethod)) rows.push(['Method', methodName(text(tx.paymentMethod))]);
  return rows;
}

interface Props {
  tx: Doc | null;
  schoolCode: string;
  onClose: () => void;
  onReceipt: (tx: Doc) => void;
}

// One transaction's details, from the right, with the way to its receipt.
export default function PaymentDrawer({ tx, schoolCode, onClose, onReceipt }: Props) {
  const currency = useCurrency();
  return (
    <Drawer anchor="right" open={tx !== null} onClose={onClose}>
      {tx && (
        <Box sx={{ width: { xs: '100vw', sm: 400 }, p: 3 }} data-testid="cashier-drawer">
          <Stack direction="row" spacing={1} sx={{ alignItems: 'center', mb: 2 }}>
            <Typography variant="h6" sx={{ flex: 1 }}>
              Payment details
            </Typography>
            <Chip size="small" label={typeLabel(tx.type)} color={colorOf(tx.type)} />
            <IconButton aria-label="Close" onClick={onClose}>
              <CloseRounded />
            </IconButton>
          </Stack>
          <Typography variant="h4" sx={{ fontWeight: 700, color: isMoneyOut(tx.type) ? 'error.main' : 'success.main' }}>
            {isMoneyOut(tx.type) ? '\u2212' : '+'}
            {formatCurrency(Math.abs(Number(tx.amount) || 0), text(tx.currency) || currency.defaultCurrency)}
          </Typography>
          <Stack spacing={1} sx={{ mt: 2 }}>
            {detailRows(tx, schoolCode).map(([label, value, color]) =>
              label === '-' ? (
                <Divider key={`d${value}`} />
              ) : (
                <Stack key={label} direction="row" sx={{ justifyContent: 'space-between' }}>
                  <Typography variant="body2" color="text.secondary">
                    {label}
                  </Typography>
                  <Typography variant="body2" color={color}>
                    {value || '\u2014'}
                  </Typography>
                </Stack>
              ),
            )}
          </Stack>
          <Button variant="outlined" sx={{ mt: 3 }} onClick={() => onReceipt(tx)}>
            View receipt
          </Button>
        </Box>
      )}
    </Drawer>
  );
}
