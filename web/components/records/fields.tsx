'use client';

// The dialog fields the record pages build their editors from. Each field is
// named after its form key (name attribute), so a test or a script can find it.
import type { ReactNode } from 'react';
import MenuItem from '@mui/material/MenuItem';
import TextField from '@mui/material/TextField';
import { studentLabel, text, type Doc } from '@/lib/records/common';

type Options = readonly (readonly [string, string])[];

interface FieldProps {
  name: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  required?: boolean;
  disabled?: boolean;
  helperText?: ReactNode;
}

export function TextInput({ multiline, rows, ...p }: FieldProps & { multiline?: boolean; rows?: number }) {
  return (
    <TextField
      fullWidth
      name={p.name}
      label={p.label}
      value={p.value}
      required={p.required}
      disabled={p.disabled}
      helperText={p.helperText}
      multiline={multiline}
      minRows={rows}
      onChange={(e) => p.onChange(e.target.value)}
    />
  );
}

/** A date ("date"), a date and time ("datetime-local") or a number ("number") field. */
export function TypedInput({ type, ...p }: FieldProps & { type: 'date' | 'datetime-local' | 'number' }) {
  return (
    <TextField
      fullWidth
      type={type}
      name={p.name}
      label={p.label}
      value={p.value}
      required={p.required}
      disabled={p.disabled}
      helperText={p.helperText}
      onChange={(e) => p.onChange(e.target.value)}
      slotProps={{ inputLabel: { shrink: true } }}
    />
  );
}

/** A select of fixed options; `data-select` on the shown value opens it from a script. */
export function SelectInput({ options, ...p }: FieldProps & { options: Options }) {
  return (
    <TextField
      select
      fullWidth
      name={p.name}
      label={p.label}
      value={p.value}
      required={p.required}
      disabled={p.disabled}
      helperText={p.helperText}
      onChange={(e) => p.onChange(e.target.value)}
      slotProps={{ select: { SelectDisplayProps: { 'data-select': p.name } as object } }}
    >
      {options.map(([value, label]) => (
        <MenuItem key={value} value={value}>
          {label}
        </MenuItem>
      ))}
    </TextField>
  );
}

interface StudentSelectProps {
  /** The form key the select is named after; "studentId" by default. */
  name?: string;
  value: string;
  onChange: (studentId: string) => void;
  students: readonly Doc[];
  required?: boolean;
  /** A first entry meaning no student ("None"). */
  noneLabel?: string;
  /** A single disabled entry when the level has no active students. */
  emptyLabel?: string;
  /** How to show a chosen student the list does not hold (another level, no longer active). */
  currentLabel?: string;
}

/** The "Student" select: the active students of the level, valued by `_id`. */
export function StudentSelect({ name = 'studentId', value, onChange, students, required, noneLabel, emptyLabel, currentLabel }: StudentSelectProps) {
  const known = value === '' || students.some((s) => text(s._id) === value);
  return (
    <TextField
      select
      fullWidth
      name={name}
      label="Student"
      value={value}
      required={required}
      onChange={(e) => onChange(e.target.value)}
      slotProps={{ select: { SelectDisplayProps: { 'data-select': name } as object } }}
    >
      {noneLabel !== undefined && <MenuItem value="">{noneLabel}</MenuItem>}
      {students.map((s) => (
        <MenuItem key={text(s._id)} value={text(s._id)}>
          {studentLabel(s)}
        </MenuItem>
      ))}
      {!known && <MenuItem value={value}>{currentLabel || value}</MenuItem>}
      {students.length === 0 && emptyLabel !== undefined && (
        <MenuItem value="__none" disabled>
          {emptyLabel}
        </MenuItem>
      )}
    </TextField>
  );
}
