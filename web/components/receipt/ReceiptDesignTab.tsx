'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import NextLink from 'next/link';
import Link from '@mui/material/Link';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import CardContent from '@mui/material/CardContent';
import Checkbox from '@mui/material/Checkbox';
import CircularProgress from '@mui/material/CircularProgress';
import FormControlLabel from '@mui/material/FormControlLabel';
import Grid from '@mui/material/Grid';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import type { ShowMessage } from '@/components/common/usePageMessage';
import { errorText } from '@/lib/bridge';
import { receiptGetDesignForCurrentOrg, receiptUpdateDesignForCurrentOrg } from '@/lib/api/receipt';
import {
  DEFAULT_RECEIPT_SETTINGS,
  RECEIPT_FEATURES,
  RECEIPT_SECTIONS,
  buildReceiptDesignConfig,
  mergeReceiptSettings,
  sampleReceipt,
  type ReceiptBranding,
  type ReceiptSettings,
} from '@/lib/receipt-design';
import ReceiptView from './ReceiptView';

// The administration page's receipt designer: the show switches by group and
// a live preview of a sample receipt.
export default function ReceiptDesignTab({ onMessage }: { onMessage: ShowMessage }) {
  const [settings, setSettings] = useState<ReceiptSettings>(DEFAULT_RECEIPT_SETTINGS);
  const [branding, setBranding] = useState<ReceiptBranding | null>(null);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const sample = useMemo(() => sampleReceipt(new Date()), []);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const design = await receiptGetDesignForCurrentOrg();
      if (design && typeof design === 'object' && 'settings' in design && 'branding' in design) {
        setSettings(design.settings);
        setBranding(design.branding as unknown as ReceiptBranding);
      } else {
        setSettings(DEFAULT_RECEIPT_SETTINGS);
      }
    } catch (e) {
      onMessage(`Failed to load receipt design: ${errorText(e)}`, 'error');
    } finally {
      setLoading(false);
    }
  }, [onMessage]);

  useEffect(() => {
    void load();
  }, [load]);

  const setMany = (keys: string[], on: boolean) =>
    setSettings((old) => ({ ...old, ...Object.fromEntries(keys.map((k) => [k, on])) }));

  const save = async () => {
    setSaving(true);
    try {
      const answer = await receiptUpdateDesignForCurrentOrg(mergeReceiptSettings(settings));
      if (answer.success) {
        if (answer.data) {
          setSettings(answer.data.settings);
          setBranding(answer.data.branding as unknown as ReceiptBranding);
        }
        onMessage('Receipt design saved', 'success');
      } else {
        onMessage(answer.error || 'Failed to save receipt design', 'error');
      }
    } catch (e) {
      onMessage(errorText(e) || 'Failed to save receipt design', 'error');
    } finally {
      setSaving(false);
    }
  };

  const previewBranding = branding ?? buildReceiptDesignConfig({}).branding;

  return (
    <Stack spacing={2} sx={{ width: '100%' }} data-testid="receipt-design-tab">
      <Typography variant="body2" color="text.secondary">
        Logo &amp; company profile: <Link component={NextLink} href="/admin">
          Company
        </Link>. Phone, tagline &amp; footer:{' '}
        <Link component={NextLink} href="/admin?tab=settings">
          Settings → Operations
        </Link>.
      </Typography>
      {loading ? (
        <Box sx={{ display: 'flex', justifyContent: 'center', py: 4 }}>
          <CircularProgress />
        </Box>
      ) : (
        <Grid container spacing={2}>
          <Grid size={{ xs: 12, md: 7 }}>
            <Card>
              <CardContent>
                <Stack direction="row" spacing={1} sx={{ alignItems: 'center', mb: 2 }}>
                  <Typography variant="h6" sx={{ flexGrow: 1 }}>
                    Receipt features
                  </Typography>
                  <Button size="small" onClick={() => setMany(RECEIPT_FEATURES.map((f) => f.key), true)}>
                    All on
                  </Button>
                  <Button size="small" onClick={() => setMany(RECEIPT_FEATURES.map((f) => f.key), false)}>
                    All off
                  </Button>
                </Stack>
                <Stack spacing={2}>
                  {RECEIPT_SECTIONS.map((section) => (
                    <Box key={section.id} sx={{ border: 1, borderColor: 'divider', borderRadius: 1, p: 1.5 }}>
                      <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
                        <Typography variant="overline" sx={{ flexGrow: 1 }}>
                          {section.title}
                        </Typography>
                        <Button size="small" onClick={() => setMany(section.features.map((f) => f.key), true)}>
                          On
                        </Button>
                        <Button size="small" onClick={() => setMany(section.features.map((f) => f.key), false)}>
                          Off
                        </Button>
                      </Stack>
                      {section.features.map((f) => (
                        <FormControlLabel
                          key={f.key}
                          control={
                            <Checkbox
                              checked={settings[f.key] === true}
                              onChange={(e) => setMany([f.key], e.target.checked)}
                            />
                          }
                          label={f.label}
                        />
                      ))}
                    </Box>
                  ))}
                </Stack>
                <Stack direction="row" spacing={1} sx={{ mt: 2 }}>
                  <Button disabled={saving} onClick={() => void load()}>
                    Reset
                  </Button>
                  <Button
                    variant="contained"
                    disabled={saving}
                    onClick={() => void save()}
                    startIcon={saving ? <CircularProgress size={16} /> : undefined}
                  >
                    Save receipt design
                  </Button>
                </Stack>
              </CardContent>
            </Card>
          </Grid>
          <Grid size={{ xs: 12, md: 5 }}>
            <Card>
              <CardContent>
                <Typography variant="h6" sx={{ mb: 2 }}>
                  Live preview
                </Typography>
                <ReceiptView receipt={sample} design={{ settings, branding: previewBranding }} />
              </CardContent>
            </Card>
          </Grid>
        </Grid>
      )}
    </Stack>
  );
}
