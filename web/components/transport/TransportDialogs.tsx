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
import { transportCreateAllocation, transportCreateRoute, transportUpdateRoute } from '@/lib/api';
import {
  assignInput,
  canAssign,
  canSaveRoute,
  EMPTY_ASSIGN_FORM,
  EMPTY_ROUTE_FORM,
  routeFormFrom,
  routeFormProblem,
  routeInput,
  stopsOf,
  type AssignForm,
  type RouteForm,
} from '@/lib/transport/transport';
import { studentLabel, text, type Doc } from '@/lib/records/common';

interface RouteDialogProps {
  route: Doc | null;
  onClose: () => void;
  onSaved: () => void;
}

// Adds a route, or edits one.
export function RouteDialog({ route, onClose, onSaved }: RouteDialogProps) {
  const [form, setForm] = useState<RouteForm>(() => (route ? routeFormFrom(route) : { ...EMPTY_ROUTE_FORM }));
  const { saving, failure, save } = useDialogSave(onSaved);
  const problem = routeFormProblem(form);
  const field = (key: keyof RouteForm) => ({
    name: key,
    value: form[key],
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });
  const submit = () => {
    const input = routeInput(form, route !== null);
    void save(() => (route ? transportUpdateRoute(text(route._id), input) : transportCreateRoute(input)));
  };

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="route-dialog">
      <DialogTitle>{route ? 'Edit route' : 'Add route'}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <DialogFailure failure={failure} />
          <TextField label="Route name" required {...field('name')} />
          <TextField label="Driver" {...field('driverName')} />
          <TextField label="Vehicle number" {...field('vehicleNumber')} />
          <Stack direction="row" spacing={2}>
            <TextField
              label="Capacity"
              type="number"
              fullWidth
              {...field('capacity')}
              error={problem?.startsWith('Capacity') ?? false}
              helperText={problem?.startsWith('Capacity') ? problem : ' '}
            />
            <TextField
              label="Fee"
              type="number"
              fullWidth
              {...field('fee')}
              error={problem?.startsWith('Fee') ?? false}
              helperText={problem?.startsWith('Fee') ? problem : ' '}
            />
          </Stack>
          <TextField label="Departure time" placeholder="07:30" {...field('departureTime')} />
          <TextField label="Stops (comma-separated)" {...field('stopsText')} />
          <TextField label="Notes" multiline minRows={2} {...field('notes')} />
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" onClick={submit} disabled={saving || !canSaveRoute(form)}>
          {saving ? 'Saving…' : 'Save'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

interface AssignDialogProps {
  routes: Doc[];
  students: Doc[];
  onClose: () => void;
  onSaved: () => void;
}

// Assigns an active student to a route, with the stop where they are picked up.
export function AssignDialog({ routes, students, onClose, onSaved }: AssignDialogProps) {
  const [form, setForm] = useState<AssignForm>({ ...EMPTY_ASSIGN_FORM });
  const { saving, failure, save } = useDialogSave(onSaved);
  const stops = stopsOf(routes.find((r) => text(r._id) === form.routeId) ?? {});
  const set = (key: keyof AssignForm) => (e: { target: { value: string } }) =>
    setForm((f) => ({ ...f, [key]: e.target.value, ...(key === 'routeId' ? { pickupStop: '' } : {}) }));

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="assign-dialog">
      <DialogTitle>Assign student to route</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <DialogFailure failure={failure} />
          <TextField select required label="Route" name="routeId" value={form.routeId} onChange={set('routeId')}>
            {routes.map((r) => (
              <MenuItem key={text(r._id)} value={text(r._id)}>
                {text(r.name)}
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
          {stops.length > 0 ? (
            <TextField select label="Pickup stop" name="pickupStop" value={form.pickupStop} onChange={set('pickupStop')}>
              {stops.map((stop) => (
                <MenuItem key={stop} value={stop}>
                  {stop}
                </MenuItem>
              ))}
            </TextField>
          ) : (
            <TextField label="Pickup stop" name="pickupStop" value={form.pickupStop} onChange={set('pickupStop')} />
          )}
          <TextField label="Notes" multiline minRows={2} name="notes" value={form.notes} onChange={set('notes')} />
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button
          variant="contained"
          onClick={() => void save(() => transportCreateAllocation(assignInput(form)))}
          disabled={saving || !canAssign(form)}
        >
          {saving ? 'Saving…' : 'Assign'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
