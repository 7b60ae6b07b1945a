'use client';

import { memo, type ReactNode } from 'react';
import InputAdornment from '@mui/material/InputAdornment';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import Tab from '@mui/material/Tab';
import Tabs from '@mui/material/Tabs';
import TextField from '@mui/material/TextField';
import type { SxProps, Theme } from '@mui/material/styles';
import SearchRoundedIcon from '@mui/icons-material/SearchRounded';
import type { RecordList } from './useRecordList';
import type { RecordFilter } from './types';

interface Props {
  list: RecordList;
  /** The filters shown as tabs above the search row (those the frame does not show itself). */
  tabFilters: readonly RecordFilter[];
  /** Before the search field (the level picker of a page that puts it there). */
  lead?: ReactNode;
  /** After the selects: the buttons placed beside the search. */
  children?: ReactNode;
  sx?: SxProps<Theme>;
  /** The fields alone, laid out by the row they are placed in (a header's own row of controls). */
  inline?: boolean;
}

// A filter's menu leaves the page's scrolling as it is: locking it, and giving it back as the
// menu closes, lays out the whole page (its charts and long list) again just as the list it
// filters comes to be drawn.
const FILTER_MENU = { disableScrollLock: true } as const;

// What sits above a record table: the filters shown as tabs, then the search field, the select
// filters that have a choice, and the buttons placed beside them; drawn again only when what it
// shows changed (not with each answer or load of the list).
function RecordToolbar({ list, tabFilters, lead, children, sx, inline = false }: Props) {
  const { view, values, setFilter, optionsOf, query, setQuery } = list;
  const selectFilters = (view.filters ?? []).filter((f) => !f.asTabs && optionsOf(f).length > 1);
  const minWidth = view.search.minWidth ?? 220;
  const fields = (
    <>
      {lead}
      <TextField
        size="small"
        name={view.search.name ?? 'record-search'}
        placeholder={view.search.placeholder}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        sx={inline ? { minWidth } : { flex: 1, minWidth }}
        slotProps={{
          input: {
            startAdornment: (
              <InputAdornment position="start">
                <SearchRoundedIcon fontSize="small" />
              </InputAdornment>
            ),
          },
          htmlInput: view.search.testId ? { 'data-testid': view.search.testId } : undefined,
        }}
      />
      {selectFilters.map((f) => (
        <TextField
          key={f.key}
          select
          size="small"
          label={f.label}
          name={f.name ?? `filter-${f.key}`}
          value={values[f.key]}
          onChange={(e) => setFilter(f, e.target.value)}
          sx={{ minWidth: f.minWidth ?? 170 }}
          data-testid={f.testId}
          slotProps={{ select: { SelectDisplayProps: { 'data-select': f.name ?? `filter-${f.key}` } as object, MenuProps: FILTER_MENU } }}
        >
          {optionsOf(f).map(([value, label]) => (
            <MenuItem key={value} value={value}>
              {label}
            </MenuItem>
          ))}
        </TextField>
      ))}
      {children}
    </>
  );
  if (inline) return fields;
  return (
    <>
      {tabFilters.map((f) => (
        <Tabs
          key={f.key}
          value={values[f.key]}
          onChange={(_, v: string) => setFilter(f, v)}
          variant="scrollable"
          scrollButtons="auto"
          sx={{ borderBottom: 1, borderColor: 'divider', px: 1 }}
        >
          {optionsOf(f).map(([value, label]) => (
            <Tab key={value} value={value} label={label} />
          ))}
        </Tabs>
      ))}
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={sx}>
        {fields}
      </Stack>
    </>
  );
}

export default memo(RecordToolbar, sameToolbar);

// The list's search and filters, the options of its selects (from its rows, for a select whose
// options the rows give) and the toolbar's own parts; the list's setters keep their identity.
function sameToolbar(a: Props, b: Props): boolean {
  const [x, y] = [a.list, b.list];
  const optionsFromRows = (x.view.filters ?? []).some((f) => typeof f.options === 'function');
  return (
    x.view === y.view &&
    x.values === y.values &&
    x.query === y.query &&
    x.setFilter === y.setFilter &&
    x.setQuery === y.setQuery &&
    (!optionsFromRows || (x.rows === y.rows && x.lookups === y.lookups)) &&
    a.tabFilters.length === b.tabFilters.length &&
    a.tabFilters.every((f, i) => f === b.tabFilters[i]) &&
    a.lead === b.lead &&
    a.children === b.children &&
    a.sx === b.sx &&
    a.inline === b.inline
  );
}
