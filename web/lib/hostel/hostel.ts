// The hostel page's pure logic: the room and allocation dialogs' inputs, the rooms that
// can take a student, the searches and what the tables show.
import { numberEntry, putOptional } from '@/lib/records/values';
import { num, text, type Doc } from '@/lib/records/common';

export const GENDERS = [
  ['male', 'Male'],
  ['female', 'Female'],
  ['mixed', 'Mixed'],
] as const;

export type ChipColour = 'success' | 'default' | 'info';

/** The allocation statuses with their filter labels and chip colours. */
export const STATUSES: readonly { value: string; label: string; colour: ChipColour }[] = [
  { value: 'active', label: 'Active', colour: 'success' },
  { value: 'checked_out', label: 'Checked out', colour: 'default' },
  { value: 'reserved', label: 'Reserved', colour: 'info' },
];

export const statusColour = (status: unknown): ChipColour =>
  STATUSES.find((s) => s.value === status)?.colour ?? 'default';

/** The raw status with its first underscore as a blank. */
export const statusChipLabel = (status: unknown): string => text(status).replace('_', ' ');

export interface RoomForm {
  hostelName: string;
  roomNumber: string;
  capacity: string;
  gender: string;
  block: string;
  notes: string;
}

export const EMPTY_ROOM_FORM: RoomForm = { hostelName: '', roomNumber: '', capacity: '4', gender: 'mixed', block: '', notes: '' };

export function roomFormFrom(room: Doc): RoomForm {
  const gender = text(room.gender);
  return {
    hostelName: text(room.hostelName),
    roomNumber: text(room.roomNumber),
    capacity: typeof room.capacity === 'number' && Number.isFinite(room.capacity) ? String(room.capacity) : '',
    gender: GENDERS.some(([g]) => g === gender) ? gender : 'mixed',
    block: text(room.block),
    notes: text(room.notes),
  };
}

/** The beds to send: an empty or zero entry is 1; undefined when the entry is no whole number of beds. */
export function bedsEntry(raw: string): number | undefined {
  const n = numberEntry(raw, { whole: true });
  if (n === undefined || (n !== null && n < 0)) return undefined;
  return n === null || n === 0 ? 1 : n;
}

export function roomFormProblem(form: RoomForm): string | null {
  return bedsEntry(form.capacity) === undefined ? 'Capacity must be a whole number of beds' : null;
}

export const canSaveRoom = (form: RoomForm): boolean =>
  form.hostelName.trim() !== '' && form.roomNumber.trim() !== '' && roomFormProblem(form) === null;

/** The dialog's input; an empty block or note is left out (null on an edit). */
export function roomInput(form: RoomForm, editing: boolean): Doc {
  const input: Doc = {
    hostelName: form.hostelName.trim(),
    roomNumber: form.roomNumber.trim(),
    capacity: bedsEntry(form.capacity) ?? 1,
    gender: form.gender,
  };
  putOptional(input, 'block', form.block.trim(), editing);
  putOptional(input, 'notes', form.notes.trim(), editing);
  return input;
}

/** The distinct, non-empty trimmed hostel names of the rooms, sorted. */
export function hostelNames(rooms: readonly Doc[]): string[] {
  const names = new Set(rooms.map((r) => text(r.hostelName).trim()).filter((n) => n !== ''));
  return [...names].sort();
}

export const freeBeds = (room: Doc): number => num(room.capacity) - num(room.occupied);
export const isFull = (room: Doc): boolean => num(room.occupied) >= num(room.capacity);
export const roomsWithFreeBeds = (rooms: readonly Doc[]): Doc[] => rooms.filter((r) => !isFull(r));

/** Hostel name, a middle dot, room number. */
export const roomLabel = (record: Doc): string => `${text(record.hostelName)} \u00b7 ${text(record.roomNumber)}`;
export const roomOptionLabel = (room: Doc): string => `${roomLabel(room)} (${freeBeds(room)} beds free)`;

export function genderLabel(gender: unknown): string {
  const g = text(gender) || 'mixed';
  return g.charAt(0).toUpperCase() + g.slice(1);
}

/** A stored date by its first ten characters, "—" for none. */
export const dateShown = (v: unknown): string => text(v).slice(0, 10) || '\u2014';

/** What the search looks in: a room's hostel, number and block; a resident's name, number and room. */
export const roomSearchFields = (r: Doc) => [r.hostelName, r.roomNumber, r.block];
export const residentSearchFields = (a: Doc) => [a.studentName, a.studentNumber, a.hostelName, a.roomNumber];

export interface AllocationForm {
  roomId: string;
  studentId: string;
  checkInDate: string;
  notes: string;
}

export const emptyAllocationForm = (today: string): AllocationForm => ({ roomId: '', studentId: '', checkInDate: today, notes: '' });

export const canAllocate = (form: AllocationForm): boolean => form.roomId !== '' && form.studentId !== '';

export function allocationInput(form: AllocationForm): Doc {
  const input: Doc = { roomId: form.roomId, studentId: form.studentId, checkInDate: form.checkInDate };
  putOptional(input, 'notes', form.notes.trim(), false);
  return input;
}
