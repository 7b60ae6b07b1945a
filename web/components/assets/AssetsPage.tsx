'use client';

// The asset register: the organisation's equipment, its figures, four tabs and a status
// filter over the loaded list, and the dialog that registers or edits an asset.
import { useCallback, useEffect, useMemo, useState, type ReactElement } from 'react';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import Dialog from '@mui/material/Dialog';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Grid from '@mui/material/Grid';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import BuildOutlined from '@mui/icons-material/BuildOutlined';
import ComputerOutlined from '@mui/icons-material/ComputerOutlined';
import Inventory2Outlined from '@mui/icons-material/Inventory2Outlined';
import ScienceOutlined from '@mui/icons-material/ScienceOutlined';
import { DialogFailure, DialogSaveActions, useDialogSave } from '@/components/common/DialogSave';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import { assetsCreateAsset, assetsDeleteAsset, assetsGetAssetsForCurrentOrg, assetsUpdateAsset } from '@/lib/api';
import {
  CATEGORIES,
  PAGE_LIMIT,
  STATUSES,
  assetFigures,
  assetFormFrom,
  assetPayload,
  canSaveAsset,
  costOf,
  loadedAssets,
  newAssetForm,
  utcToday,
  visibleAssets,
  type AssetForm,
  type AssetTab,
} from '@/lib/assets/assets-page';
import { formatUsdAmount } from '@/lib/page-utils';
import { DASH, firstTen, text, type Doc } from '@/lib/records/common';

const TABS: readonly { id: AssetTab; label: string; icon?: ReactElement }[] = [
  { id: 'register', label: 'Register' },
  { id: 'itlab', label: 'IT & lab' },
  { id: 'consumables', label: 'Consumables' },
  { id: 'maintenance', label: 'Maintenance', icon: <BuildOutlined fontSize="small" /> },
];

const STATUS_COLOURS: Record<string, 'success' | 'info' | 'warning' | 'default' | 'error'> = {
  available: 'success',
  assigned: 'info',
  maintenance: 'warning',
  retired: 'default',
  lost: 'error',
};

const shown = (v: unknown) => text(v) || DASH;

export default function AssetsPage() {
  return (
    <PageFailureProvider>
      <AssetsPageBody />
    </PageFailureProvider>
  );
}

function AssetsPageBody() {
  const { attempt } = usePageFailure();
  const [rows, setRows] = useState<Doc[]>([]);
  const [cut, setCut] = useState(false);
  const [tab, setTab] = useState(0);
  const [status, setStatus] = useState('all');
  const [query, setQuery] = useState('');
  const [editing, setEditing] = useState<Doc | null | undefined>(undefined);  // undefined: no dialog

  const load = useCallback(async () => {
    // One more than is shown, to learn whether the register is cut.
    const answer = await attempt(() => assetsGetAssetsForCurrentOrg(PAGE_LIMIT + 1));
    if (answer?.success) {
      const loaded = loadedAssets(answer.data);
      setRows(loaded.rows);
      setCut(loaded.cut);
    }
  }, [attempt]);

  useEffect(() => {
    void load();
  }, [load]);

  const figures = useMemo(() => assetFigures(rows, utcToday()), [rows]);
  const visible = useMemo(() => visibleAssets(rows, TABS[tab].id, status, query), [rows, tab, status, query]);

  // A refused change shows its error in the page; a successful one reloads.
  const change = async (call: () => Promise<{ success: boolean; error?: string }>) => {
    const answer = await attempt(call);
    if (answer?.success) await load();
  };
  const markMaintenance = (row: Doc) => void change(() => assetsUpdateAsset(text(row._id), { status: 'maintenance' }));
  const remove = (row: Doc) => {
    if (window.confirm('Delete this asset?')) void change(() => assetsDeleteAsset(text(row._id)));
  };

  return (
    <Box sx={{ width: '100%', display: 'flex', flexDirection: 'column', alignItems: 'center' }} data-testid="assets-page">
      <ModuleWorkspace
        overline="Inventory & Assets"
        title="Assets & inventory"
        subtitle="Register school assets, track assignment and maintenance, and monitor IT and lab equipment."
        heroIcon={<Inventory2Outlined fontSize="large" />}
        heroChips={
          <Button variant="contained" onClick={() => setEditing(null)}>
            Add asset
          </Button>
        }
        statCards={[
          { label: 'Total assets', value: figures.total, icon: <Inventory2Outlined fontSize="small" /> },
          { label: 'IT equipment', value: figures.it, icon: <ComputerOutlined fontSize="small" /> },
          { label: 'Lab equipment', value: figures.lab, icon: <ScienceOutlined fontSize="small" /> },
          { label: 'Maintenance due', value: figures.maintenance, icon: <BuildOutlined fontSize="small" /> },
        ]}
        alertSlot={<PageFailureAlert />}
        tabs={TABS}
        tabIndex={tab}
        onTabChange={setTab}
      >
        {cut && (
          <Alert severity="info" sx={{ mb: 2 }} data-testid="assets-cut">
            {`Showing the newest ${PAGE_LIMIT} assets; older ones are not loaded.`}
          </Alert>
        )}
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ mb: 2 }}>
          <TextField
            size="small"
            placeholder="Search name, tag, location…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            name="assets-search"
            sx={{ flex: 1 }}
          />
          <TextField
            select
            size="small"
            label="Status"
            value={status}
            onChange={(e) => setStatus(e.target.value)}
            name="assets-status"
            sx={{ minWidth: 180 }}
          >
            <MenuItem value="all">All</MenuItem>
            {STATUSES.map((s) => (
              <MenuItem key={s} value={s}>
                {s}
              </MenuItem>
            ))}
          </TextField>
        </Stack>
        <AssetsTable rows={visible} onMaintenance={markMaintenance} onEdit={(row) => setEditing(row)} onDelete={remove} />
      </ModuleWorkspace>
      {editing !== undefined && (
        <AssetDialog
          asset={editing}
          onClose={() => setEditing(undefined)}
          onSaved={() => {
            setEditing(undefined);
            void load();
          }}
        />
      )}
    </Box>
  );
}

function AssetsTable({
  rows,
  onMaintenance,
  onEdit,
  onDelete,
}: {
  rows: Doc[];
  onMaintenance: (row: Doc) => void;
  onEdit: (row: Doc) => void;
  onDelete: (row: Doc) => void;
}) {
  return (
    <TableContainer>
      <Table size="small">
        <TableHead>
          <TableRow>
            <TableCell>Asset</TableCell>
            <TableCell>Tag</TableCell>
            <TableCell>Category</TableCell>
            <TableCell>Status</TableCell>
            <TableCell>Location</TableCell>
            <TableCell align="right">Cost</TableCell>
            <TableCell>Next service</TableCell>
            <TableCell align="right">Actions</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {rows.length === 0 ? (
            <TableRow>
              <TableCell colSpan={8}>
                <Typography color="text.secondary" data-testid="assets-empty">
                  No assets yet. Add computers, lab gear, or furniture to the register.
                </Typography>
              </TableCell>
            </TableRow>
          ) : (
            rows.map((row, i) => (
              <TableRow key={text(row._id) || i} data-testid="asset-row">
                <TableCell>
                  <Typography variant="body2" sx={{ fontWeight: 700 }}>
                    {shown(row.name)}
                  </Typography>
                  {text(row.serialNumber) && (
                    <Typography variant="caption" color="text.secondary">
                      {`S/N ${text(row.serialNumber)}`}
                    </Typography>
                  )}
                </TableCell>
                <TableCell>{shown(row.tag)}</TableCell>
                <TableCell>{shown(row.category)}</TableCell>
                <TableCell>
                  {text(row.status) ? (
                    <Chip size="small" label={text(row.status)} color={STATUS_COLOURS[text(row.status)] ?? 'default'} />
                  ) : (
                    DASH
                  )}
                </TableCell>
                <TableCell>{shown(row.location)}</TableCell>
                <TableCell align="right">{formatUsdAmount(row.purchaseCost ?? 0)}</TableCell>
                <TableCell>{firstTen(row.nextMaintenanceDate) || DASH}</TableCell>
                <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                  {text(row.status) !== 'maintenance' && (
                    <Button size="small" onClick={() => onMaintenance(row)}>
                      Mark maintenance
                    </Button>
                  )}
                  <Button size="small" onClick={() => onEdit(row)}>
                    Edit
                  </Button>
                  <Button size="small" color="error" onClick={() => onDelete(row)}>
                    Delete
                  </Button>
                </TableCell>
              </TableRow>
            ))
          )}
        </TableBody>
      </Table>
    </TableContainer>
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
