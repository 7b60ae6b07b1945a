import Alert from '@mui/material/Alert';
import type { SxProps, Theme } from '@mui/material/styles';

// The line that says a list shows only its newest part, and how to narrow it; nothing when
// the list is whole.
export default function ListCutNote({ text, sx = { mb: 2 }, testId = 'list-cut' }: { text: string | null; sx?: SxProps<Theme>; testId?: string }) {
  if (!text) return null;
  return (
    <Alert severity="info" sx={sx} data-testid={testId}>
      {text}
    </Alert>
  );
}
