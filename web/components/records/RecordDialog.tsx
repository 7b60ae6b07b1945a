'use client';

import { useState } from 'react';
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Stack from '@mui/material/Stack';
import { errorText } from '@/lib/bridge';
import { text } from '@/lib/records/common';
import type { EducationLevel } from '@/lib/school/levels';
import type { DialogState, EditorContext, RecordCommands } from './types';
import type { RecordActions, RecordList } from './useRecordList';

interface Props {
  state: DialogState;
  commands: RecordCommands;
  ctx: EditorContext;
  onForm: (form: unknown) => void;
  onClose: () => void;
  onSaved: () => void;
}

/**
 * The open list's dialog, if one is open: an editor's, or the page's own component; it sees the
 * students, the lookups, the record being edited and the level, and a save closes it and reloads.
 */
export default function RecordDialog({ list, actions, level }: { list: RecordList; actions: RecordActions; level: EducationLevel | null }) {
  const { dialog, setDialog } = actions;
  if (!dialog) return null;
  return (
    <OpenDialog
      state={dialog}
      commands={list.view.commands}
      ctx={{ students: list.students, lookups: list.lookups, editing: dialog.editing, level }}
      onForm={(form) => setDialog((d) => (d ? { ...d, form } : d))}
      onClose={() => setDialog(() => null)}
      onSaved={() => {
        setDialog(() => null);
        void list.load();
      }}
    />
  );
}

function OpenDialog({ state, commands, ctx, onForm, onClose, onSaved }: Props) {
  if ('preset' in state) return <>{state.editor.dialog({ ctx, preset: state.preset, onClose, onSaved })}</>;
  return <EditorDialog state={state} commands={commands} ctx={ctx} onForm={onForm} onClose={onClose} onSaved={onSaved} />;
}

// An editor's dialog: its fields, the save (create, update or the editor's own command), and a
// failed save's error in the dialog with what was typed kept.
function EditorDialog({ state, commands, ctx, onForm, onClose, onSaved }: Props & { state: Exclude<DialogState, { preset: unknown }> }) {
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const { editor, form, editing } = state;
  const id = editing ? text(editing._id) : '';
  const labels = editor.saveLabels ?? { create: 'Create record', update: 'Save changes' };
  const locked = saving && !editor.closableWhileSaving;
  const set = (patch: Partial<unknown>) => onForm({ ...(form as object), ...(patch as object) });

  const save = async () => {
    if (!editor.canSave(form)) return;
    setSaving(true);
    setFailure(null);
    try {
      const sent = { ...ctx, initial: state.initial };
      const answer = editor.save
        ? await editor.save(form, sent)
        : id && commands.update
          ? await commands.update(id, editor.payload(form, sent))
          : commands.create
            ? await commands.create(editor.payload(form, sent))
            : null;
      if (answer?.success) onSaved();
      else setFailure(answer?.error || 'The record could not be saved');
    } catch (reason) {
      setFailure(errorText(reason));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open fullWidth maxWidth="md" onClose={() => !locked && onClose()} data-testid="record-dialog">
      <DialogTitle>{state.title}</DialogTitle>
      <DialogContent dividers>
        {failure && (
          <Alert severity="error" sx={{ mb: 2 }} data-testid="dialog-alert" onClose={() => setFailure(null)}>
            {failure}
          </Alert>
        )}
        <Stack spacing={2} sx={{ pt: 1 }}>
          {editor.fields(form, set, ctx)}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose} disabled={locked}>
          Cancel
        </Button>
        <Button variant="contained" onClick={() => void save()} disabled={saving || !editor.canSave(form)}>
          {saving ? (labels.saving ?? 'Saving\u2026') : id ? labels.update : labels.create}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
