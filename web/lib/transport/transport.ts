// The transport page's pure logic: the route and assignment dialogs' inputs, the searches
// and what the tables show of a route or an allocation.
import { numberEntry, putOptional } from '@/lib/records/values';
import { text, type Doc } from '@/lib/records/common';

export interface RouteForm {
  name: string;
  driverName: string;
  vehicleNumber: string;
  capacity: string;
  fee: string;
  departureTime: string;
  stopsText: string;
  notes: string;
}

export const EMPTY_ROUTE_FORM: RouteForm = {
  name: '',
  driverName: '',
  vehicleNumber: '',
  capacity: '',
  fee: '',
  departureTime: '',
  stopsText: '',
  notes: '',
};

/** The route's stop names; a stored value that is no list has none. */
export function stopsOf(route: Doc): string[] {
  return Array.isArray(route.stops) ? route.stops.filter((s): s is string => typeof s === 'string') : [];
}

/** The stops text split at every comma, each name trimmed, empty names dropped. */
export function splitStops(stopsText: string): string[] {
  return stopsText
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

const numberText = (v: unknown): string => (typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

export function routeFormFrom(route: Doc): RouteForm {
  return {
    name: text(route.name),
    driverName: text(route.driverName),
    vehicleNumber: text(route.vehicleNumber),
    capacity: numberText(route.capacity),
    fee: numberText(route.fee),
    departureTime: text(route.departureTime),
    stopsText: stopsOf(route).join(', '),
    notes: text(route.notes),
  };
}

/** Why the route cannot be saved as typed, or null. */
export function routeFormProblem(form: RouteForm): string | null {
  if (numberEntry(form.capacity, { whole: true }) === undefined) return 'Capacity must be a whole number of seats';
  if (numberEntry(form.fee) === undefined) return 'Fee must be a number';
  return null;
}

export function canSaveRoute(form: RouteForm): boolean {
  return form.name.trim() !== '' && routeFormProblem(form) === null;
}

/** The dialog's input; the stops are always sent, the other empty values left out (null on an edit). */
export function routeInput(form: RouteForm, editing: boolean): Doc {
  const input: Doc = { name: form.name.trim() };
  putOptional(input, 'driverName', form.driverName.trim(), editing);
  putOptional(input, 'vehicleNumber', form.vehicleNumber.trim(), editing);
  putOptional(input, 'capacity', numberEntry(form.capacity, { whole: true }), editing);
  putOptional(input, 'fee', numberEntry(form.fee), editing);
  input.stops = splitStops(form.stopsText);
  putOptional(input, 'departureTime', form.departureTime.trim(), editing);
  putOptional(input, 'notes', form.notes.trim(), editing);
  return input;
}

/** An allocation's status as shown: a missing or non-text status is "active". */
export function allocationStatus(allocation: Doc): string {
  return typeof allocation.status === 'string' ? allocation.status : 'active';
}

export const isActiveAllocation = (allocation: Doc): boolean => allocationStatus(allocation) === 'active';

/** What the search looks in: a route's name, driver and vehicle; an allocation's student, route and stop. */
export const routeSearchFields = (r: Doc) => [r.name, r.driverName, r.vehicleNumber];
export const allocationSearchFields = (a: Doc) => [a.studentName, a.studentNumber, a.routeName, a.pickupStop];

export interface AssignForm {
  routeId: string;
  studentId: string;
  pickupStop: string;
  notes: string;
}

export const EMPTY_ASSIGN_FORM: AssignForm = { routeId: '', studentId: '', pickupStop: '', notes: '' };

export const canAssign = (form: AssignForm): boolean => form.routeId !== '' && form.studentId !== '';

export function assignInput(form: AssignForm): Doc {
  const input: Doc = { routeId: form.routeId, studentId: form.studentId };
  putOptional(input, 'pickupStop', form.pickupStop.trim(), false);
  putOptional(input, 'notes', form.notes.trim(), false);
  return input;
}
