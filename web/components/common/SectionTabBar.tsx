'use client';

import type { ReactElement } from 'react';
import Box from '@mui/material/Box';
import Chip from '@mui/material/Chip';
import Tab from '@mui/material/Tab';
import Tabs from '@mui/material/Tabs';

export interface SectionTab {
  id: string;
  label: string;
  icon?: ReactElement;
  badge?: number;
  disabled?: boolean;
}

// A scrollable row of tabs shared by the section pages: icon before label, an
// amber count after it while the badge is above 0.
export default function SectionTabBar({
  tabs,
  value,
  onChange,
  ariaLabel,
}: {
  tabs: readonly SectionTab[];
  value: string;
  onChange: (id: string) => void;
  ariaLabel?: string;
}) {
  return (
    <Tabs
      value={tabs.some((t) => t.id === value) ? value : false}
      onChange={(_, id: string) => onChange(id)}
      variant="scrollable"
      scrollButtons="auto"
      allowScrollButtonsMobile
      aria-label={ariaLabel}
      sx={{ borderBottom: 1, borderColor: 'divider', minHeight: 48 }}
    >
      {tabs.map((t) => (
        <Tab
          key={t.id}
          value={t.id}
          disabled={t.disabled}
          icon={t.icon}
          iconPosition="start"
          sx={{ minHeight: 48, textTransform: 'none', fontWeight: 600 }}
          label={
            <Box component="span" sx={{ display: 'inline-flex', alignItems: 'center', gap: 1 }}>
              {t.label}
              {t.badge !== undefined && t.badge > 0 && (
                <Chip
                  component="span"
                  size="small"
                  label={t.badge}
                  sx={{ height: 20, fontSize: 12, fontWeight: 700, bgcolor: '#ffb300', color: '#3e2700' }}
                />
              )}
            </Box>
          }
        />
      ))}
    </Tabs>
  );
}
