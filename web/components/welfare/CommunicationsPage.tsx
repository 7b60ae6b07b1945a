'use client';

import Chip from '@mui/material/Chip';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import CampaignRoundedIcon from '@mui/icons-material/CampaignRounded';
import SendRoundedIcon from '@mui/icons-material/SendRounded';
import {
  communicationsCreate,
  communicationsDelete,
  communicationsGet,
  communicationsGetStats,
  communicationsUpdate,
  schoolGetClasses,
} from '@/lib/api';
import { DASH, text, type Doc } from '@/lib/records/common';
import {
  AUDIENCES,
  canSaveCommunication,
  COMMUNICATION_KINDS,
  COMMUNICATION_STATUS_COLOURS,
  COMMUNICATION_STATUSES,
  COMMUNICATION_TABS,
  communicationFormFrom,
  communicationPayload,
  communicationSearchFields,
  deliveryAction,
  newCommunicationForm,
  updatedText,
  type CommunicationForm,
} from '@/lib/welfare/communications';
import RecordPage, {
  type NewRecordButton,
  type RecordCommands,
  type RecordEditor,
  type RecordFilter,
} from '@/components/records/RecordPage';
import { SelectInput, TextInput, TypedInput } from '@/components/records/fields';

const COMMANDS: RecordCommands = {
  list: (filters) => communicationsGet(filters),
  stats: () => communicationsGetStats(),
  create: communicationsCreate,
  update: communicationsUpdate,
  remove: communicationsDelete,
};

const LOOKUPS = { classes: () => schoolGetClasses({}) };

const FILTERS: readonly RecordFilter[] = [
  { key: 'kind', label: 'Kind', options: COMMUNICATION_TABS.map((t) => [t.kind, t.label] as const), initial: 'announcement', asTabs: true },
];

const COUNTERS = [
  { label: 'Announcements', key: 'announcement' },
  { label: 'SMS', key: 'sms' },
  { label: 'Emails', key: 'email' },
  { label: 'Published / sent', key: 'published' },
];

const COLUMNS = [
  {
    label: 'Title',
    cell: (r: Doc) => (
      <>
        <Typography variant="body2" sx={{ fontWeight: 600 }}>
          {text(r.title) || DASH}
        </Typography>
        {text(r.body) && (
          <Typography variant="caption" sx={{ color: 'text.secondary' }}>
            {text(r.body)}
          </Typography>
        )}
      </>
    ),
  },
  { label: 'Audience', cell: (r: Doc) => text(r.audience) || DASH },
  {
    label: 'Status',
    cell: (r: Doc) => <Chip size="small" label={text(r.status) || DASH} color={COMMUNICATION_STATUS_COLOURS[text(r.status)] ?? 'default'} />,
  },
  { label: 'Updated', cell: (r: Doc) => updatedText(r) || DASH },
];

const QUICK_ACTIONS = [
  (r: Doc) => {
    const action = deliveryAction(r);
    return action && { label: action.label, icon: <SendRoundedIcon fontSize="small" color="primary" />, patch: { status: action.status } };
  },
];

// The header button of the open tab.
const newButtons = (filters: Readonly<Record<string, string>>): NewRecordButton<string>[] => {
  const tab = COMMUNICATION_TABS.find((t) => t.kind === filters.kind) ?? COMMUNICATION_TABS[0];
  return [{ label: tab.button, preset: tab.kind, dialogTitle: tab.button }];
};

const EDITOR: RecordEditor<CommunicationForm, string> = {
  newTitle: 'New record',
  editTitle: 'Edit',
  newForm: (kind) => newCommunicationForm(kind),
  formFrom: communicationFormFrom,
  canSave: canSaveCommunication,
  payload: (form, { lookups, editing }) => communicationPayload(form, lookups.classes ?? [], editing),
  saveLabels: { create: 'Save', update: 'Save' },
  closableWhileSaving: true,
  // The channel and notes have no field: they travel with the form.
  fields: (form, set, { lookups }) => (
    <>
      <TextInput required name="title" label="Title" value={form.title} onChange={(title) => set({ title })} />
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <SelectInput name="kind" label="Kind" value={form.kind} options={COMMUNICATION_KINDS} onChange={(kind) => set({ kind })} />
        <SelectInput name="audience" label="Audience" value={form.audience} options={AUDIENCES} onChange={(audience) => set({ audience })} />
      </Stack>
      {form.audience === 'class' && (
        <TextField
          select
          fullWidth
          name="classId"
          label="Class"
          value={form.classId}
          onChange={(e) => set({ classId: e.target.value })}
          slotProps={{ select: { SelectDisplayProps: { 'data-select': 'classId' } as object } }}
        >
          {(lookups.classes ?? []).map((c) => (
            <MenuItem key={text(c._id)} value={text(c._id)}>
              {text(c.name)}
            </MenuItem>
          ))}
        </TextField>
      )}
      <TextInput multiline rows={4} name="body" label="Message body" value={form.body} onChange={(body) => set({ body })} />
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2}>
        <SelectInput name="status" label="Status" value={form.status} options={COMMUNICATION_STATUSES} onChange={(status) => set({ status })} />
        <TypedInput type="datetime-local" name="scheduledAt" label="Schedule" value={form.scheduledAt} onChange={(scheduledAt) => set({ scheduledAt })} />
      </Stack>
    </>
  ),
};

// Announcements, SMS, e-mail and WhatsApp messages and templates, kept as records: nothing is delivered.
export default function CommunicationsPage() {
  return (
    <RecordPage
      testId="communications"
      overline="Communication"
      title="Communications"
      description="Announcements, SMS/email campaigns, and reusable templates. Messages are logged locally; connect a gateway later for live delivery."
      levelScoped={false}
      commands={COMMANDS}
      lookups={LOOKUPS}
      filters={FILTERS}
      counters={COUNTERS}
      search={{ placeholder: 'Search title or body\u2026', fields: communicationSearchFields }}
      columns={COLUMNS}
      quickActions={QUICK_ACTIONS}
      deleteQuestion="Delete this communication?"
      empty={{ icon: <CampaignRoundedIcon />, text: 'No records yet.' }}
      actionsTitle=""
      newButtons={newButtons}
      editor={EDITOR}
    />
  );
}
