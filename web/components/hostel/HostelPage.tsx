'use client';

import Chip from '@mui/material/Chip';
import GroupsOutlined from '@mui/icons-material/GroupsOutlined';
import HotelOutlined from '@mui/icons-material/HotelOutlined';
import KingBedOutlined from '@mui/icons-material/KingBedOutlined';
import MeetingRoomOutlined from '@mui/icons-material/MeetingRoomOutlined';
import PercentOutlined from '@mui/icons-material/PercentOutlined';
import { StudentNameCell } from '@/components/records/cells';
import RecordPage, { recordTab, type RecordCommands } from '@/components/records/RecordPage';
import {
  hostelDeleteAllocation,
  hostelDeleteRoom,
  hostelGetAllocations,
  hostelGetRooms,
  hostelGetStats,
  hostelUpdateAllocation,
  hostelUpdateRoom,
} from '@/lib/api';
import {
  dateShown,
  genderLabel,
  hostelNames,
  isFull,
  residentSearchFields,
  roomLabel,
  roomSearchFields,
  statusChipLabel,
  statusColour,
  STATUSES,
} from '@/lib/hostel/hostel';
import { shown } from '@/lib/records/values';
import { AllocationDialog, RoomDialog } from './HostelDialogs';
import { num, text, type Doc } from '@/lib/records/common';

const stats = () => hostelGetStats();

const ROOM_COMMANDS: RecordCommands = {
  list: (filters) => hostelGetRooms(typeof filters.hostelName === 'string' ? { hostelName: filters.hostelName } : null),
  stats,
  update: hostelUpdateRoom,
  remove: hostelDeleteRoom,
};

// An allocation is made by its dialog and changed only by a check-out.
const ALLOCATION_COMMANDS: RecordCommands = {
  list: (filters) => hostelGetAllocations(typeof filters.status === 'string' ? { status: filters.status } : null),
  stats,
  update: hostelUpdateAllocation,
  remove: hostelDeleteAllocation,
};
const ALLOCATION_LOOKUPS = { rooms: () => hostelGetRooms(null) };

const ROOM_COLUMNS = [
  { label: 'Hostel', sx: { fontWeight: 700 }, cell: (r: Doc) => shown(r.hostelName) },
  { label: 'Room', cell: (r: Doc) => shown(r.roomNumber) },
  { label: 'Block', cell: (r: Doc) => shown(r.block) },
  { label: 'Gender', cell: (r: Doc) => genderLabel(r.gender) },
  { label: 'Capacity', cell: (r: Doc) => shown(r.capacity) },
  {
    label: 'Occupied',
    cell: (r: Doc) => {
      const full = isFull(r);
      return (
        <Chip
          size="small"
          data-testid="occupancy-chip"
          data-full={full}
          label={`${num(r.occupied)}/${num(r.capacity)}`}
          sx={{ fontWeight: 700, bgcolor: full ? '#ffe0b2' : '#c8e6c9', color: full ? '#8a4b00' : '#1b5e20' }}
        />
      );
    },
  },
];

const RESIDENT_COLUMNS = [
  { label: 'Student', cell: (a: Doc) => <StudentNameCell row={a} /> },
  { label: 'Room', cell: (a: Doc) => roomLabel(a) },
  { label: 'Check-in', cell: (a: Doc) => dateShown(a.checkInDate) },
  { label: 'Check-out', cell: (a: Doc) => dateShown(a.checkOutDate) },
  { label: 'Status', cell: (a: Doc) => <Chip size="small" label={statusChipLabel(a.status)} color={statusColour(a.status)} /> },
];

const TABS = [
  recordTab<never, null>({
    key: 'rooms',
    label: 'Rooms',
    icon: <MeetingRoomOutlined fontSize="small" />,
    commands: ROOM_COMMANDS,
    filters: [
      {
        key: 'hostelName',
        label: 'Hostel',
        name: 'hostel-filter',
        minWidth: 200,
        options: (rooms, chosen) => {
          const names = hostelNames(rooms);
          if (chosen !== 'all' && !names.includes(chosen)) names.push(chosen);
          return [['all', 'All'], ...names.map((n) => [n, n] as const)];
        },
      },
    ],
    search: { placeholder: 'Search\u2026', fields: roomSearchFields, name: 'hostel-search' },
    columns: ROOM_COLUMNS,
    actionWords: true,
    rowTestId: 'room-row',
    deleteQuestion: 'Delete this room?',
    empty: { text: 'No rooms yet.' },
    newButtons: [{ label: 'Add room', preset: null }],
    editor: { dialog: ({ ctx, onClose, onSaved }) => <RoomDialog room={ctx.editing} onClose={onClose} onSaved={onSaved} /> },
  }),
  recordTab<never, null>({
    key: 'residents',
    label: 'Residents',
    icon: <GroupsOutlined fontSize="small" />,
    commands: ALLOCATION_COMMANDS,
    lookups: ALLOCATION_LOOKUPS,
    filters: [
      { key: 'status', label: 'Status', name: 'status-filter', minWidth: 200, options: [['all', 'All'], ...STATUSES.map((s) => [s.value, s.label] as const)] },
    ],
    search: { placeholder: 'Search\u2026', fields: residentSearchFields, name: 'hostel-search' },
    columns: RESIDENT_COLUMNS,
    quickActions: [
      (a: Doc) =>
        a.status === 'active' ? { label: 'Check out', patch: { status: 'checked_out' }, confirm: `Check out ${text(a.studentName)}?` } : null,
    ],
    actionWords: true,
    edits: false,
    rowTestId: 'resident-row',
    deleteQuestion: 'Delete this allocation?',
    empty: { text: 'No residents yet.' },
    newButtons: [{ label: 'Allocate student', preset: null }],
    editor: {
      dialog: ({ ctx, onClose, onSaved }) => (
        <AllocationDialog rooms={ctx.lookups.rooms ?? []} students={ctx.students} onClose={onClose} onSaved={onSaved} />
      ),
    },
  }),
];

const COUNTERS = [
  { label: 'Rooms', key: 'rooms', icon: <MeetingRoomOutlined fontSize="small" /> },
  { label: 'Residents', key: 'residents', icon: <GroupsOutlined fontSize="small" /> },
  { label: 'Available beds', key: 'available', icon: <KingBedOutlined fontSize="small" /> },
  { label: 'Occupancy', key: 'occupancyPct', format: (v: number) => `${v}%`, icon: <PercentOutlined fontSize="small" /> },
];

// The hostel page: the boarding rooms with their beds, and the students living in them.
export default function HostelPage() {
  return (
    <RecordPage
      testId="hostel"
      overline="Campus services"
      title="Hostel management"
      description="Room inventory, bed allocation, and resident check-in/out."
      workspace={{ heroIcon: <HotelOutlined fontSize="large" /> }}
      levelScoped={false}
      picksStudents
      counters={COUNTERS}
      views={TABS}
    />
  );
}
