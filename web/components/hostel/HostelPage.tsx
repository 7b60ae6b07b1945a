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
import GroupsOutlined from '@mui/icons-material/GroupsOutlined';
import HotelOutlined from '@mui/icons-material/HotelOutlined';
import KingBedOutlined from '@mui/icons-material/KingBedOutlined';
import MeetingRoomOutlined from '@mui/icons-material/MeetingRoomOutlined';
import PercentOutlined from '@mui/icons-material/PercentOutlined';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import {
  hostelDeleteAllocation,
  hostelDeleteRoom,
  hostelGetAllocations,
  hostelGetRooms,
  hostelGetStats,
  hostelUpdateAllocation,
  schoolGetStudents,
} from '@/lib/api';
import {
  dateShown,
  genderLabel,
  hostelNames,
  isFull,
  roomLabel,
  statusChipLabel,
  statusColour,
  STATUSES,
  visibleResidents,
  visibleRooms,
} from '@/lib/campus/hostel';
import { count, shown, text, type Doc } from '@/lib/campus/records';
import { AllocationDialog, RoomDialog } from './HostelDialogs';

const TABS = [
  { id: 'rooms', label: 'Rooms', icon: <MeetingRoomOutlined fontSize="small" /> },
  { id: 'residents', label: 'Residents', icon: <GroupsOutlined fontSize="small" /> },
] as const;

type Dialog = { kind: 'room'; room: Doc | null } | { kind: 'allocate' } | null;

// The hostel page: the boarding rooms with their beds, and the students living in them.
export default function HostelPage() {
  return (
    <PageFailureProvider>
      <HostelPageBody />
    </PageFailureProvider>
  );
}

function HostelPageBody() {
  const { attempt, clear } = usePageFailure();
  const [tab, setTab] = useState(0);
  const [query, setQuery] = useState('');
  const [hostelFilter, setHostelFilter] = useState('all');
  const [statusFilter, setStatusFilter] = useState('all');
  const [stats, setStats] = useState<Doc>({});
  const [rooms, setRooms] = useState<Doc[]>([]);
  const [allocations, setAllocations] = useState<Doc[]>([]);
  const [students, setStudents] = useState<Doc[]>([]);
  const [dialog, setDialog] = useState<Dialog>(null);

  const load = useCallback(async () => {
    // Each part is replaced only by a successful answer; a failure shows in the page.
    const [s, r, a, st] = await Promise.all([
      attempt(() => hostelGetStats()),
      attempt(() => hostelGetRooms(hostelFilter !== 'all' ? { hostelName: hostelFilter } : null)),
      attempt(() => hostelGetAllocations(statusFilter !== 'all' ? { status: statusFilter } : null)),
      attempt(() => schoolGetStudents({ status: 'active' })),
    ]);
    if (s?.success && s.data) setStats(s.data);
    if (r?.success && Array.isArray(r.data)) setRooms(r.data);
    if (a?.success && Array.isArray(a.data)) setAllocations(a.data);
    if (st?.success && Array.isArray(st.data)) setStudents(st.data);
  }, [attempt, hostelFilter, statusFilter]);

  useEffect(() => {
    void load();
  }, [load]);

  const changeTab = (index: number) => {
    setTab(index);
    setQuery('');
    setHostelFilter('all');
    setStatusFilter('all');
    clear();
  };

  // A refused change shows its error in the page; a successful one reloads.
  const change = async (call: () => Promise<{ success: boolean; error?: string }>) => {
    const answer = await attempt(call);
    if (answer?.success) await load();
  };
  const deleteRoom = (room: Doc) => {
    if (window.confirm('Delete this room?')) void change(() => hostelDeleteRoom(text(room._id)));
  };
  const checkOut = (allocation: Doc) => {
    if (window.confirm(`Check out ${text(allocation.studentName)}?`))
      void change(() => hostelUpdateAllocation(text(allocation._id), { status: 'checked_out' }));
  };
  const deleteAllocation = (allocation: Doc) => {
    if (window.confirm('Delete this allocation?')) void change(() => hostelDeleteAllocation(text(allocation._id)));
  };

  const onRooms = tab === 0;
  const names = hostelNames(rooms);
  const closeAndReload = () => {
    setDialog(null);
    void load();
  };

  return (
    <Box sx={{ width: '100%', display: 'flex', flexDirection: 'column', alignItems: 'center' }} data-testid="hostel-page">
      <ModuleWorkspace
        overline="Campus services"
        title="Hostel management"
        subtitle="Room inventory, bed allocation, and resident check-in/out."
        heroIcon={<HotelOutlined fontSize="large" />}
        heroChips={
          <Button variant="contained" onClick={() => setDialog(onRooms ? { kind: 'room', room: null } : { kind: 'allocate' })}>
            {onRooms ? 'Add room' : 'Allocate student'}
          </Button>
        }
        statCards={[
          { label: 'Rooms', value: count(stats.rooms), icon: <MeetingRoomOutlined fontSize="small" /> },
          { label: 'Residents', value: count(stats.residents), icon: <GroupsOutlined fontSize="small" /> },
          { label: 'Available beds', value: count(stats.available), icon: <KingBedOutlined fontSize="small" /> },
          { label: 'Occupancy', value: `${count(stats.occupancyPct)}%`, icon: <PercentOutlined fontSize="small" /> },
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
            name="hostel-search"
            sx={{ flex: 1 }}
          />
          {onRooms && names.length > 0 && (
            <TextField
              select
              size="small"
              label="Hostel"
              name="hostel-filter"
              value={hostelFilter}
              onChange={(e) => setHostelFilter(e.target.value)}
              sx={{ minWidth: 200 }}
            >
              <MenuItem value="all">All</MenuItem>
              {names.map((n) => (
                <MenuItem key={n} value={n}>
                  {n}
                </MenuItem>
              ))}
            </TextField>
          )}
          {!onRooms && (
            <TextField
              select
              size="small"
              label="Status"
              name="status-filter"
              value={statusFilter}
              onChange={(e) => setStatusFilter(e.target.value)}
              sx={{ minWidth: 200 }}
            >
              <MenuItem value="all">All</MenuItem>
              {STATUSES.map((s) => (
                <MenuItem key={s.value} value={s.value}>
                  {s.label}
                </MenuItem>
              ))}
            </TextField>
          )}
        </Stack>
        {onRooms ? (
          <RoomsTable rooms={visibleRooms(rooms, query)} onEdit={(room) => setDialog({ kind: 'room', room })} onDelete={deleteRoom} />
        ) : (
          <ResidentsTable
            allocations={visibleResidents(allocations, query)}
            onCheckOut={checkOut}
            onDelete={deleteAllocation}
          />
        )}
      </ModuleWorkspace>
      {dialog?.kind === 'room' && <RoomDialog room={dialog.room} onClose={() => setDialog(null)} onSaved={closeAndReload} />}
      {dialog?.kind === 'allocate' && (
        <AllocationDialog rooms={rooms} students={students} onClose={() => setDialog(null)} onSaved={closeAndReload} />
      )}
    </Box>
  );
}

function RoomsTable({ rooms, onEdit, onDelete }: { rooms: Doc[]; onEdit: (r: Doc) => void; onDelete: (r: Doc) => void }) {
  return (
    <TableContainer>
      <Table size="small">
        <TableHead>
          <TableRow>
            <TableCell>Hostel</TableCell>
            <TableCell>Room</TableCell>
            <TableCell>Block</TableCell>
            <TableCell>Gender</TableCell>
            <TableCell>Capacity</TableCell>
            <TableCell>Occupied</TableCell>
            <TableCell align="right">Actions</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {rooms.length === 0 ? (
            <TableRow>
              <TableCell colSpan={7}>
                <Typography color="text.secondary">No rooms yet.</Typography>
              </TableCell>
            </TableRow>
          ) : (
            rooms.map((r, i) => {
              const full = isFull(r);
              return (
                <TableRow key={text(r._id) || i} data-testid="room-row">
                  <TableCell sx={{ fontWeight: 700 }}>{shown(r.hostelName)}</TableCell>
                  <TableCell>{shown(r.roomNumber)}</TableCell>
                  <TableCell>{shown(r.block)}</TableCell>
                  <TableCell>{genderLabel(r.gender)}</TableCell>
                  <TableCell>{shown(r.capacity)}</TableCell>
                  <TableCell>
                    <Chip
                      size="small"
                      data-testid="occupancy-chip"
                      data-full={full}
                      label={`${count(r.occupied)}/${count(r.capacity)}`}
                      sx={{
                        fontWeight: 700,
                        bgcolor: full ? '#ffe0b2' : '#c8e6c9',
                        color: full ? '#8a4b00' : '#1b5e20',
                      }}
                    />
                  </TableCell>
                  <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                    <Button size="small" onClick={() => onEdit(r)}>
                      Edit
                    </Button>
                    <Button size="small" color="error" onClick={() => onDelete(r)}>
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

function ResidentsTable({
  allocations,
  onCheckOut,
  onDelete,
}: {
  allocations: Doc[];
  onCheckOut: (a: Doc) => void;
  onDelete: (a: Doc) => void;
}) {
  return (
    <TableContainer>
      <Table size="small">
        <TableHead>
          <TableRow>
            <TableCell>Student</TableCell>
            <TableCell>Room</TableCell>
            <TableCell>Check-in</TableCell>
            <TableCell>Check-out</TableCell>
            <TableCell>Status</TableCell>
            <TableCell align="right">Actions</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {allocations.length === 0 ? (
            <TableRow>
              <TableCell colSpan={6}>
                <Typography color="text.secondary">No residents yet.</Typography>
              </TableCell>
            </TableRow>
          ) : (
            allocations.map((a, i) => (
              <TableRow key={text(a._id) || i} data-testid="resident-row">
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
                <TableCell>{roomLabel(a)}</TableCell>
                <TableCell>{dateShown(a.checkInDate)}</TableCell>
                <TableCell>{dateShown(a.checkOutDate)}</TableCell>
                <TableCell>
                  <Chip size="small" label={statusChipLabel(a.status)} color={statusColour(a.status)} />
                </TableCell>
                <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                  {a.status === 'active' && (
                    <Button size="small" onClick={() => onCheckOut(a)}>
                      Check out
                    </Button>
                  )}
                  <Button size="small" color="error" onClick={() => onDelete(a)}>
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
