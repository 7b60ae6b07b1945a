import { describe, expect, it } from 'vitest';

import { searchRows } from '@/lib/records/common';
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
