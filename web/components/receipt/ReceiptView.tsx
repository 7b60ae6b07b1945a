'use client';

import { useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Divider from '@mui/material/Divider';
import LinearProgress from '@mui/material/LinearProgress';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { receiptGetDesignForCurrentOrg } from '@/lib/api/receipt';
import {
  buildReceiptDesignConfig,
  receiptLines,
  type ReceiptDesignConfig,
  type ReceiptRecord,
} from '@/lib/receipt-design';

const localDateTime = (iso: string) => new Date(iso).toLocaleString();

// A receipt drawn with a design: the given one, else the organisation's own,
// read once when first shown.
export default function ReceiptView({
  receipt,
  design,
  onClose,
}: {
  receipt: ReceiptRecord;
  design?: ReceiptDesignConfig | null;
  onClose?: () => void;
}) {
  const [own, setOwn] = useState<ReceiptDesignConfig>(() => buildReceiptDesignConfig({}));

  useEffect(() => {
    let live = true;
    receiptGetDesignForCurrentOrg()
      .then((d) => {
        if (live && d) setOwn(d as unknown as ReceiptDesignConfig);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const lines = receiptLines(receipt, design ?? own, localDateTime);
  return (
    <Box
      data-testid="receipt-view"
      sx={{ border: 1, borderColor: 'divider', borderRadius: 1, p: 2, maxWidth: 360, mx: 'auto', width: '100%' }}
    >
      <Stack spacing={0.75}>
        {lines.map((line, i) => {
          switch (line.kind) {
            case 'title':
              return (
                <Typography key={i} align="center" sx={{ fontWeight: 700 }}>
                  {line.text}
                </Typography>
              );
            case 'small':
              return (
                <Typography key={i} align="center" variant="caption" component="div">
                  {line.text}
                </Typography>
              );
            case 'text':
              return (
                <Typography key={i} variant="body2">
                  {line.text}
                </Typography>
              );
            case 'divider':
              return <Divider key={i} />;
            case 'entry':
              return (
                <Stack key={i} direction="row" sx={{ justifyContent: 'space-between' }}>
                  <Typography variant="body2">{line.label}</Typography>
                  <Typography variant="body2" sx={{ fontWeight: 700 }}>
                    {line.amount}
                  </Typography>
                </Stack>
              );
            case 'amount':
              return (
                <Stack key={i} direction="row" sx={{ justifyContent: 'space-between' }}>
                  <Typography variant="body2" sx={{ fontWeight: line.bold ? 700 : 400 }}>
                    {line.label}
                  </Typography>
                  <Typography variant="body2" sx={{ fontWeight: line.bold ? 700 : 400 }}>
                    {line.amount}
                  </Typography>
                </Stack>
              );
            case 'schoolFee':
              return (
                <Box key={i} sx={{ bgcolor: 'action.hover', borderRadius: 1, p: 1 }}>
                  <Typography variant="body2" sx={{ fontWeight: 700 }}>
                    {line.heading}
                  </Typography>
                  {line.student && <Typography variant="body2">{line.student}</Typography>}
                  <LinearProgress variant="determinate" value={Math.max(0, Math.min(100, line.percent))} sx={{ my: 0.5 }} />
                  <Stack direction="row" sx={{ justifyContent: 'space-between' }}>
                    <Typography variant="caption">Paid this term</Typography>
                    <Typography variant="caption">{line.paid}</Typography>
                  </Stack>
                  <Stack direction="row" sx={{ justifyContent: 'space-between' }}>
                    <Typography variant="caption">Balance</Typography>
                    <Typography variant="caption" color="error">
                      {line.balance}
                    </Typography>
                  </Stack>
                </Box>
              );
          }
        })}
        <Stack direction="row" spacing={1} sx={{ justifyContent: 'center', pt: 1 }}>
          <Button size="small" variant="outlined" onClick={() => window.print()}>
            Print
          </Button>
          {onClose && (
            <Button size="small" onClick={onClose}>
              Close
            </Button>
          )}
        </Stack>
      </Stack>
    </Box>
  );
}
