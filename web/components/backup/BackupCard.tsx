'use client';

import { useRef, useState, type ChangeEvent } from 'react';
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import CardContent from '@mui/material/CardContent';
import CircularProgress from '@mui/material/CircularProgress';
import LinearProgress from '@mui/material/LinearProgress';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import BackupOutlined from '@mui/icons-material/BackupOutlined';
import RestoreOutlined from '@mui/icons-material/RestoreOutlined';
import { backupGetProgress, type BackupProgress } from '@/lib/api';
import { errorText } from '@/lib/bridge';
import { useProgress } from '@/components/common/useProgress';
import {
  backupCounts,
  backupFileName,
  backupProgressShare,
  backupProgressText,
  buildBackupFile,
  describeRestoreResult,
  readBackupFile,
  restoreBackupFile,
  saveBackupFile,
  type BackupStep,
} from '@/lib/backup-file';

const TEXT =
  'Export or restore a .zelk archive with all local JSON databases, users, offline browser data, and encrypted login secrets. Restore merges only — records that already exist are skipped, never overwritten.';

type Severity = 'success' | 'error' | 'info';

interface Props {
  /** The settings page says more and shares its busy flag; the administration tab adds a tip. */
  place: 'settings' | 'admin';
  onMessage: (text: string, severity: Severity) => void;
  /** A host's own busy flag, when its other actions must wait for this card's. */
  busy?: boolean;
  onBusyChange?: (busy: boolean) => void;
  onRestored?: () => void;
}

export default function BackupCard({ place, onMessage, busy: hostBusy, onBusyChange, onRestored }: Props) {
  const [running, setRunning] = useState<'backup' | 'restore' | null>(null);
  const [step, setStep] = useState<BackupStep | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const disabled = running !== null || hostBusy === true;

  // While the native side works, how far it is.
  const progress = useProgress(step === 'backup' || step === 'restore', backupGetProgress);

  const begin = (action: 'backup' | 'restore') => {
    setRunning(action);
    onBusyChange?.(true);
  };
  const end = () => {
    setRunning(null);
    setStep(null);
    onBusyChange?.(false);
  };

  const backup = async () => {
    begin('backup');
    try {
      setStep('backup');
      const file = await buildBackupFile();
      setStep('save');
      const saved = await saveBackupFile(file, backupFileName(new Date()));
      const { files, keys } = backupCounts(file);
      const verb = saved.usedSavePicker ? 'saved to' : 'downloaded as';
      onMessage(`Backup ${verb} ${saved.savedAs} — ${files} database file(s), ${keys} browser store key(s)`, 'success');
    } catch (e) {
      const text = errorText(e);
      if (text === 'Backup cancelled') onMessage('Backup cancelled: no file was saved', 'info');
      else onMessage(`Backup failed: ${text}`, 'error');
    } finally {
      end();
    }
  };

  const restore = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    // Cleared at once so that choosing the same file again still reports a change.
    input.value = '';
    if (!file) return;
    begin('restore');
    try {
      setStep('read');
      const backup = await readBackupFile(file);
      setStep('client');
      const result = await restoreBackupFile(backup, undefined, () => setStep('restore'));
      onMessage(`Restore complete (existing data kept): ${describeRestoreResult(result)}`, 'success');
    } catch (e) {
      onMessage(`Restore failed: ${errorText(e)}`, 'error');
    } finally {
      end();
      onRestored?.();
    }
  };

  const spinner = <CircularProgress size={16} color="inherit" />;
  return (
    <Card data-backup-card>
      <CardContent>
        <Typography variant="h6" component="h3" sx={{ fontWeight: 700, mb: 1 }}>
          Backup &amp; Restore
        </Typography>
        <Typography variant="body2" sx={{ color: 'text.secondary', mb: 2 }}>
          {place === 'settings' ? `${TEXT} Works offline on desktop.` : TEXT}
        </Typography>
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={1.5}>
          <Button
            variant="contained"
            disabled={disabled}
            startIcon={running === 'backup' ? spinner : <BackupOutlined />}
            onClick={() => void backup()}
          >
            Backup to .zelk file
          </Button>
          <Button
            variant="outlined"
            disabled={disabled}
            startIcon={running === 'restore' ? spinner : <RestoreOutlined />}
            onClick={() => chooser.current?.click()}
          >
            Restore from .zelk
          </Button>
          <input
            ref={chooser}
            type="file"
            accept=".zelk,application/json"
            hidden
            data-backup-chooser
            onChange={(e) => void restore(e)}
          />
        </Stack>
        {step && <BackupProgressLine step={step} progress={progress} />}
        {place === 'admin' && (
          <Alert severity="info" variant="outlined" sx={{ mt: 2 }}>
            Tip: run a backup before major updates or when moving data to another machine. In Chrome and Edge you can choose
            the folder and filename in the save dialog.
          </Alert>
        )}
      </CardContent>
    </Card>
  );
}

// What the card is doing while it works, and how far the native side is.
function BackupProgressLine({ step, progress }: { step: BackupStep; progress: BackupProgress | null }) {
  const share = backupProgressShare(step === 'backup' || step === 'restore' ? progress : null);
  return (
    <Stack spacing={0.5} sx={{ mt: 2 }} role="status" data-backup-progress>
      <Typography variant="body2" sx={{ color: 'text.secondary' }}>
        {backupProgressText(step, progress)}
      </Typography>
      <LinearProgress variant={share === null ? 'indeterminate' : 'determinate'} value={share ?? 0} />
    </Stack>
  );
}
