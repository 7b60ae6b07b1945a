'use client';

import Typography from '@mui/material/Typography';
import { DASH, recordStudentName, text, type Doc } from '@/lib/records/common';

/** The "Student" cell of the record tables: the name, with the student number beneath it. */
export function StudentCell({ row }: { row: Doc }) {
  return (
    <>
      <Typography variant="body2" sx={{ fontWeight: 600 }}>
        {recordStudentName(row) || DASH}
      </Typography>
      <Typography variant="caption" sx={{ color: 'text.secondary' }}>
        {text(row.studentNumber) || DASH}
      </Typography>
    </>
  );
}

/** The same for a record that keeps the student's whole name (`studentName`): the number only when there is one. */
export function StudentNameCell({ row }: { row: Doc }) {
  return (
    <>
      <Typography variant="body2" sx={{ fontWeight: 700 }}>
        {text(row.studentName).trim() || DASH}
      </Typography>
      {text(row.studentNumber) && (
        <Typography variant="caption" color="text.secondary">
          {text(row.studentNumber)}
        </Typography>
      )}
    </>
  );
}
