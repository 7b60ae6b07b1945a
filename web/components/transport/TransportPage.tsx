'use client';

import { useCallback, useEffect, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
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
import AltRouteOutlined from '@mui/icons-material/AltRouteOutlined';
import DirectionsBusOutlined from '@mui/icons-material/DirectionsBusOutlined';
import GroupsOutlined from '@mui/icons-material/GroupsOutlined';
import HowToRegOutlined from '@mui/icons-material/HowToRegOutlined';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import {
  schoolGetStudents,
  transportDeleteAllocation,
  transportDeleteRoute,
  transportGetAllocations,
  transportGetRoutes,
  transportGetStats,
  transportUpdateAllocation,
} from '@/lib/api';
import { count, shown, text, type Doc } from '@/lib/campus/records';
import { allocationStatus, isActiveAllocation, stopsOf, visibleAllocations, visibleRoutes } from '@/lib/campus/transport';
import { formatUsdAmount } from '@/lib/page-utils';
import { AssignDialog, RouteDialog } from './TransportDialogs';

const TABS = [
  { id: 'routes', label: 'Routes', icon: <AltRouteOutlined fontSize="small" /> },
  { id: 'allocations', label: 'Allocations', icon: <HowToRegOutlined fontSize="small" /> },
] as const;

type Dialog = { kind: 'route'; route: Doc | null } | { kind: 'assign' } | null;

// The transport page: the school's bus routes and the students assigned to them.
export default function TransportPage() {
  return (
    <PageFailureProvider>
      <TransportPageBody />
    </PageFailureProvider>
  );
}

function TransportPageBody() {
  const { attempt, clear } = usePageFailure();
  const [tab, setTab] = useState(0);
  const [query, setQuery] = useState('');
  const [routeFilter, setRouteFilter] = useState('');
  const [stats, setStats] = useState<Doc>({});
  const [routes, setRoutes] = useState<Doc[]>([]);
  const [allocations, setAllocations] = useState<Doc[]>([]);
  const [students, setStudents] = useState<Doc[]>([]);
  const [dialog, setDialog] = useState<Dialog>(null);

  const load = useCallback(async () => {
    // Each part is replaced only by a successful answer; a failure shows in the page.
    const [s, r, a, st] = await Promise.all([
      attempt(() => transportGetStats()),
      attempt(() => transportGetRoutes()),
      attempt(() => transportGetAllocations(routeFilter ? { routeId: routeFilter } : null)),
      attempt(() => schoolGetStudents({ status: 'active' })),
    ]);
    if (s?.success && s.data) setStats(s.data);
    if (r?.success && Array.isArray(r.data)) setRoutes(r.data);
    if (a?.success && Array.isArray(a.data)) setAllocations(a.data);
    if (st?.success && Array.isArray(st.data)) setStudents(st.data);
  }, [attempt, routeFilter]);

  useEffect(() => {
    void load();
  }, [load]);

  const changeTab = (index: number) => {
    setTab(index);
    setQuery('');
    setRouteFilter('');
    clear();
  };

  // A refused change shows its error in the page; a successful one reloads.
  const change = async (call: () => Promise<{ success: boolean; error?: string }>) => {
    const answer = await attempt(call);
    if (answer?.success) await load();
  };

  const deleteRoute = (route: Doc) => {
    if (window.confirm('Delete this route?')) void change(() => transportDeleteRoute(text(route._id)));
  };
  const removeStudent = (allocation: Doc) => {
    if (window.confirm(`Remove ${text(allocation.studentName)} from this route?`))
      void change(() => transportUpdateAllocation(text(allocation._id), { status: 'inactive' }));
  };
  const deleteAllocation = (allocation: Doc) => {
    if (window.confirm('Delete this allocation?')) void change(() => transportDeleteAllocation(text(allocation._id)));
  };

  const onRoutes = tab === 0;
  const closeAndReload = () => {
    setDialog(null);
    void load();
  };

  return (
    <Box sx={{ width: '100%', display: 'flex', flexDirection: 'column', alignItems: 'center' }} data-testid="transport-page">
      <ModuleWorkspace
        overline="Campus services"
        title="Transport"
        subtitle="School bus routes, fleet details, and student route assignments."
        heroIcon={<DirectionsBusOutlined fontSize="large" />}
        heroChips={
          <Button
            variant="contained"
            onClick={() => setDialog(onRoutes ? { kind: 'route', route: null } : { kind: 'assign' })}
          >
            {onRoutes ? 'Add route' : 'Assign student'}
          </Button>
        }
        statCards={[
          { label: 'Routes', value: count(stats.routes), icon: <AltRouteOutlined fontSize="small" /> },
          { label: 'Vehicles', value: count(stats.vehicles), icon: <DirectionsBusOutlined fontSize="small" /> },
          { label: 'Students', value: count(stats.students), icon: <GroupsOutlined fontSize="small" /> },
          { label: 'Allocations', value: count(stats.allocations), icon: <HowToRegOutlined fontSize="small" /> },
        ]}
        alertSlot={<PageFailureAlert />}
        tabs={TABS}
        tabIndex={tab}
        onTabChange={changeTab}
      >
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ mb: 2 }}>
          <TextField
            size="small"
            placeholder="Search…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            name="transport-search"
            sx={{ flex: 1 }}
          />
          {!onRoutes && routes.length > 0 && (
            <TextField
              select
              size="small"
              label="Route"
              value={routeFilter}
              onChange={(e) => setRouteFilter(e.target.value)}
              sx={{ minWidth: 220 }}
              slotProps={{ select: { displayEmpty: true }, inputLabel: { shrink: true } }}
              name="route-filter"
            >
              <MenuItem value="">All routes</MenuItem>
              {routes.map((r) => (
                <MenuItem key={text(r._id)} value={text(r._id)}>
                  {text(r.name)}
                </MenuItem>
              ))}
            </TextField>
          )}
        </Stack>
        {onRoutes ? (
          <RoutesTable
            routes={visibleRoutes(routes, query)}
            onEdit={(route) => setDialog({ kind: 'route', route })}
            onDelete={deleteRoute}
          />
        ) : (
          <AllocationsTable
            allocations={visibleAllocations(allocations, query)}
            onRemove={removeStudent}
            onDelete={deleteAllocation}
          />
        )}
      </ModuleWorkspace>
      {dialog?.kind === 'route' && (
        <RouteDialog route={dialog.route} onClose={() => setDialog(null)} onSaved={closeAndReload} />
      )}
      {dialog?.kind === 'assign' && (
        <AssignDialog routes={routes} students={students} onClose={() => setDialog(null)} onSaved={closeAndReload} />
      )}
    </Box>
  );
}

function RoutesTable({ routes, onEdit, onDelete }: { routes: Doc[]; onEdit: (r: Doc) => void; onDelete: (r: Doc) => void }) {
  return (
    <TableContainer>
      <Table size="small">
        <TableHead>
          <TableRow>
            <TableCell>Route</TableCell>
            <TableCell>Driver</TableCell>
            <TableCell>Vehicle</TableCell>
            <TableCell>Departure</TableCell>
            <TableCell align="right">Capacity</TableCell>
            <TableCell>Fee</TableCell>
            <TableCell>Stops</TableCell>
            <TableCell align="right">Actions</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {routes.length === 0 ? (
            <TableRow>
              <TableCell colSpan={8}>
                <Typography color="text.secondary">No routes yet.</Typography>
              </TableCell>
            </TableRow>
          ) : (
            routes.map((r, i) => (
              <TableRow key={text(r._id) || i} data-testid="route-row">
                <TableCell sx={{ fontWeight: 700 }}>{shown(r.name)}</TableCell>
                <TableCell>{shown(r.driverName)}</TableCell>
                <TableCell>{shown(r.vehicleNumber)}</TableCell>
                <TableCell>{shown(r.departureTime)}</TableCell>
                <TableCell align="right">{shown(r.capacity)}</TableCell>
                <TableCell>{typeof r.fee === 'number' ? formatUsdAmount(r.fee) : '—'}</TableCell>
                <TableCell>{stopsOf(r).join(', ') || '—'}</TableCell>
                <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                  <Button size="small" onClick={() => onEdit(r)}>
                    Edit
                  </Button>
                  <Button size="small" color="error" onClick={() => onDelete(r)}>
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

function AllocationsTable({
  allocations,
  onRemove,
  onDelete,
}: {
  allocations: Doc[];
  onRemove: (a: Doc) => void;
  onDelete: (a: Doc) => void;
}) {
  return (
    <TableContainer>
      <Table size="small">
        <TableHead>
          <TableRow>
            <TableCell>Student</TableCell>
            <TableCell>Route</TableCell>
            <TableCell>Pickup stop</TableCell>
            <TableCell>Status</TableCell>
            <TableCell align="right">Actions</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {allocations.length === 0 ? (
            <TableRow>
              <TableCell colSpan={5}>
                <Typography color="text.secondary">No student allocations yet.</Typography>
              </TableCell>
            </TableRow>
          ) : (
            allocations.map((a, i) => {
              const status = allocationStatus(a);
              const active = isActiveAllocation(a);
              return (
                <TableRow key={text(a._id) || i} data-testid="allocation-row">
                  <TableCell>
                    <Typography variant="body2" sx={{ fontWeight: 700 }}>
                      {shown(a.studentName)}
                    </Typography>
                    {text(a.studentNumber) && (
                      <Typography variant="caption" color="text.secondary">
                        {text(a.studentNumber)}
                      </Typography>
                    )}
                  </TableCell>
                  <TableCell>{shown(a.routeName)}</TableCell>
                  <TableCell>{shown(a.pickupStop)}</TableCell>
                  <TableCell>
                    <Chip size="small" label={status} color={active ? 'success' : 'default'} />
                  </TableCell>
                  <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                    {active && (
                      <Button size="small" onClick={() => onRemove(a)}>
                        Remove
                      </Button>
                    )}
                    <Button size="small" color="error" onClick={() => onDelete(a)}>
                      Delete
                    </Button>
                  </TableCell>
                </TableRow>
              );
            })
          )}
        </TableBody>
      </Table>
    </TableContainer>
  );
}
