'use client';

import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import FormControl from '@mui/material/FormControl';
import Grid from '@mui/material/Grid';
import IconButton from '@mui/material/IconButton';
import InputLabel from '@mui/material/InputLabel';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Select from '@mui/material/Select';
import Stack from '@mui/material/Stack';
import Tab from '@mui/material/Tab';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import Tabs from '@mui/material/Tabs';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import { LineChart, lineClasses } from '@mui/x-charts/LineChart';
import BarChartRounded from '@mui/icons-material/BarChartRounded';
import EventAvailableRounded from '@mui/icons-material/EventAvailableRounded';
import FileDownloadOutlined from '@mui/icons-material/FileDownloadOutlined';
import HowToRegRounded from '@mui/icons-material/HowToRegRounded';
import PaymentsRounded from '@mui/icons-material/PaymentsRounded';
import PeopleAltRounded from '@mui/icons-material/PeopleAltRounded';
import PictureAsPdfOutlined from '@mui/icons-material/PictureAsPdfOutlined';
import RefreshRounded from '@mui/icons-material/RefreshRounded';
import SchoolRounded from '@mui/icons-material/SchoolRounded';
import { inlineSvgStyles } from '@/components/common/inlineSvgStyles';
import { analyticsGetReportsPageData } from '@/lib/api';
import { errorText } from '@/lib/bridge';
import { downloadBlob, downloadText, formatCount, formatUsdAmount, MONEY_AXIS } from '@/lib/page-utils';
import {
  PERIOD_OPTIONS,
  REPORT_TABS,
  chartSeries,
  moneyAxis,
  pdfImageSize,
  periodLabel,
  reportFileName,
  reportView,
  titleCase,
  trendCsv,
  trendLabel,
} from '@/lib/analytics/reports';

type Report = Record<string, unknown>;

// The school report for a period the user picks: five cards, a trend chart and a side
// panel switched by four tabs, and the trend as CSV or the chart area as a one-page PDF.
export default function ReportsPage() {
  const [tab, setTab] = useState(0);
  const [range, setRange] = useState('30d');
  const [report, setReport] = useState<Report | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const chartArea = useRef<HTMLDivElement | null>(null);

  const load = useCallback(async (which: string) => {
    setLoading(true);
    setError(null);
    try {
      const answer = await analyticsGetReportsPageData(which);
      if (answer?.success && answer.data && typeof answer.data === 'object') {
        setReport(answer.data as Report);
      } else {
        setError(answer?.error || 'Failed to load reports');
        setReport(null);
      }
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load(range);
  }, [load, range]);

  const view = reportView(report);
  const period = periodLabel(range);
  const s = view.summary;

  const exportCsv = () => {
    const csv = report ? trendCsv(view.trend) : null;
    if (csv === null) return;
    downloadText(reportFileName(range, 'csv'), csv, 'text/csv');
  };

  const exportPdf = async () => {
    const node = chartArea.current;
    if (!node) return;
    try {
      const [{ toPng }, { jsPDF }] = await Promise.all([import('html-to-image'), import('jspdf')]);
      const restore = inlineSvgStyles(node);
      let png: string;
      try {
        png = await toPng(node, { pixelRatio: 2 * (window.devicePixelRatio || 1), backgroundColor: '#ffffff' });
      } finally {
        restore();
      }
      const image = new Image();
      await new Promise<void>((resolve, reject) => {
        image.onload = () => resolve();
        image.onerror = () => reject(new Error('The chart could not be captured'));
        image.src = png;
      });
      const pdf = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4' });
      const size = pdfImageSize(image.naturalWidth, image.naturalHeight);
      pdf.addImage(png, 'PNG', 0, 0, size.width, size.height);
      downloadBlob(reportFileName(range, 'pdf'), pdf.output('blob'));
    } catch (reason) {
      setError(errorText(reason));
    }
  };

  return (
    <Box sx={{ p: { xs: 2, md: 3 }, width: '100%' }} data-page="reports">
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ mb: 3, justifyContent: 'space-between', alignItems: { sm: 'center' } }}>
        <Box>
          <Typography variant="h5" sx={{ fontWeight: 800 }}>
            Reports
          </Typography>
          <Typography variant="body2" color="text.secondary">
            Live school enrolment, fees, attendance, and admissions for your organisation.
          </Typography>
        </Box>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <FormControl size="small" sx={{ minWidth: 160 }}>
            <InputLabel id="reports-period">Period</InputLabel>
            <Select labelId="reports-period" label="Period" name="period" value={range} onChange={(e) => setRange(String(e.target.value))} data-field="period">
              {PERIOD_OPTIONS.map((o) => (
                <MenuItem key={o.value} value={o.value}>
                  {o.label}
                </MenuItem>
              ))}
            </Select>
          </FormControl>
          <Button
            size="small"
            variant="outlined"
            disabled={loading}
            onClick={() => void load(range)}
            startIcon={loading ? <CircularProgress size={14} /> : <RefreshRounded />}
          >
            Refresh
          </Button>
        </Stack>
      </Stack>

      {error && (
        <Box role="alert" data-role="report-error" sx={{ mb: 2, p: 1.5, border: 1, borderColor: 'error.main', borderRadius: 1, color: 'error.main' }}>
          {error}
        </Box>
      )}

      {loading && !report ? (
        <Box sx={{ py: 8, display: 'flex', justifyContent: 'center' }}>
          <CircularProgress />
        </Box>
      ) : (
        <>
          <Grid container spacing={2} sx={{ mb: 3 }}>
            <SummaryCard label="Students" value={formatCount(s.students)} note={`${formatCount(s.activeStudents)} active`} icon={<PeopleAltRounded />} accent="#0AA775" />
            <SummaryCard label="Fees collected" value={formatUsdAmount(view.fees)} note={period} icon={<PaymentsRounded />} accent="#2196f3" />
            <SummaryCard
              label="Attendance"
              value={`${formatCount(s.attendanceRate)}%`}
              note={`${formatCount(view.breakdown.present)} present`}
              icon={<EventAvailableRounded />}
              accent="#0AA775"
            />
            <SummaryCard label="Pending admissions" value={formatCount(s.pendingAdmissions)} icon={<HowToRegRounded />} accent="#ed6c02" />
            <SummaryCard
              label="Classes / staff"
              value={`${formatCount(s.classes)} / ${formatCount(s.staff)}`}
              note={`${formatCount(s.openDiscipline)} open discipline`}
              icon={<SchoolRounded />}
              accent="#667eea"
            />
          </Grid>

          <Tabs value={tab} onChange={(_, v: number) => setTab(v)} variant="scrollable" scrollButtons="auto" sx={{ mb: 2 }}>
            {REPORT_TABS.map((name) => (
              <Tab key={name} label={name} />
            ))}
          </Tabs>

          <Grid container spacing={2} ref={chartArea} data-role="report-chart-area" sx={{ bgcolor: 'background.paper' }}>
            <Grid size={{ xs: 12, lg: 8 }}>
              <Paper variant="outlined" sx={{ p: 2, borderRadius: 2 }}>
                <Stack direction="row" sx={{ justifyContent: 'space-between', alignItems: 'flex-start', mb: 1 }}>
                  <Box>
                    <Typography variant="caption" color="text.secondary" data-role="chart-caption">
                      {`Trend \u00b7 ${trendLabel(view.trend.length)}`}
                    </Typography>
                    <Typography variant="subtitle1" sx={{ fontWeight: 700 }}>
                      {REPORT_TABS[tab]}
                    </Typography>
                  </Box>
                  <Stack direction="row" spacing={0.5}>
                    <Tooltip title="Export CSV">
                      <IconButton size="small" aria-label="Export CSV" onClick={exportCsv}>
                        <FileDownloadOutlined fontSize="small" />
                      </IconButton>
                    </Tooltip>
                    <Tooltip title="Export PDF">
                      <IconButton size="small" aria-label="Export PDF" onClick={() => void exportPdf()}>
                        <PictureAsPdfOutlined fontSize="small" />
                      </IconButton>
                    </Tooltip>
                  </Stack>
                </Stack>
                <Box sx={{ height: 300 }} data-role="trend-chart" data-points={view.trend.length}>
                  {view.trend.length === 0 ? (
                    <Box sx={{ height: '100%', display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
                      <Typography variant="body2" color="text.secondary">
                        No trend data for this period yet.
                      </Typography>
                    </Box>
                  ) : (
                    <TrendChart tab={tab} trend={view.trend} />
                  )}
                </Box>
              </Paper>
            </Grid>
            <Grid size={{ xs: 12, lg: 4 }}>
              <Paper
                variant="outlined"
                sx={{ p: 1.5, borderRadius: 2, height: '100%', overflowX: 'auto', '& .MuiTableCell-root': { px: 0.75 } }}
                data-role="report-side-panel"
              >
                <SidePanel tab={tab} view={view} period={period} />
              </Paper>
            </Grid>
          </Grid>
        </>
      )}
    </Box>
  );
}

function SummaryCard({ label, value, note, icon, accent }: { label: string; value: string; note?: string; icon: ReactNode; accent: string }) {
  return (
    <Grid size={{ xs: 6, sm: 4, md: 2.4 }}>
      <Box sx={{ p: 2, border: 1, borderColor: 'divider', borderRadius: 2, height: '100%' }} data-card={label}>
        <Box
          sx={{
            width: 36,
            height: 36,
            borderRadius: 1.5,
            mb: 1,
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            color: accent,
            bgcolor: alpha(accent, 0.12),
          }}
        >
          {icon}
        </Box>
        <Typography variant="caption" sx={{ fontWeight: 700, textTransform: 'uppercase', color: 'text.secondary' }}>
          {label}
        </Typography>
        <Typography variant="h5" sx={{ fontWeight: 800 }} data-role="card-value">
          {value}
        </Typography>
        {note !== undefined && (
          <Typography variant="caption" color="text.secondary" data-role="card-note">
            {note}
          </Typography>
        )}
      </Box>
    </Grid>
  );
}

function TrendChart({ tab, trend }: { tab: number; trend: ReturnType<typeof reportView>['trend'] }) {
  const series = chartSeries(tab);
  const money = moneyAxis(tab);
  const count = (v: number | null) => formatCount(v ?? 0);
  return (
    <LineChart
      xAxis={[{ scaleType: 'point', data: trend.map((t) => t.label) }]}
      yAxis={[
        money ? { id: 'left', ...MONEY_AXIS } : { id: 'left', width: 56, valueFormatter: count },
        ...(series.some((x) => x.axis === 'right') ? [{ id: 'right', position: 'right' as const, width: 56, valueFormatter: count }] : []),
      ]}
      series={series.map((x) => ({
        id: x.key,
        label: x.label,
        data: trend.map((t) => t[x.key]),
        color: x.color,
        area: true,
        curve: 'catmullRom' as const,
        yAxisId: x.axis,
        valueFormatter: x.key === 'fees' ? (v: number | null) => formatUsdAmount(v ?? 0) : count,
      }))}
      grid={{ horizontal: true }}
      slotProps={{
        legend: { position: { vertical: 'bottom', horizontal: 'center' } },
        tooltip: { trigger: 'axis' },
      }}
      sx={{
        ...Object.fromEntries<{ fill: string }>(series.map((x) => [`& .${lineClasses.area}[data-series="${x.key}"]`, { fill: x.fill }])),
        '& .MuiChartsGrid-line': { stroke: 'rgba(0,0,0,0.06)' },
        '& .MuiChartsLegend-mark': { width: 12, height: 12, borderRadius: '50%' },
      }}
    />
  );
}

function SidePanel({ tab, view, period }: { tab: number; view: ReturnType<typeof reportView>; period: string }) {
  if (tab === 2) {
    const rows: [string, number, 'success' | 'error' | 'warning'][] = [
      ['Present', view.breakdown.present, 'success'],
      ['Absent', view.breakdown.absent, 'error'],
      ['Late', view.breakdown.late, 'warning'],
    ];
    return (
      <>
        <Typography variant="subtitle1" sx={{ fontWeight: 700, mb: 1 }}>
          Attendance breakdown
        </Typography>
        <Stack spacing={1}>
          {rows.map(([label, n, color]) => (
            <Stack key={label} direction="row" sx={{ justifyContent: 'space-between', alignItems: 'center' }} data-row={label}>
              <Typography variant="body2">{label}</Typography>
              <Chip size="small" color={color} label={formatCount(n)} />
            </Stack>
          ))}
        </Stack>
      </>
    );
  }
  if (tab === 3) {
    return (
      <>
        <Typography variant="subtitle1" sx={{ fontWeight: 700, mb: 1 }}>
          Admissions by status
        </Typography>
        {view.admissionRows.length === 0 ? (
          <Typography variant="body2" color="text.secondary">
            No admissions recorded yet.
          </Typography>
        ) : (
          <Table size="small">
            <TableHead>
              <TableRow>
                <TableCell>Status</TableCell>
                <TableCell align="right">Count</TableCell>
              </TableRow>
            </TableHead>
            <TableBody>
              {view.admissionRows.map((r, i) => (
                <TableRow key={i}>
                  <TableCell>{titleCase(r.status)}</TableCell>
                  <TableCell align="right">{formatCount(r.count)}</TableCell>
                </TableRow>
              ))}
            </TableBody>
          </Table>
        )}
      </>
    );
  }
  return (
    <>
      <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
        <BarChartRounded fontSize="small" color="action" />
        <Typography variant="subtitle1" sx={{ fontWeight: 700 }}>
          Fee types
        </Typography>
      </Stack>
      <Typography variant="caption" color="text.secondary">{`By amount \u00b7 ${period}`}</Typography>
      {view.feeRows.length === 0 ? (
        <Typography variant="body2" color="text.secondary" sx={{ mt: 1 }}>
          No fee collections in this period.
        </Typography>
      ) : (
        <Table size="small" sx={{ mt: 1 }}>
          <TableHead>
            <TableRow>
              <TableCell>Type</TableCell>
              <TableCell align="right">Count</TableCell>
              <TableCell align="right">Amount</TableCell>
            </TableRow>
          </TableHead>
          <TableBody>
            {view.feeRows.map((r, i) => (
              <TableRow key={i}>
                <TableCell sx={{ maxWidth: 120, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{titleCase(r.method)}</TableCell>
                <TableCell align="right">{formatCount(r.count)}</TableCell>
                <TableCell align="right">{formatUsdAmount(r.amount)}</TableCell>
              </TableRow>
            ))}
          </TableBody>
        </Table>
      )}
    </>
  );
}
