'use client';

import { useState } from 'react';
import Avatar from '@mui/material/Avatar';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Grid from '@mui/material/Grid';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import type { ShowMessage } from '@/components/common/usePageMessage';
import { adminApproveJoinRequest, adminRejectJoinRequest } from '@/lib/api/admin';
import type { Doc } from '@/lib/api/core';
import { pendingCount, requestDate, requestInitial, requestStatusColor } from '@/lib/admin-panel';
import { text } from '@/lib/records/common';

interface Props {
  requests: Doc[];
  onReload: () => Promise<void>;
  onMessage: ShowMessage;
}


export default function JoinRequestsTab({ requests, onReload, onMessage }: Props) {
  const [busy, setBusy] = useState<{ id: string; action: 'approve' | 'reject' } | null>(null);

  const decide = async (id: string, action: 'approve' | 'reject') => {
    setBusy({ id, action });
    const fallback = action === 'approve' ? 'Failed to approve request' : 'Failed to reject request';
    try {
      const answer = action === 'approve' ? await adminApproveJoinRequest(id) : await adminRejectJoinRequest(id);
      if (answer.success) {
        onMessage(action === 'approve' ? 'Join request approved successfully' : 'Join request rejected', 'success');
        await onReload();
      } else {
        onMessage(answer.error || fallback, 'error');
      }
    } catch {
      onMessage(fallback, 'error');
    } finally {
      setBusy(null);
    }
  };

  return (
    <Box>
      <Stack direction="row" spacing={1.5} sx={{ alignItems: 'center', mb: 2 }}>
        <Typography variant="h6" component="h3" sx={{ fontWeight: 700 }}>
          Join Requests
        </Typography>
        <Chip size="small" color="warning" variant="outlined" label={`${pendingCount(requests)} Pending`} />
      </Stack>
      {requests.length === 0 ? (
        <Box sx={{ textAlign: 'center', py: 6 }}>
          <Typography sx={{ fontWeight: 600 }}>No join requests</Typography>
          <Typography sx={{ color: 'text.secondary' }}>Users who request to join your company will appear here</Typography>
        </Box>
      ) : (
        <Grid container spacing={2}>
          {requests.map((r, i) => {
            const id = text(r._id);
            const status = text(r.status);
            const running = busy?.id === id;
            return (
              <Grid key={id || i} size={{ xs: 12, md: 6 }}>
                <Paper variant="outlined" sx={{ p: 2 }} data-join-request={text(r.userEmail)}>
                  <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
                    <Avatar>{requestInitial(r)}</Avatar>
                    <Box sx={{ flexGrow: 1, minWidth: 0 }}>
                      <Typography sx={{ fontWeight: 700 }}>{text(r.userName)}</Typography>
                      <Typography variant="body2" sx={{ color: 'text.secondary' }} noWrap>
                        {text(r.userEmail)}
                      </Typography>
                    </Box>
                    <Chip size="small" color={requestStatusColor(status)} label={status} />
                  </Stack>
                  <Typography variant="body2" sx={{ color: 'text.secondary', mt: 1.5 }}>
                    Requested: {requestDate(r.requestedAt)}
                  </Typography>
                  {r.reviewedAt !== undefined && r.reviewedAt !== null && (
                    <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                      Reviewed: {requestDate(r.reviewedAt)}
                    </Typography>
                  )}
                  {status === 'pending' && (
                    <Stack direction="row" spacing={1} sx={{ mt: 1.5 }}>
                      <Button
                        variant="contained"
                        color="success"
                        size="small"
                        disabled={running}
                        startIcon={running && busy?.action === 'approve' ? <CircularProgress size={14} /> : undefined}
                        onClick={() => void decide(id, 'approve')}
                      >
                        Approve
                      </Button>
                      <Button variant="outlined" color="error" size="small" disabled={running} onClick={() => void decide(id, 'reject')}>
                        Reject
                      </Button>
                    </Stack>
                  )}
                </Paper>
              </Grid>
            );
          })}
        </Grid>
      )}
    </Box>
  );
}
