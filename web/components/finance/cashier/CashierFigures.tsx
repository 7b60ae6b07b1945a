'use client';

import { memo } from 'react';
import Box from '@mui/material/Box';
import LinearProgress from '@mui/material/LinearProgress';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { useCurrency } from '@/components/finance/CurrencyProvider';
import type { CashierWindowFigures } from '@/lib/api';
import { formatCount } from '@/lib/page-utils';
import { sameRecord } from '@/lib/records/common';

// The four figure cards and the two breakdowns, over every transaction that passes the filters;
// drawn again only when a figure changed (an answer brings them anew, often as they were).
export default memo(function CashierFigures({ figures }: { figures: CashierWindowFigures }) {
  const currency = useCurrency();
  const money = (n: number, whole = false) => currency.formatMoney(n, { currency: figures.currency, whole });
  const cards = [
    ['Net collected', money(Math.max(0, figures.net)), 'After refunds'],
    ['Money in', money(figures.moneyIn), 'Sales & deposits'],
    ['Money out', money(figures.moneyOut), 'Refunds'],
    ['Transactions', formatCount(figures.count), figures.count > 0 ? `Avg ${money(figures.average)}` : 'None yet'],
  ] as const;
  const breakdowns = (
    [
      ['By category', figures.byCategory],
      ['By payment type', figures.byPaymentType],
    ] as const
  ).filter(([, entries]) => entries.length > 0);

  return (
    <>
      <Box sx={{ display: 'grid', gap: 2, gridTemplateColumns: { xs: '1fr 1fr', md: 'repeat(4, 1fr)' } }}>
        {cards.map(([label, value, caption]) => (
          <Paper key={label} sx={{ p: 2 }} data-figure={label}>
            <Typography variant="body2" color="text.secondary">
              {label}
            </Typography>
            <Typography variant="h6" sx={{ fontWeight: 700 }} data-figure-value>
              {value}
            </Typography>
            <Typography variant="caption" color="text.secondary">
              {caption}
            </Typography>
          </Paper>
        ))}
      </Box>

      <Box sx={{ display: 'grid', gap: 2, gridTemplateColumns: { xs: '1fr', md: '1fr 1fr' } }}>
        {breakdowns.map(([title, entries]) => {
          const largest = Math.max(1, ...entries.map(([, v]) => Math.abs(v)));
          return (
            <Paper key={title} sx={{ p: 2 }}>
              <Typography sx={{ fontWeight: 600, mb: 1 }}>{title}</Typography>
              <Stack spacing={1}>
                {entries.map(([label, value]) => (
                  <Box key={label}>
                    <Stack direction="row" sx={{ justifyContent: 'space-between' }}>
                      <Typography variant="body2">{label}</Typography>
                      <Typography variant="body2" color={value < 0 ? 'error' : undefined}>
                        {money(value, true)}
                      </Typography>
                    </Stack>
                    <LinearProgress variant="determinate" value={(Math.abs(value) / largest) * 100} />
                  </Box>
                ))}
              </Stack>
            </Paper>
          );
        })}
      </Box>
    </>
  );
}, (a, b) => sameRecord(a.figures, b.figures));
