// The save of a tab's record form: what stops it is shown, then the create or the update;
// success says so and hands on, a refusal or a rejected call shows its text and keeps the form.
import { useState } from 'react';
import type { ActionResult, Doc } from '@/lib/api';
import type { ShowMessage } from '@/components/common/usePageMessage';
import { failureText } from '@/lib/finance/answers';
import { text } from '@/lib/records/common';

export async function saveRecord({
  built,
  editing,
  create,
  update,
  texts,
  show,
  setSaving,
  saved,
}: {
  built: { data: Doc } | { error: string };
  editing: string | null;
  create: (data: Doc) => Promise<ActionResult<Doc>>;
  update: (id: string, data: Doc) => Promise<ActionResult<Doc>>;
  texts: { created: string; updated: string; failed: string };
  show: ShowMessage;
  setSaving: (saving: boolean) => void;
  saved: () => Promise<void>;
}): Promise<void> {
  if ('error' in built) {
    show(built.error, 'error');
    return;
  }
  setSaving(true);
  try {
    const answer = editing ? await update(editing, built.data) : await create(built.data);
    if (answer.success) {
      show(editing ? texts.updated : texts.created, 'success');
      await saved();
    } else {
      show(failureText(answer, texts.failed), 'error');
    }
  } catch {
    show(texts.failed, 'error');
  } finally {
    setSaving(false);
  }
}

/**
 * A row's change whose outcome the tab's message tells: success says so and reloads the page's
 * figures, a refusal or a rejected call shows its text. What it hands the list never fails, so
 * the list reloads without showing the failure a second time.
 */
export function toldChange(
  call: (id: string) => Promise<ActionResult<unknown>>,
  texts: { done: string; failed: string },
  show: ShowMessage,
  reloadFigures: () => void,
): (id: string) => Promise<ActionResult<unknown>> {
  return async (id) => {
    try {
      const answer = await call(id);
      if (answer.success) {
        show(texts.done, 'success');
        reloadFigures();
      } else show(failureText(answer, texts.failed), 'error');
    } catch {
      show(texts.failed, 'error');
    }
    return { success: true };
  };
}

/** A record dialog's form: the edited record's, or a new one; its save's state; the record's id (null for a new one). */
export function useRecordForm<F>(editing: Doc | null, formOf: (row: Doc) => F, empty: () => F) {
  const [form, setForm] = useState<F>(() => (editing ? formOf(editing) : empty()));
  const [saving, setSaving] = useState(false);
  const set = (patch: Partial<F>) => setForm((f) => ({ ...f, ...patch }));
  return { form, set, saving, setSaving, editingId: editing ? text(editing._id) : null };
}
