'use client';

import type { ReactNode } from 'react';
import MenuItem from '@mui/material/MenuItem';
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
import { text, type Doc } from '@/lib/records/common';

export interface ListFilter {
  label: string;
  name: string;
  value: string;
  onChange: (value: string) => void;
  options: readonly { value: string; label: string }[];
}

export interface ListColumn {
  label: string;
  render: (row: Doc) => ReactNode;
  bold?: boolean;
}

interface Props {
  search: { placeholder: string; name: string; value: string; onChange: (value: string) => void };
  filters: readonly ListFilter[];
  columns: readonly ListColumn[];
  rows: readonly Doc[];
  rowTestId: string;
  empty: string;
  actions: (row: Doc) => ReactNode;
}

// The list of the timetable and learning pages: a search box and filter selects over a table
// whose last column holds each row's actions.
export default function TeachingList({ search, filters, columns, rows, rowTestId, empty, actions }: Props) {
  return (
    <Paper sx={{ p: { xs: 2, md: 3 }, minHeight: 400 }}>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ mb: 2 }}>
        <TextField
          size="small"
          fullWidth
          placeholder={search.placeholder}
          value={search.value}
          onChange={(e) => search.onChange(e.target.value)}
          name={search.name}
        />
        {filters.map((f) => (
          <TextField
            key={f.name}
            select
            size="small"
            label={f.label}
            name={f.name}
            value={f.value}
            onChange={(e) => f.onChange(e.target.value)}
            sx={{ minWidth: 180 }}
            slotProps={{ select: { displayEmpty: true }, inputLabel: { shrink: true } }}
          >
            {f.options.map((o) => (
              <MenuItem key={o.value} value={o.value}>
                {o.label}
              </MenuItem>
            ))}
          </TextField>
        ))}
      </Stack>
      <TableContainer>
        <Table size="small">
          <TableHead>
            <TableRow>
              {columns.map((c) => (
                <TableCell key={c.label}>{c.label}</TableCell>
              ))}
              <TableCell align="right">Actions</TableCell>
            </TableRow>
          </TableHead>
          <TableBody>
            {rows.length === 0 ? (
              <TableRow>
                <TableCell colSpan={columns.length + 1}>
                  <Typography color="text.secondary">{empty}</Typography>
                </TableCell>
              </TableRow>
            ) : (
              rows.map((row, i) => (
                <TableRow key={text(row._id) || i} data-testid={rowTestId}>
                  {columns.map((c) => (
                    <TableCell key={c.label} sx={c.bold ? { fontWeight: 700 } : undefined}>
                      {c.render(row)}
                    </TableCell>
                  ))}
                  <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                    {actions(row)}
                  </TableCell>
                </TableRow>
              ))
            )}
          </TableBody>
        </Table>
      </TableContainer>
    </Paper>
  );
}
