'use client';

import { memo, type ReactNode } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Grid from '@mui/material/Grid';
import IconButton from '@mui/material/IconButton';
import InputAdornment from '@mui/material/InputAdornment';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import AddOutlined from '@mui/icons-material/AddOutlined';
import RefreshOutlined from '@mui/icons-material/RefreshOutlined';
import SearchOutlined from '@mui/icons-material/SearchOutlined';
import { LineChart } from '@mui/x-charts/LineChart';
import { PieChart } from '@mui/x-charts/PieChart';
import ListCutNote from '@/components/common/ListCutNote';
import { RecordDialog, RecordTable, RecordToolbar, type RecordActions, type RecordList } from '@/components/records/RecordPage';
import { PageFailureAlert } from '@/components/school/PageFailure';
import { monthTick, THOUSANDS_AXIS, type Slice } from '@/lib/finance/payments';

export interface Figure {
  label: string;
  value: string;
  caption: string;
  /** The value's colour (a theme path such as "error.main"); the text colour when absent. */
  colour?: string;
}

// A row of figure cards over a tab's records, drawn again only when a figure changed (not with
// each key typed in the tab's search or each answer of its list).
export const FigureCards = memo(function FigureCards({ figures }: { figures: readonly Figure[] }) {
  return (
    <Grid container spacing={2}>
      {figures.map((f) => (
        <Grid key={f.label} size={{ xs: 6, md: 3 }}>
          <Paper variant="outlined" sx={{ p: 2 }} data-figure={f.label}>
            <Typography variant="body2" sx={{ color: 'text.secondary', fontWeight: 600 }}>
              {f.label}
            </Typography>
            <Typography variant="h5" sx={{ fontWeight: 700, my: 0.5, color: f.colour }} data-figure-value>
              {f.value}
            </Typography>
            <Typography variant="caption" sx={{ color: 'text.secondary' }}>
              {f.caption}
            </Typography>
          </Paper>
        </Grid>
      ))}
    </Grid>
  );
}, sameFigures);

function sameFigures(a: { figures: readonly Figure[] }, b: { figures: readonly Figure[] }): boolean {
  return (
    a.figures.length === b.figures.length &&
    a.figures.every((f, i) => {
      const g = b.figures[i];
      return f.label === g.label && f.value === g.value && f.caption === g.caption && f.colour === g.colour;
    })
  );
}

function ChartCard({ title, subtitle, children }: { title: string; subtitle: string; children: ReactNode }) {
  return (
    <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
      <Typography variant="h6">{title}</Typography>
      <Typography variant="caption" sx={{ color: 'text.secondary' }}>
        {subtitle}
      </Typography>
      <Box sx={{ mt: 1 }}>{children}</Box>
    </Paper>
  );
}

const Empty = ({ text }: { text: string }) => (
  <Box sx={{ height: 220, display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
    <Typography sx={{ color: 'text.secondary' }}>{text}</Typography>
  </Box>
);

// The distribution donut and the six-month line of a tab, drawn again only when its figures
// change (not on every key typed in the tab's search).
export const DonutAndTrend = memo(function DonutAndTrend({
  donutTitle,
  donutSubtitle,
  donutEmpty,
  slices,
  trendTitle,
  trend,
}: {
  donutTitle: string;
  donutSubtitle: string;
  donutEmpty: string;
  slices: readonly Slice[];
  trendTitle: string;
  trend: readonly { month: string; total: number }[];
}) {
  return (
    <Grid container spacing={2}>
      <Grid size={{ xs: 12, md: 5 }}>
        <ChartCard title={donutTitle} subtitle={donutSubtitle}>
          {slices.length === 0 ? (
            <Empty text={donutEmpty} />
          ) : (
            <PieChart
              height={240}
              series={[{ innerRadius: 48, outerRadius: 84, paddingAngle: 2, data: slices.map((s) => ({ ...s })) }]}
              slotProps={{ legend: { direction: 'horizontal', position: { vertical: 'bottom', horizontal: 'center' } } }}
            />
          )}
        </ChartCard>
      </Grid>
      <Grid size={{ xs: 12, md: 7 }}>
        <ChartCard title={trendTitle} subtitle="Last 6 months">
          {trend.length === 0 ? (
            <Empty text="No trend data available" />
          ) : (
            <LineChart
              height={220}
              xAxis={[{ scaleType: 'point', data: trend.map((t) => t.month), valueFormatter: monthTick }]}
              yAxis={[THOUSANDS_AXIS]}
              series={[{ data: trend.map((t) => t.total), area: true, showMark: true }]}
              sx={{ '& .MuiAreaElement-root': { fillOpacity: 0.15 } }}
            />
          )}
        </ChartCard>
      </Grid>
    </Grid>
  );
}, sameCharts);

// The figures of a tab come again with every answer of its list, mostly as they were.
function sameCharts<P extends { slices: readonly Slice[]; trend: readonly { month: string; total: number }[] }>(a: P, b: P): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof P>;
  for (const key of keys) {
    if (key === 'slices' || key === 'trend') {
      if (JSON.stringify(a[key]) !== JSON.stringify(b[key])) return false;
    } else if (a[key] !== b[key]) return false;
  }
  return true;
}

// A records block's heading: its title and count, its filters, a refresh and its one action.
export function RecordsHeader({
  title,
  caption,
  onRefresh,
  action,
  children,
}: {
  title: string;
  caption: string;
  onRefresh: () => void;
  action: { label: string; onClick: () => void };
  children?: ReactNode;
}) {
  return (
    <Stack direction={{ xs: 'column', lg: 'row' }} spacing={2} sx={{ justifyContent: 'space-between', alignItems: { lg: 'center' } }}>
      <Box sx={{ flexShrink: 0 }}>
        <Typography variant="h6">{title}</Typography>
        <Typography variant="body2" sx={{ color: 'text.secondary' }} data-testid="records-found">
          {caption}
        </Typography>
      </Box>
      <Stack direction="row" spacing={1.5} useFlexGap sx={{ flexWrap: 'wrap', alignItems: 'center' }}>
        {children}
        <RefreshButton onClick={onRefresh} />
        <Button variant="contained" startIcon={<AddOutlined />} onClick={action.onClick}>
          {action.label}
        </Button>
      </Stack>
    </Stack>
  );
}

/**
 * A tab's list of records as a record list: its heading, count, search, filters, refresh and
 * new-record button, the line saying the list is cut, the table (or, with no rows, the title and
 * the hint) and the list's dialog.
 */
export function RecordsBlock({
  title,
  caption,
  list,
  actions,
  empty,
}: {
  title: string;
  caption: string;
  list: RecordList;
  actions: RecordActions;
  empty: { title: string; hint: string };
}) {
  const [add] = list.view.newButtons as readonly { label: string; preset: unknown }[];
  return (
    <Paper variant="outlined" sx={{ p: 2 }}>
      <PageFailureAlert />
      <RecordsHeader title={title} caption={caption} onRefresh={() => void list.load()} action={{ label: add.label, onClick: () => actions.openNew(add) }}>
        <RecordToolbar list={list} tabFilters={[]} inline />
      </RecordsHeader>
      <ListCutNote text={list.cut} sx={{ my: 2 }} />
      <Box sx={{ mt: 2 }}>
        <RecordTable
          view={list.view}
          rows={list.shown}
          onAction={actions.runAction}
          empty={
            <Box sx={{ textAlign: 'center', py: 6 }}>
              <Typography sx={{ fontWeight: 600 }}>{empty.title}</Typography>
              <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                {empty.hint}
              </Typography>
            </Box>
          }
        />
      </Box>
      <RecordDialog list={list} actions={actions} level={null} />
    </Paper>
  );
}

// The search field of a records block.
export function SearchBox({ placeholder, value, onChange }: { placeholder: string; value: string; onChange: (v: string) => void }) {
  return (
    <TextField
      size="small"
      placeholder={placeholder}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      // Wide enough for the whole placeholder, where the window has the room.
      sx={{ minWidth: { sm: `min(100%, ${placeholder.length + 4}ch)` } }}
      slotProps={{ input: { startAdornment: <InputAdornment position="start"><SearchOutlined fontSize="small" /></InputAdornment> } }}
    />
  );
}

export function RefreshButton({ onClick }: { onClick: () => void }) {
  return (
    <Tooltip title="Refresh">
      <IconButton aria-label="Refresh" onClick={onClick}>
        <RefreshOutlined />
      </IconButton>
    </Tooltip>
  );
}

// An empty table's one line, in the weight of a title.
export const EmptyTitle = ({ title }: { title: string }) => (
  <Box sx={{ textAlign: 'center', py: 6 }}>
    <Typography sx={{ fontWeight: 600 }}>{title}</Typography>
  </Box>
);
