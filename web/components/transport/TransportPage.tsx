'use client';

import Chip from '@mui/material/Chip';
import AltRouteOutlined from '@mui/icons-material/AltRouteOutlined';
import DirectionsBusOutlined from '@mui/icons-material/DirectionsBusOutlined';
import GroupsOutlined from '@mui/icons-material/GroupsOutlined';
import HowToRegOutlined from '@mui/icons-material/HowToRegOutlined';
import { StudentNameCell } from '@/components/records/cells';
import RecordPage, { recordTab, type RecordCommands } from '@/components/records/RecordPage';
import {
  transportDeleteAllocation,
  transportDeleteRoute,
  transportGetAllocations,
  transportGetRoutes,
  transportGetStats,
  transportUpdateAllocation,
  transportUpdateRoute,
} from '@/lib/api';
import { shown } from '@/lib/records/values';
import { allocationSearchFields, allocationStatus, isActiveAllocation, routeSearchFields, stopsOf } from '@/lib/transport/transport';
import { formatUsdAmount } from '@/lib/page-utils';
import { AssignDialog, RouteDialog } from './TransportDialogs';
import { text, type Doc } from '@/lib/records/common';

const stats = () => transportGetStats();

const ROUTE_COMMANDS: RecordCommands = {
  list: () => transportGetRoutes(),
  stats,
  update: transportUpdateRoute,
  remove: transportDeleteRoute,
};

// An allocation is made by its dialog and changed only by taking the student off the route.
const ALLOCATION_COMMANDS: RecordCommands = {
  list: (filters) => transportGetAllocations(typeof filters.routeId === 'string' ? { routeId: filters.routeId } : null),
  stats,
  update: transportUpdateAllocation,
  remove: transportDeleteAllocation,
};
const ALLOCATION_LOOKUPS = { routes: () => transportGetRoutes() };

const ROUTE_COLUMNS = [
  { label: 'Route', sx: { fontWeight: 700 }, cell: (r: Doc) => shown(r.name) },
  { label: 'Driver', cell: (r: Doc) => shown(r.driverName) },
  { label: 'Vehicle', cell: (r: Doc) => shown(r.vehicleNumber) },
  { label: 'Departure', cell: (r: Doc) => shown(r.departureTime) },
  { label: 'Capacity', align: 'right' as const, cell: (r: Doc) => shown(r.capacity) },
  { label: 'Fee', cell: (r: Doc) => (typeof r.fee === 'number' ? formatUsdAmount(r.fee) : '\u2014') },
  { label: 'Stops', cell: (r: Doc) => stopsOf(r).join(', ') || '\u2014' },
];

const ALLOCATION_COLUMNS = [
  { label: 'Student', cell: (a: Doc) => <StudentNameCell row={a} /> },
  { label: 'Route', cell: (a: Doc) => shown(a.routeName) },
  { label: 'Pickup stop', cell: (a: Doc) => shown(a.pickupStop) },
  {
    label: 'Status',
    cell: (a: Doc) => <Chip size="small" label={allocationStatus(a)} color={isActiveAllocation(a) ? 'success' : 'default'} />,
  },
];

const TABS = [
  recordTab<never, null>({
    key: 'routes',
    label: 'Routes',
    icon: <AltRouteOutlined fontSize="small" />,
    commands: ROUTE_COMMANDS,
    search: { placeholder: 'Search\u2026', fields: routeSearchFields, name: 'transport-search' },
    columns: ROUTE_COLUMNS,
    actionWords: true,
    rowTestId: 'route-row',
    deleteQuestion: 'Delete this route?',
    empty: { text: 'No routes yet.' },
    newButtons: [{ label: 'Add route', preset: null }],
    editor: { dialog: ({ ctx, onClose, onSaved }) => <RouteDialog route={ctx.editing} onClose={onClose} onSaved={onSaved} /> },
  }),
  recordTab<never, null>({
    key: 'allocations',
    label: 'Allocations',
    icon: <HowToRegOutlined fontSize="small" />,
    commands: ALLOCATION_COMMANDS,
    lookups: ALLOCATION_LOOKUPS,
    filters: [
      {
        key: 'routeId',
        label: 'Route',
        name: 'route-filter',
        minWidth: 220,
        options: (_rows, _chosen, lookups) => [['all', 'All routes'], ...(lookups.routes ?? []).map((r) => [text(r._id), text(r.name)] as const)],
      },
    ],
    search: { placeholder: 'Search\u2026', fields: allocationSearchFields, name: 'transport-search' },
    columns: ALLOCATION_COLUMNS,
    quickActions: [
      (a: Doc) =>
        isActiveAllocation(a)
          ? { label: 'Remove', patch: { status: 'inactive' }, confirm: `Remove ${text(a.studentName)} from this route?` }
          : null,
    ],
    actionWords: true,
    edits: false,
    rowTestId: 'allocation-row',
    deleteQuestion: 'Delete this allocation?',
    empty: { text: 'No student allocations yet.' },
    newButtons: [{ label: 'Assign student', preset: null }],
    editor: {
      dialog: ({ ctx, onClose, onSaved }) => (
        <AssignDialog routes={ctx.lookups.routes ?? []} students={ctx.students} onClose={onClose} onSaved={onSaved} />
      ),
    },
  }),
];

const COUNTERS = [
  { label: 'Routes', key: 'routes', icon: <AltRouteOutlined fontSize="small" /> },
  { label: 'Vehicles', key: 'vehicles', icon: <DirectionsBusOutlined fontSize="small" /> },
  { label: 'Students', key: 'students', icon: <GroupsOutlined fontSize="small" /> },
  { label: 'Allocations', key: 'allocations', icon: <HowToRegOutlined fontSize="small" /> },
];

// The transport page: the school's bus routes and the students assigned to them.
export default function TransportPage() {
  return (
    <RecordPage
      testId="transport"
      overline="Campus services"
      title="Transport"
      description="School bus routes, fleet details, and student route assignments."
      workspace={{ heroIcon: <DirectionsBusOutlined fontSize="large" /> }}
      levelScoped={false}
      picksStudents
      counters={COUNTERS}
      views={TABS}
    />
  );
}
