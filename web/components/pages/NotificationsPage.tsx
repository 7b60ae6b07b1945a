'use client';

import { useEffect, useState } from 'react';
import NextLink from 'next/link';
import Box from '@mui/material/Box';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Link from '@mui/material/Link';
import Paper from '@mui/material/Paper';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import Typography from '@mui/material/Typography';
import { communicationsGet } from '@/lib/api/student-records';
import { audienceLabel, dateDisplay, publishedAnnouncements, type Announcement } from '@/lib/notifications';

export default function NotificationsPage() {
  const [loading, setLoading] = useState(true);
  const [rows, setRows] = useState<Announcement[]>([]);

  useEffect(() => {
    let alive = true;
    communicationsGet({ kind: 'announcement' })
      .then((answer) => {
        if (!alive) return;
        setRows(answer && answer.success && Array.isArray(answer.data) ? publishedAnnouncements(answer.data as Announcement[]) : []);
      })
      .catch(() => {
        // a refused call leaves the list as it was
      })
      .finally(() => {
        if (alive) setLoading(false);
      });
    return () => {
      alive = false;
    };
  }, []);

  return (
    <Box sx={{ width: '100%' }}>
      <Typography variant="overline" sx={{ color: 'primary.dark', fontWeight: 700, letterSpacing: '0.1em' }}>
        Communication
      </Typography>
      <Typography variant="h4" component="h2" sx={{ fontWeight: 700 }}>
        Notifications
      </Typography>
      <Typography sx={{ color: 'text.secondary', mt: 0.5, mb: 3 }}>
        Published announcements from{' '}
        <Link component={NextLink} href="/communications" prefetch={false}>
          Communications
        </Link>
        .
      </Typography>
      {loading ? (
        <Box sx={{ display: 'flex', justifyContent: 'center', py: 8 }}>
          <CircularProgress />
        </Box>
      ) : (
        <TableContainer component={Paper} sx={{ p: 0 }}>
          <Table>
            <TableHead>
              <TableRow>
                <TableCell sx={{ fontWeight: 700 }}>Announcement</TableCell>
                <TableCell sx={{ fontWeight: 700 }}>Audience</TableCell>
                <TableCell sx={{ fontWeight: 700 }}>Published</TableCell>
              </TableRow>
            </TableHead>
            <TableBody>
              {rows.length === 0 ? (
                <TableRow>
                  <TableCell colSpan={3} sx={{ textAlign: 'center', py: 6, color: 'text.secondary' }}>
                    No published announcements yet.
                  </TableCell>
                </TableRow>
              ) : (
                rows.map((r, i) => (
                  <TableRow key={r._id ?? i}>
                    <TableCell>
                      <Typography sx={{ fontWeight: 700 }}>{r.title}</Typography>
                      {r.body && (
                        <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                          {r.body}
                        </Typography>
                      )}
                    </TableCell>
                    <TableCell>{r.audience && <Chip size="small" label={audienceLabel(r.audience)} />}</TableCell>
                    <TableCell sx={{ whiteSpace: 'nowrap' }}>{dateDisplay(r)}</TableCell>
                  </TableRow>
                ))
              )}
            </TableBody>
          </Table>
        </TableContainer>
      )}
    </Box>
  );
}
