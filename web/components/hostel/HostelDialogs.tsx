'use client';

import { useState } from 'react';
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import { DialogFailure, useDialogSave } from '@/components/common/DialogSave';
import { hostelCreateAllocation, hostelCreateRoom, hostelUpdateRoom } from '@/lib/api';
import {
  allocationInput,
  canAllocate,
  canSaveRoom,
  emptyAllocationForm,
  EMPTY_ROOM_FORM,
  GENDERS,
  roomFormFrom,
  roomFormProblem,
  roomInput,
  roomOptionLabel,
  roomsWithFreeBeds,
  type AllocationForm,
  type RoomForm,
} from '@/lib/hostel/hostel';
import { localDate } from '@/lib/page-utils';
import { studentLabel, text, type Doc } from '@/lib/records/common';

interface RoomDialogProps {
  room: Doc | null;
  onClose: () => void;
  onSaved: () => void;
}

// Adds a room, or edits one; the beds taken are the native side's to count.
export function RoomDialog({ room, onClose, onSaved }: RoomDialogProps) {
  const [form, setForm] = useState<RoomForm>(() => (room ? roomFormFrom(room) : { ...EMPTY_ROOM_FORM }));
  const { saving, failure, save } = useDialogSave(onSaved);
  const problem = roomFormProblem(form);
  const field = (key: keyof RoomForm) => ({
    name: key,
    value: form[key],
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  const submit = () => {
    const input = roomInput(form, room !== null);
    void save(() => (room ? hostelUpdateRoom(text(room._id), input) : hostelCreateRoom(input)));
  };

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="room-dialog">
      <DialogTitle>{room ? 'Edit room' : 'Add room'}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <DialogFailure failure={failure} />
          <TextField label="Hostel name" required {...field('hostelName')} />
          <TextField label="Room number" required {...field('roomNumber')} />
          <TextField
            label="Capacity"
            type="number"
            {...field('capacity')}
            error={problem !== null}
            helperText={problem ?? 'Beds in the room; empty or 0 saves 1'}
          />
          <TextField select label="Gender" {...field('gender')}>
            {GENDERS.map(([value, label]) => (
              <MenuItem key={value} value={value}>
                {label}
              </MenuItem>
            ))}
          </TextField>
          <TextField label="Block" {...field('block')} />
          <TextField label="Notes" multiline minRows={2} {...field('notes')} />
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" onClick={submit} disabled={saving || !canSaveRoom(form)}>
          {saving ? 'Saving…' : 'Save'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

interface AllocationDialogProps {
  rooms: Doc[];
  students: Doc[];
  onClose: () => void;
  onSaved: () => void;
}

// Allocates an active student to a room that has a free bed.
export function AllocationDialog({ rooms, students, onClose, onSaved }: AllocationDialogProps) {
  const [form, setForm] = useState<AllocationForm>(() => emptyAllocationForm(localDate()));
  const { saving, failure, save } = useDialogSave(onSaved);
  const set = (key: keyof AllocationForm) => (e: { target: { value: string } }) =>
    setForm((f) => ({ ...f, [key]: e.target.value }));

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="allocation-dialog">
      <DialogTitle>Allocate student</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <DialogFailure failure={failure} />
          <TextField select required label="Room" name="roomId" value={form.roomId} onChange={set('roomId')}>
            {roomsWithFreeBeds(rooms).map((r) => (
              <MenuItem key={text(r._id)} value={text(r._id)}>
                {roomOptionLabel(r)}
              </MenuItem>
            ))}
          </TextField>
          <TextField select required label="Student" name="studentId" value={form.studentId} onChange={set('studentId')}>
            {students.map((s) => (
              <MenuItem key={text(s._id)} value={text(s._id)}>
                {studentLabel(s)}
              </MenuItem>
            ))}
          </TextField>
          <TextField
            label="Check-in date"
            type="date"
            name="checkInDate"
            value={form.checkInDate}
            onChange={set('checkInDate')}
            slotProps={{ inputLabel: { shrink: true } }}
          />
          <TextField label="Notes" multiline minRows={2} name="notes" value={form.notes} onChange={set('notes')} />
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button
          variant="contained"
          onClick={() => void save(() => hostelCreateAllocation(allocationInput(form)))}
          disabled={saving || !canAllocate(form)}
        >
          {saving ? 'Saving…' : 'Allocate'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
