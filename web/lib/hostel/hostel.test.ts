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
import { searchRows } from '@/lib/records/common';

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
