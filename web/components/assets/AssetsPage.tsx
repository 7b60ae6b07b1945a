'use client';

// The asset register: the organisation's equipment, its figures, four tabs and a status
// filter over the loaded list, and the dialog that registers or edits an asset.
import { useState } from 'react';
import Chip from '@mui/material/Chip';
import Dialog from '@mui/material/Dialog';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Grid from '@mui/material/Grid';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import BuildOutlined from '@mui/icons-material/BuildOutlined';
import ComputerOutlined from '@mui/icons-material/ComputerOutlined';
import Inventory2Outlined from '@mui/icons-material/Inventory2Outlined';
import ScienceOutlined from '@mui/icons-material/ScienceOutlined';
import { DialogFailure, DialogSaveActions, useDialogSave } from '@/components/common/DialogSave';
import RecordPage, { type OwnDialog, type RecordCommands, type RecordFilter } from '@/components/records/RecordPage';
import { assetsCreateAsset, assetsDeleteAsset, assetsGetAssetsForCurrentOrg, assetsUpdateAsset } from '@/lib/api';
import {
  CATEGORIES,
  PAGE_LIMIT,
  STATUSES,
  assetFigures,
  assetFormFrom,
  assetPayload,
  assetSearchFields,
  canSaveAsset,
  costOf,
  inTab,
  loadedAssets,
  newAssetForm,
  utcToday,
  type AssetForm,
  type AssetTab,
} from '@/lib/assets/assets-page';
import { formatUsdAmount } from '@/lib/page-utils';
import { DASH, firstTen, text, type Doc } from '@/lib/records/common';

const TABS: readonly (readonly [AssetTab, string])[] = [
  ['register', 'Register'],
  ['itlab', 'IT & lab'],
  ['consumables', 'Consumables'],
  ['maintenance', 'Maintenance'],
];

const STATUS_COLOURS: Record<string, 'success' | 'info' | 'warning' | 'default' | 'error'> = {
  available: 'success',
  assigned: 'info',
  maintenance: 'warning',
  retired: 'default',
  lost: 'error',
};

const shown = (v: unknown) => text(v) || DASH;

const COMMANDS: RecordCommands = {
  // One more than is shown, to learn whether the register is cut.
  list: async () => {
    const answer = await assetsGetAssetsForCurrentOrg(PAGE_LIMIT + 1);
    if (!answer.success) return answer;
    const { rows, cut } = loadedAssets(answer.data);
    return { ...answer, data: { rows, total: cut ? rows.length + 1 : rows.length } };
  },
  update: assetsUpdateAsset,
  remove: assetsDeleteAsset,
};

const COLUMNS = [
  {
    label: 'Asset',
    cell: (row: Doc) => (
      <>
        <Typography variant="body2" sx={{ fontWeight: 700 }}>
          {shown(row.name)}
        </Typography>
        {text(row.serialNumber) && (
          <Typography variant="caption" color="text.secondary">
            {`S/N ${text(row.serialNumber)}`}
          </Typography>
        )}
      </>
    ),
  },
  { label: 'Tag', cell: (row: Doc) => shown(row.tag) },
  { label: 'Category', cell: (row: Doc) => shown(row.category) },
  {
    label: 'Status',
    cell: (row: Doc) =>
      text(row.status) ? <Chip size="small" label={text(row.status)} color={STATUS_COLOURS[text(row.status)] ?? 'default'} /> : DASH,
  },
  { label: 'Location', cell: (row: Doc) => shown(row.location) },
  { label: 'Cost', align: 'right' as const, cell: (row: Doc) => formatUsdAmount(row.purchaseCost ?? 0) },
  { label: 'Next service', cell: (row: Doc) => firstTen(row.nextMaintenanceDate) || DASH },
];

const FILTERS: readonly RecordFilter[] = [
  {
    key: 'tab',
    label: 'Section',
    asTabs: true,
    initial: 'register',
    options: TABS,
    icons: { maintenance: <BuildOutlined fontSize="small" /> },
    local: (row, tab) => inTab(row, tab as AssetTab),
  },
  {
    key: 'status',
    label: 'Status',
    name: 'assets-status',
    minWidth: 180,
    options: [['all', 'All'], ...STATUSES.map((s) => [s, s] as const)],
    local: (row, status) => status === 'all' || text(row.status) === status,
  },
];

const SEARCH = { placeholder: 'Search name, tag, location\u2026', fields: assetSearchFields, name: 'assets-search' };
const EMPTY = { text: 'No assets yet. Add computers, lab gear, or furniture to the register.' };
const NEW_BUTTONS = [{ label: 'Add asset', preset: null }];
const EDITOR: OwnDialog<null> = {
  dialog: ({ ctx, onClose, onSaved }) => <AssetDialog asset={ctx.editing} onClose={onClose} onSaved={onSaved} />,
};
const QUICK_ACTIONS = [(row: Doc) => (text(row.status) !== 'maintenance' ? { label: 'Mark maintenance', patch: { status: 'maintenance' } } : null)];

const figures = (rows: readonly Doc[]) => ({ ...assetFigures(rows, utcToday()) });
const cutNote = (shownRows: number, total: number) =>
  total > shownRows ? `Showing the newest ${PAGE_LIMIT} assets; older ones are not loaded.` : null;

const COUNTERS = [
  { label: 'Total assets', key: 'total', icon: <Inventory2Outlined fontSize="small" /> },
  { label: 'IT equipment', key: 'it', icon: <ComputerOutlined fontSize="small" /> },
  { label: 'Lab equipment', key: 'lab', icon: <ScienceOutlined fontSize="small" /> },
  { label: 'Maintenance due', key: 'maintenance', icon: <BuildOutlined fontSize="small" /> },
];

export default function AssetsPage() {
  return (
    <RecordPage<never, null>
      testId="assets"
      overline="Inventory & Assets"
      title="Assets & inventory"
      description="Register school assets, track assignment and maintenance, and monitor IT and lab equipment."
      workspace={{ heroIcon: <Inventory2Outlined fontSize="large" /> }}
      levelScoped={false}
      counters={COUNTERS}
      commands={COMMANDS}
      figures={figures}
      cutNote={cutNote}
      filters={FILTERS}
      search={SEARCH}
      columns={COLUMNS}
      quickActions={QUICK_ACTIONS}
      actionWords
      rowTestId="asset-row"
      deleteQuestion="Delete this asset?"
      empty={EMPTY}
      newButtons={NEW_BUTTONS}
      editor={EDITOR}
    />
  );
}

function AssetDialog({ asset, onClose, onSaved }: { asset: Doc | null; onClose: () => void; onSaved: () => void }) {
  const [form, setForm] = useState<AssetForm>(() => (asset ? assetFormFrom(asset) : newAssetForm()));
  const { saving, failure, save } = useDialogSave(onSaved);
  const set = (patch: Partial<AssetForm>) => setForm((f) => ({ ...f, ...patch }));
  const id = asset ? text(asset._id) : '';
  const submit = () =>
    void save(() => {
      const payload = assetPayload(form, asset);
      return id ? assetsUpdateAsset(id, payload) : assetsCreateAsset(payload);
    });
  const field = (key: keyof AssetForm, label: string, extra: Record<string, unknown> = {}) => (
    <TextField
      fullWidth
      size="small"
      label={label}
      name={`asset-${key}`}
      value={form[key]}
      onChange={(e) => set({ [key]: e.target.value } as Partial<AssetForm>)}
      {...extra}
    />
  );
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="asset-dialog">
      <DialogTitle>{id ? 'Edit asset' : 'Add asset'}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <DialogFailure failure={failure} />
          {field('name', 'Name', { required: true })}
          <Grid container spacing={2}>
            <Grid size={6}>{field('tag', 'Asset tag')}</Grid>
            <Grid size={6}>{field('serialNumber', 'Serial number')}</Grid>
            <Grid size={6}>
              {field('category', 'Category', {
                select: true,
                children: [...new Set([...CATEGORIES, form.category])].map((c) => (
                  <MenuItem key={c} value={c}>
                    {c}
                  </MenuItem>
                )),
              })}
            </Grid>
            <Grid size={6}>
              {field('status', 'Status', {
                select: true,
                children: [...new Set([...STATUSES, form.status])].map((s) => (
                  <MenuItem key={s} value={s}>
                    {s}
                  </MenuItem>
                )),
              })}
            </Grid>
          </Grid>
          {field('location', 'Location')}
          <Grid container spacing={2}>
            <Grid size={6}>
              {field('purchaseDate', 'Purchase date', { type: 'date', slotProps: { inputLabel: { shrink: true } } })}
            </Grid>
            <Grid size={6}>
              {field('purchaseCost', 'Purchase cost', {
                type: 'number',
                error: costOf(form) === null,
                helperText: costOf(form) === null ? 'Enter a number' : undefined,
              })}
            </Grid>
            <Grid size={6}>{field('condition', 'Condition')}</Grid>
            <Grid size={6}>
              {field('nextMaintenanceDate', 'Next maintenance', { type: 'date', slotProps: { inputLabel: { shrink: true } } })}
            </Grid>
          </Grid>
          {field('notes', 'Notes', { multiline: true, minRows: 3 })}
        </Stack>
      </DialogContent>
      <DialogSaveActions saving={saving} canSave={canSaveAsset(form)} onCancel={onClose} onSave={submit} />
    </Dialog>
  );
}
