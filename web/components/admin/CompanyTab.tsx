'use client';

import { useRef, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Grid from '@mui/material/Grid';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import CloudUploadOutlined from '@mui/icons-material/CloudUploadOutlined';
import type { ShowMessage } from '@/components/common/usePageMessage';
import { updateOrgBridge } from '@/lib/api/organisations';
import { companyPatch, type CompanyForm } from '@/lib/admin-panel';

interface Props {
  form: CompanyForm;
  onChange: (form: CompanyForm) => void;
  companyId: string;
  onReload: () => Promise<void>;
  onMessage: ShowMessage;
}

export default function CompanyTab({ form, onChange, companyId, onReload, onMessage }: Props) {
  const [saving, setSaving] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const set = (key: keyof CompanyForm) => (e: { target: { value: string } }) => onChange({ ...form, [key]: e.target.value });

  const chooseLogo = (file: File | undefined) => {
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === 'string') onChange({ ...form, logoUrl: reader.result });
    };
    reader.readAsDataURL(file);
  };

  const save = async () => {
    if (!companyId) {
      onMessage('Company ID not found', 'error');
      return;
    }
    setSaving(true);
    try {
      const answer = await updateOrgBridge(companyId, companyPatch(form));
      if (answer.success) {
        onMessage('Company profile updated successfully', 'success');
        await onReload();
      } else {
        onMessage(answer.error || 'Failed to update company', 'error');
      }
    } catch {
      onMessage('Failed to save company profile', 'error');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Box>
      <Typography variant="h6" component="h3" sx={{ fontWeight: 700, mb: 2 }}>
        Company Information
      </Typography>
      <Stack direction={{ xs: 'column', sm: 'row' }} spacing={3} sx={{ alignItems: { sm: 'center' }, mb: 3 }}>
        <Box
          role="button"
          tabIndex={0}
          aria-label="Company logo"
          onClick={() => chooser.current?.click()}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === ' ') chooser.current?.click();
          }}
          sx={{
            width: 200,
            height: 200,
            border: '2px dashed',
            borderColor: 'divider',
            borderRadius: 2,
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            flexDirection: 'column',
            cursor: 'pointer',
            overflow: 'hidden',
            color: 'text.secondary',
            flexShrink: 0,
          }}
        >
          {form.logoUrl ? (
            <img src={form.logoUrl} alt="Company logo" style={{ width: '100%', height: '100%', objectFit: 'contain' }} />
          ) : (
            <>
              <CloudUploadOutlined fontSize="large" />
              <Typography variant="body2">Upload Logo</Typography>
            </>
          )}
        </Box>
        <Box>
          <Button variant="outlined" onClick={() => chooser.current?.click()}>
            Change Logo
          </Button>
          <Typography variant="body2" sx={{ color: 'text.secondary', mt: 1, maxWidth: 420 }}>
            Company logo will be displayed on receipts, invoices, and other company documents. Recommended size: 200x200px
          </Typography>
          <input
            ref={chooser}
            type="file"
            accept="image/*"
            hidden
            onChange={(e) => {
              chooseLogo(e.target.files?.[0]);
              e.target.value = '';
            }}
          />
        </Box>
      </Stack>
      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 6 }}>
          <TextField fullWidth label="Company Name" name="companyName" value={form.name} onChange={set('name')} />
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <TextField fullWidth label="Tax ID / Registration Number" name="taxId" value={form.taxId} onChange={set('taxId')} />
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <TextField fullWidth type="email" label="Email" name="companyEmail" value={form.email} onChange={set('email')} />
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <TextField fullWidth label="Address" name="address" value={form.address} onChange={set('address')} />
        </Grid>
      </Grid>
      <Stack direction="row" spacing={1.5} sx={{ justifyContent: 'flex-end', mt: 3 }}>
        <Button onClick={() => void onReload()}>
          Cancel
        </Button>
        <Button variant="contained" onClick={() => void save()} disabled={saving || form.name === ''}>
          Save Changes
        </Button>
      </Stack>
    </Box>
  );
}
