'use client';

import { useState } from 'react';
import Avatar from '@mui/material/Avatar';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Checkbox from '@mui/material/Checkbox';
import Chip from '@mui/material/Chip';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import FormControlLabel from '@mui/material/FormControlLabel';
import Grid from '@mui/material/Grid';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import type { ShowMessage } from '@/components/common/usePageMessage';
import { adminUpdateUserModules } from '@/lib/api/admin';
import type { Doc } from '@/lib/api/core';
import { errorText } from '@/lib/bridge';
import { ASSIGNABLE_MODULES } from '@/lib/navigation';
import { formatCount, memberDisplayName, memberInitial } from '@/lib/page-utils';
import {
  canManageAccess,
  initialModules,
  memberDepartment,
  memberEmail,
  memberRole,
  memberUserId,
  roleColor,
  toggleModule,
} from '@/lib/admin-panel';

interface Props {
  members: Doc[];
  /** The organisation's owner, whose own card offers no access change. */
  ownerId: string;
  onReload: () => Promise<void>;
  onMessage: ShowMessage;
}

export default function MembersTab({ members, ownerId, onReload, onMessage }: Props) {
  const [editing, setEditing] = useState<Doc | null>(null);

  return (
    <Box>
      <Stack direction="row" spacing={1.5} sx={{ alignItems: 'center', mb: 2 }}>
        <Typography variant="h6" component="h3" sx={{ fontWeight: 700 }}>
          Team Members
        </Typography>
        <Chip size="small" variant="outlined" label={`${formatCount(members.length)} Members`} />
      </Stack>
      {members.length === 0 ? (
        <Typography sx={{ color: 'text.secondary', textAlign: 'center', py: 6 }}>No members found</Typography>
      ) : (
        <Grid container spacing={2}>
          {members.map((m, i) => {
            const role = memberRole(m);
            const dep = memberDepartment(m);
            const image = typeof m.imageUrl === 'string' && m.imageUrl !== '' ? m.imageUrl : undefined;
            return (
              <Grid key={memberUserId(m) || i} size={{ xs: 12, sm: 6, lg: 4 }}>
                <Paper variant="outlined" sx={{ p: 2, height: '100%' }} data-member={memberEmail(m)}>
                  <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
                    <Avatar src={image}>{memberInitial(m)}</Avatar>
                    <Box sx={{ minWidth: 0 }}>
                      <Typography sx={{ fontWeight: 700 }} noWrap>
                        {memberDisplayName(m)}
                      </Typography>
                      <Typography variant="body2" sx={{ color: 'text.secondary' }} noWrap>
                        {memberEmail(m)}
                      </Typography>
                    </Box>
                  </Stack>
                  <Stack direction="row" spacing={1} sx={{ mt: 1.5, flexWrap: 'wrap' }}>
                    <Chip size="small" color={roleColor(role)} label={role} />
                    {dep && <Chip size="small" variant="outlined" label={dep} />}
                  </Stack>
                  {canManageAccess(m, ownerId) && (
                    <Button size="small" sx={{ mt: 1.5 }} onClick={() => setEditing(m)}>
                      Manage access
                    </Button>
                  )}
                </Paper>
              </Grid>
            );
          })}
        </Grid>
      )}
      {editing && (
        <AccessDialog
          member={editing}
          onClose={() => setEditing(null)}
          onSaved={async () => {
            onMessage('Access updated', 'success');
            setEditing(null);
            await onReload();
          }}
          onMessage={onMessage}
        />
      )}
    </Box>
  );
}

function AccessDialog({
  member,
  onClose,
  onSaved,
  onMessage,
}: {
  member: Doc;
  onClose: () => void;
  onSaved: () => Promise<void>;
  onMessage: ShowMessage;
}) {
  const [selection, setSelection] = useState<string[]>(() => initialModules(member));
  const [saving, setSaving] = useState(false);

  const save = async () => {
    setSaving(true);
    try {
      const answer = await adminUpdateUserModules({ userId: memberUserId(member), allowedModules: selection });
      if (answer.success) await onSaved();
      else onMessage(answer.error || 'Failed to update access', 'error');
    } catch (e) {
      onMessage(errorText(e) || 'Failed to update access', 'error');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open onClose={onClose} maxWidth="sm" fullWidth>
      <DialogTitle>Department access — {memberDisplayName(member)}</DialogTitle>
      <DialogContent dividers>
        <Typography variant="body2" sx={{ color: 'text.secondary', mb: 2 }}>
          Choose which departments this user can open. Dashboard is always included. Assigning a department unlocks all pages in
          that workspace. Users without assignments can only access the dashboard until departments are selected here.
        </Typography>
        <Stack>
          {ASSIGNABLE_MODULES.map((m) => (
            <FormControlLabel
              key={m.key}
              control={
                <Checkbox
                  checked={selection.includes(m.key)}
                  onChange={(e) => setSelection((s) => toggleModule(s, m.key, e.target.checked))}
                  slotProps={{ input: { name: `module-${m.key}` } as object }}
                />
              }
              label={
                <Box>
                  <Typography sx={{ fontWeight: 600 }}>{m.label}</Typography>
                  <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                    {m.subtitle}
                  </Typography>
                </Box>
              }
            />
          ))}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" disabled={saving} onClick={() => void save()}>
          {saving ? 'Saving...' : 'Save'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
