'use client';

import { useMemo, useState, type ReactNode } from 'react';
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Stack from '@mui/material/Stack';
import { useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { errorText } from '@/lib/bridge';
import { resolveSchoolTerm } from '@/lib/school/payment-rules';

type Answer = { success: boolean; error?: string };

interface Props {
  title: string;
  canSave: boolean;
  /** Sends the form; null when it holds nothing sendable. */
  save: () => Promise<Answer> | null;
  onClose: () => void;
  onSaved: () => void;
  testId: string;
  children: ReactNode;
}

// A dialog of the fees page: a refused save shows its error above the fields and
// keeps the dialog and what was typed; a successful one closes it.
export default function FeeDialog({ title, canSave, save, onClose, onSaved, testId, children }: Props) {
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const submit = async () => {
    const call = save();
    if (!call) return;
    setSaving(true);
    setFailure(null);
    try {
      const answer = await call;
      if (answer.success) onSaved();
      else setFailure(answer.error || 'Failed to save');
    } catch (reason) {
      setFailure(errorText(reason));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid={testId}>
      <DialogTitle>{title}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          {failure && (
            <Alert severity="error" data-testid="dialog-alert">
              {failure}
            </Alert>
          )}
          {children}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" onClick={() => void submit()} disabled={saving || !canSave} data-testid={`${testId}-save`}>
          {saving ? 'Saving…' : 'Save'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

/** The label of the school's current term, which new fee records default to. */
export function useTermLabel(): string {
  const { settings } = useSchoolLevel();
  return useMemo(() => resolveSchoolTerm(settings), [settings]).label;
}
