'use client';

import { useCallback, useDeferredValue, useEffect, useMemo, useState } from 'react';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import { schoolGetStudents } from '@/lib/api';
import { text, type Doc } from '@/lib/records/common';
import {
  contactCounts,
  DEFAULT_CUSTOM_NOTE,
  DEFAULT_MESSAGE_TEMPLATE,
  DEFAULT_SUBJECT_TEMPLATE,
  hasContact,
  noContactWarning,
  PLACEHOLDERS,
  reminderLink,
  reminderRows,
  sendNotice,
  type Channel,
  type ReminderRow,
} from '@/lib/school/reminders';
import { useSchoolLevel } from './SchoolLevelProvider';

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const rowKey = (r: ReminderRow, i: number) => text(r.student._id) || String(i);
const reminderRow = () => ({ 'data-testid': 'reminder-row' });
const REMINDER_SCROLLER = { 'data-testid': 'reminder-list' };

export default function RemindersTab() {
  const { activeLevel, levelConfig } = useSchoolLevel();
  const [students, setStudents] = useState<Doc[]>([]);
  const [loading, setLoading] = useState(false);
  const [message, setMessage] = useState(DEFAULT_MESSAGE_TEMPLATE);
  const [subject, setSubject] = useState(DEFAULT_SUBJECT_TEMPLATE);
  const [customNote, setCustomNote] = useState(DEFAULT_CUSTOM_NOTE);
  const [sending, setSending] = useState(false);
  const [notice, setNotice] = useState<{ severity: 'success' | 'warning'; text: string } | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      // A failed load leaves the previous rows.
      const answer = await schoolGetStudents({ status: 'active' });
      if (answer.success && Array.isArray(answer.data)) setStudents(answer.data);
    } catch {
      // the previous rows stay
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  // The fields take each key at once; the rows (one per student) follow when the page has the time.
  const templates = useDeferredValue(useMemo(() => ({ message, subject, customNote }), [message, subject, customNote]));
  const rows = useMemo(() => reminderRows(students, activeLevel, templates), [students, activeLevel, templates]);

  const classLabel = levelConfig.classLabel;
  const columns = useMemo<VirtualColumn<ReminderRow>[]>(
    () => [
      {
        key: 'student',
        label: 'Student',
        render: (r) => (
          <>
            {text(r.student.firstName)} {text(r.student.lastName)}
            <Typography variant="caption" color="text.secondary" component="div">
              {text(r.student.studentNumber)}
            </Typography>
          </>
        ),
      },
      { key: 'class', label: classLabel, render: (r) => text(r.student.className) || '—' },
      { key: 'guardian', label: 'Guardian', render: (r) => text(r.student.guardianName) || '—' },
      { key: 'phone', label: 'Phone', render: (r) => r.phone || '—' },
      { key: 'email', label: 'Email', render: (r) => r.email || '—' },
      {
        key: 'message',
        label: 'Message preview',
        sx: { maxWidth: 320 },
        render: (r) => (
          <Tooltip title={r.message}>
            <Box sx={{ whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{r.message}</Box>
          </Tooltip>
        ),
      },
    ],
    [classLabel],
  );

  const send = async (channel: Channel) => {
    // What the fields hold now, not what the table last drew.
    const targets = reminderRows(students, activeLevel, { message, subject, customNote }).filter((r) => hasContact(r, channel));
    if (targets.length === 0) {
      setNotice({ severity: 'warning', text: noContactWarning(channel) });
      return;
    }
    setSending(true);
    let opened = 0;
    for (const row of targets) {
      if (window.open(reminderLink(row, channel), '_blank', 'noopener,noreferrer')) opened += 1;
      await pause(120);
    }
    setSending(false);
    setNotice(sendNotice(channel, opened, targets.length));
    setTimeout(() => setNotice(null), 5000);
  };

  return (
    <Stack spacing={2} data-testid="reminders-tab">
      <Stack direction="row" sx={{ alignItems: 'center', justifyContent: 'space-between' }}>
        <Typography color="text.secondary">
          Send guardian reminders from student contacts. Messages are personalized per student.
        </Typography>
        <Button onClick={() => void load()} disabled={loading}>
          Refresh students
        </Button>
      </Stack>
      {loading && <CircularProgress size={24} />}
      <TextField label="Email subject template" name="subject" value={subject} onChange={(e) => setSubject(e.target.value)} />
      <TextField label="Message template" name="message" multiline minRows={4} value={message} onChange={(e) => setMessage(e.target.value)} />
      <TextField label="Custom note" name="customNote" value={customNote} onChange={(e) => setCustomNote(e.target.value)} />
      <Stack direction="row" spacing={1} useFlexGap sx={{ flexWrap: 'wrap' }}>
        {contactCounts(rows).map((count) => (
          <Chip key={count} label={count} />
        ))}
        <Chip variant="outlined" label={`Placeholders: ${PLACEHOLDERS}`} />
      </Stack>
      <Stack direction="row" spacing={1} useFlexGap sx={{ flexWrap: 'wrap' }}>
        <Button variant="contained" disabled={sending} onClick={() => void send('whatsapp')}>
          Send all via WhatsApp
        </Button>
        <Button variant="contained" disabled={sending} onClick={() => void send('sms')}>
          Send all via SMS
        </Button>
        <Button variant="contained" disabled={sending} onClick={() => void send('email')}>
          Send all via Email
        </Button>
      </Stack>
      {notice && <Alert severity={notice.severity}>{notice.text}</Alert>}
      <VirtualTable
        rows={rows}
        columns={columns}
        rowKey={rowKey}
        rowProps={reminderRow}
        scrollerProps={REMINDER_SCROLLER}
        empty={<Typography color="text.secondary">No active students for this level yet.</Typography>}
      />
    </Stack>
  );
}
