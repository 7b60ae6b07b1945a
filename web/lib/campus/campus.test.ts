import { describe, expect, it } from 'vitest';

import {
  allocationInput,
  bedsEntry,
  canSaveRoom,
  dateShown,
  EMPTY_ROOM_FORM,
  genderLabel,
  hostelNames,
  roomFormFrom,
  roomInput,
  roomOptionLabel,
  roomsWithFreeBeds,
  statusChipLabel,
  statusColour,
  residentSearchFields,
} from './hostel';
import { numberEntry, shown } from './records';
import { searchRows, studentLabel } from '@/lib/records/common';
import {
  allocationStatus,
  assignInput,
  canSaveRoute,
  EMPTY_ROUTE_FORM,
  routeFormFrom,
  routeFormProblem,
  routeInput,
  splitStops,
  stopsOf,
  allocationSearchFields,
} from './transport';

describe('the shared record helpers', () => {
  it.each([
    ['', null],
    ['  ', null],
    ['12', 12],
    [' 2.5 ', 2.5],
    ['abc', undefined],
    ['1e400', undefined],
    ['Infinity', undefined],
  ])('reads the number entry %j as %j', (raw, value) => {
    expect(numberEntry(raw)).toBe(value);
  });

  it('refuses a fraction where a whole number is needed', () => {
    expect(numberEntry('2.5', { whole: true })).toBeUndefined();
    expect(numberEntry('30', { whole: true })).toBe(30);
  });

  it('label students and empty cells', () => {
    expect(studentLabel({ firstName: 'Tendai', lastName: 'Moyo', studentNumber: 'ST241234A' })).toBe('Tendai Moyo (ST241234A)');
    expect(studentLabel({ firstName: 'Rudo' })).toBe('Rudo');
    expect([shown(''), shown(undefined), shown(' x '), shown(0)]).toEqual(['—', '—', 'x', '0']);
  });
});

describe('the transport page', () => {
  it('sends the non-empty stop names, trimmed, in their order', () => {
    expect(splitStops(' Market ,, Clinic,  ,Depot ')).toEqual(['Market', 'Clinic', 'Depot']);
    expect(splitStops('')).toEqual([]);
  });

  it('builds a new route without its empty fields but always with the stops', () => {
    const form = { ...EMPTY_ROUTE_FORM, name: '  North loop ', capacity: '30', fee: '12.5', departureTime: ' 07:30 ' };
    expect(routeInput(form, false)).toEqual({ name: 'North loop', capacity: 30, fee: 12.5, stops: [], departureTime: '07:30' });
    expect(routeInput({ ...EMPTY_ROUTE_FORM, name: 'N', stopsText: 'A, B' }, false)).toEqual({ name: 'N', stops: ['A', 'B'] });
  });

  it('clears an emptied field on an edit with null', () => {
    const route = { _id: 'r1', name: 'North', driverName: 'Ann', capacity: 30, fee: 5, stops: ['A', 'B'], notes: 'x' };
    const form = { ...routeFormFrom(route), driverName: ' ', capacity: '', notes: '' };
    expect(form.stopsText).toBe('A, B');
    expect(routeInput(form, true)).toEqual({
      name: 'North',
      driverName: null,
      vehicleNumber: null,
      capacity: null,
      fee: 5,
      stops: ['A', 'B'],
      departureTime: null,
      notes: null,
    });
  });

  it('saves only a named route with usable numbers', () => {
    expect(canSaveRoute({ ...EMPTY_ROUTE_FORM, name: '  ' })).toBe(false);
    expect(canSaveRoute({ ...EMPTY_ROUTE_FORM, name: 'N' })).toBe(true);
    expect(routeFormProblem({ ...EMPTY_ROUTE_FORM, name: 'N', capacity: '2.5' })).toBe('Capacity must be a whole number of seats');
    expect(routeFormProblem({ ...EMPTY_ROUTE_FORM, name: 'N', fee: 'ten' })).toBe('Fee must be a number');
    expect(canSaveRoute({ ...EMPTY_ROUTE_FORM, name: 'N', fee: 'ten' })).toBe(false);
  });

  it('reads stops and statuses as the native side keeps them', () => {
    expect(stopsOf({ stops: 'A, B' })).toEqual([]);
    expect(stopsOf({ stops: ['A', 3, 'B'] })).toEqual(['A', 'B']);
    expect([allocationStatus({}), allocationStatus({ status: 5 }), allocationStatus({ status: 'inactive' })]).toEqual([
      'active',
      'active',
      'inactive',
    ]);
  });

  it('assigns with the pickup stop and notes trimmed, empty ones left out', () => {
    expect(assignInput({ routeId: 'r1', studentId: 's1', pickupStop: ' Market ', notes: '  ' })).toEqual({
      routeId: 'r1',
      studentId: 's1',
      pickupStop: 'Market',
    });
  });

  it('searches allocations by student, number, route and stop', () => {
    const list = [{ studentName: 'Tendai' }, { studentNumber: 'ST24' }, { routeName: 'North' }, { pickupStop: 'Market' }];
    expect(searchRows(list, 'st24', allocationSearchFields)).toEqual([list[1]]);
    expect(searchRows(list, 'MARK', allocationSearchFields)).toEqual([list[3]]);
  });
});

describe('the hostel page', () => {
  it.each([
    ['', 1],
    ['0', 1],
    ['3', 3],
    ['2.5', undefined],
    ['-2', undefined],
    ['x', undefined],
  ])('reads the capacity entry %j as %j beds', (raw, beds) => {
    expect(bedsEntry(raw)).toBe(beds);
  });

  it('builds a room with trimmed names and leaves out an empty block', () => {
    const form = { ...EMPTY_ROOM_FORM, hostelName: ' North ', roomNumber: ' 12 ', capacity: '0', block: '  ', notes: ' quiet ' };
    expect(roomInput(form, false)).toEqual({ hostelName: 'North', roomNumber: '12', capacity: 1, gender: 'mixed', notes: 'quiet' });
    expect(roomInput(form, true).block).toBeNull();
    expect(canSaveRoom({ ...EMPTY_ROOM_FORM, hostelName: 'N' })).toBe(false);
    expect(canSaveRoom({ ...EMPTY_ROOM_FORM, hostelName: 'N', roomNumber: '1', capacity: '2.5' })).toBe(false);
    expect(roomFormFrom({ hostelName: 'N', roomNumber: '1', capacity: 2, gender: 'Boys' })).toMatchObject({ capacity: '2', gender: 'mixed' });
  });

  it('offers only rooms with a free bed, and the distinct hostel names', () => {
    const rooms = [
      { _id: 'a', hostelName: ' North ', roomNumber: '1', capacity: 2, occupied: 2 },
      { _id: 'b', hostelName: 'North', roomNumber: '2', capacity: 3, occupied: 1 },
      { _id: 'c', hostelName: 'Annex', roomNumber: '1', capacity: 1 },
      { _id: 'd', hostelName: '  ', roomNumber: '9', capacity: 'x', occupied: 0 },
    ];
    expect(roomsWithFreeBeds(rooms).map((r) => r._id)).toEqual(['b', 'c']);
    expect(roomOptionLabel(rooms[1])).toBe('North \u00b7 2 (2 beds free)');
    expect(hostelNames(rooms)).toEqual(['Annex', 'North']);
  });

  it('shows statuses, genders and dates as the page names them', () => {
    expect(statusChipLabel('checked_out')).toBe('checked out');
    expect(statusColour('reserved')).toBe('info');
    expect(statusColour('odd')).toBe('default');
    expect([genderLabel(undefined), genderLabel('female')]).toEqual(['Mixed', 'Female']);
    expect([dateShown('2025-01-06T10:00:00.000Z'), dateShown(undefined)]).toEqual(['2025-01-06', '\u2014']);
  });

  it('allocates with the check-in date as entered and trimmed notes', () => {
    expect(allocationInput({ roomId: 'm1', studentId: 's1', checkInDate: '2025-01-06', notes: '' })).toEqual({
      roomId: 'm1',
      studentId: 's1',
      checkInDate: '2025-01-06',
    });
    const list = [{ studentName: 'Rudo', hostelName: 'North', roomNumber: '12' }];
    expect(searchRows(list, ' 12', residentSearchFields)).toEqual(list);
  });
});
