'use client';

import { useState } from 'react';
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import DialogActions from '@mui/material/DialogActions';
import { errorText } from '@/lib/bridge';

type Answer = { success: boolean; error?: string };

/**
 * A dialog's save: a refused answer or a rejected call shows in the dialog, which keeps
 * its input; the saving state always ends. A successful answer calls `onSaved`.
 */
export function useDialogSave(onSaved: () => void) {
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const save = async (call: () => Promise<Answer>) => {
    setSaving(true);
    setFailure(null);
    try {
      const answer = await call();
      if (answer.success) onSaved();
      else setFailure(answer.error || 'Failed to save');
    } catch (reason) {
      setFailure(errorText(reason));
    } finally {
      setSaving(false);
    }
  };
  return { saving, failure, save };
}

/** The dialog's alert: the last failed save. */
export function DialogFailure({ failure }: { failure: string | null }) {
  if (!failure) return null;
  return (
    <Alert severity="error" data-testid="dialog-alert">
      {failure}
    </Alert>
  );
}

/** The dialog's Cancel and Save buttons; Save says "Saving…" while it runs and is off while it may not. */
export function DialogSaveActions({ saving, canSave, onCancel, onSave }: { saving: boolean; canSave: boolean; onCancel: () => void; onSave: () => void }) {
  return (
    <DialogActions>
      <Button onClick={onCancel}>Cancel</Button>
      <Button variant="contained" onClick={onSave} disabled={saving || !canSave}>
        {saving ? 'Saving…' : 'Save'}
      </Button>
    </DialogActions>
  );
}
