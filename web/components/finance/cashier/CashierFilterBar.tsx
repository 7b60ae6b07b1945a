'use client';

import { memo } from 'react';
import Box from '@mui/material/Box';
import Chip from '@mui/material/Chip';
import IconButton from '@mui/material/IconButton';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import FileDownloadOutlined from '@mui/icons-material/FileDownloadOutlined';
import FilterListRounded from '@mui/icons-material/FilterListRounded';
import { quickRange, type CashierFilter } from '@/lib/finance/cashier';
import type { AccountCategory, PaymentType } from '@/lib/finance/settings';

const TYPE_CHIPS = [
  ['all', 'All'],
  ['sale', 'Sales'],
  ['deposit', 'Deposits'],
  ['refund', 'Refunds'],
  ['withdrawal', 'Withdrawals'],
] as const;
const RANGE_CHIPS = [
  ['today', 'Today'],
  ['week', '7 days'],
  ['month', 'This month'],
  ['all', 'All'],
] as const;

interface Props {
  filter: CashierFilter;
  onFilter: (patch: Partial<CashierFilter>) => void;
  categories: readonly AccountCategory[];
  types: readonly PaymentType[];
  panel: boolean;
  onTogglePanel: () => void;
  canExport: boolean;
  onExport: () => void;
}

// The search, the type chips, the panel's dates, quick ranges, category and payment type, and the
// export; drawn again only when one of them changed (not with each answer or load of the list).
export default memo(function CashierFilterBar({ filter, onFilter, categories, types, panel, onTogglePanel, canExport, onExport }: Props) {
  return (
    <>
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={1.5} sx={{ alignItems: { md: 'center' } }}>
        <TextField
          size="small"
          placeholder="Search reference, type, description…"
          value={filter.search}
          onChange={(e) => onFilter({ search: e.target.value })}
          sx={{ minWidth: 260 }}
        />
        <Stack direction="row" spacing={0.75} sx={{ flexWrap: 'wrap' }}>
          {TYPE_CHIPS.map(([value, label]) => (
            <Chip
              key={value}
              label={label}
              color={filter.type === value ? 'primary' : 'default'}
              variant={filter.type === value ? 'filled' : 'outlined'}
              onClick={() => onFilter({ type: value })}
            />
          ))}
        </Stack>
        <Box sx={{ flex: 1 }} />
        <Tooltip title="Toggle filters">
          <IconButton aria-label="Toggle filters" onClick={onTogglePanel}>
            <FilterListRounded />
          </IconButton>
        </Tooltip>
        <Tooltip title="Export CSV">
          <span>
            <IconButton aria-label="Export CSV" disabled={!canExport} onClick={onExport}>
              <FileDownloadOutlined />
            </IconButton>
          </span>
        </Tooltip>
      </Stack>
      {panel && (
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={1.5} sx={{ mt: 2, alignItems: { md: 'center' } }}>
          <TextField
            size="small"
            type="date"
            label="From"
            name="from"
            value={filter.from}
            onChange={(e) => onFilter({ from: e.target.value })}
            slotProps={{ inputLabel: { shrink: true } }}
          />
          <TextField
            size="small"
            type="date"
            label="To"
            name="to"
            value={filter.to}
            onChange={(e) => onFilter({ to: e.target.value })}
            slotProps={{ inputLabel: { shrink: true } }}
          />
          {RANGE_CHIPS.map(([which, label]) => (
            <Chip key={which} label={label} variant="outlined" onClick={() => onFilter(quickRange(which))} />
          ))}
          <TextField
            select
            size="small"
            label="Category"
            value={filter.categoryId}
            onChange={(e) => onFilter({ categoryId: e.target.value })}
            sx={{ minWidth: 150 }}
          >
            <MenuItem value="all">All</MenuItem>
            {categories.map((c) => (
              <MenuItem key={c.id} value={c.id}>
                {c.name}
              </MenuItem>
            ))}
          </TextField>
          <TextField
            select
            size="small"
            label="Payment type"
            value={filter.paymentTypeId}
            onChange={(e) => onFilter({ paymentTypeId: e.target.value })}
            sx={{ minWidth: 170 }}
          >
            <MenuItem value="all">All</MenuItem>
            {types.map((t) => (
              <MenuItem key={t.id} value={t.id}>
                {t.name}
              </MenuItem>
            ))}
          </TextField>
        </Stack>
      )}
    </>
  );
});
