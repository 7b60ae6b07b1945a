'use client';

import NextLink from 'next/link';
import Accordion from '@mui/material/Accordion';
import AccordionDetails from '@mui/material/AccordionDetails';
import AccordionSummary from '@mui/material/AccordionSummary';
import Box from '@mui/material/Box';
import Chip from '@mui/material/Chip';
import Grid from '@mui/material/Grid';
import List from '@mui/material/List';
import ListItem from '@mui/material/ListItem';
import ListItemIcon from '@mui/material/ListItemIcon';
import ListItemText from '@mui/material/ListItemText';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import CheckCircleOutlineRounded from '@mui/icons-material/CheckCircleOutlineRounded';
import ChecklistRounded from '@mui/icons-material/ChecklistRounded';
import ExpandMoreRounded from '@mui/icons-material/ExpandMoreRounded';
import Inventory2Outlined from '@mui/icons-material/Inventory2Outlined';
import ListAltOutlined from '@mui/icons-material/ListAltOutlined';
import WarningAmberRounded from '@mui/icons-material/WarningAmberRounded';
import type { ReactNode } from 'react';
import { ANCHOR_SX, HeroCard, LinkButton, SectionCard } from './parts';
import { GUIDE_SECTIONS, type GuideSection } from './userGuideSections';

const BRAND_TINT = alpha('#0AA775', 0.14);

function Points({ items, icon }: { items: readonly string[]; icon: ReactNode }) {
  return (
    <List dense disablePadding>
      {items.map((text) => (
        <ListItem key={text} disableGutters sx={{ alignItems: 'flex-start' }}>
          <ListItemIcon sx={{ minWidth: 30, mt: 0.25 }}>{icon}</ListItemIcon>
          <ListItemText primary={text} />
        </ListItem>
      ))}
    </List>
  );
}

function Heading({ children }: { children: string }) {
  return (
    <Typography variant="subtitle1" component="h4" sx={{ fontWeight: 700, mt: 2, mb: 0.5 }}>
      {children}
    </Typography>
  );
}

function ModuleSection({ section }: { section: GuideSection }) {
  const Icon = section.icon;
  return (
    <Accordion id={section.anchor} variant="outlined" disableGutters sx={{ ...ANCHOR_SX, borderRadius: '12px', '&::before': { display: 'none' } }} slotProps={{ region: { id: `${section.anchor}-content` } }}>
      <AccordionSummary id={`${section.anchor}-header`} aria-controls={`${section.anchor}-content`} expandIcon={<ExpandMoreRounded />}>
        <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
          <Box
            sx={{
              width: 40,
              height: 40,
              borderRadius: '10px',
              display: 'flex',
              alignItems: 'center',
              justifyContent: 'center',
              bgcolor: BRAND_TINT,
              color: '#0AA775',
              flexShrink: 0,
            }}
          >
            <Icon />
          </Box>
          <Box>
            <Typography sx={{ fontWeight: 700 }}>{section.title}</Typography>
            <Typography variant="body2" sx={{ color: 'text.secondary' }}>
              {section.summary}
            </Typography>
          </Box>
        </Stack>
      </AccordionSummary>
      <AccordionDetails sx={{ px: 3, pb: 3 }}>
        <Typography>
          <b>When to use:</b> {section.when}
        </Typography>
        <Heading>What you can do</Heading>
        <Points items={section.can} icon={<CheckCircleOutlineRounded fontSize="small" color="success" />} />
        <Heading>Quick tutorial</Heading>
        <Box component="ol" sx={{ pl: 0, m: 0, listStyle: 'none', counterReset: 'step' }}>
          {section.steps.map((step, i) => (
            <Box component="li" key={step} sx={{ display: 'flex', gap: 1.5, alignItems: 'flex-start', py: 0.5 }}>
              <Box
                sx={{
                  width: 22,
                  height: 22,
                  borderRadius: '50%',
                  bgcolor: 'primary.main',
                  color: 'primary.contrastText',
                  fontSize: 12,
                  fontWeight: 700,
                  display: 'flex',
                  alignItems: 'center',
                  justifyContent: 'center',
                  flexShrink: 0,
                }}
              >
                {i + 1}
              </Box>
              <Typography variant="body2">{step}</Typography>
            </Box>
          ))}
        </Box>
        <Heading>Common mistakes to avoid</Heading>
        <Points items={section.mistakes} icon={<WarningAmberRounded fontSize="small" color="warning" />} />
        <Heading>Best-practice checklist</Heading>
        <Points items={section.checklist} icon={<ChecklistRounded fontSize="small" color="primary" />} />
      </AccordionDetails>
    </Accordion>
  );
}

export default function UserGuide() {
  return (
    <Stack spacing={3}>
      <HeroCard
        chips={['User Tutorials', 'Module-by-module learning', 'Security-safe guidance']}
        heading="Master daily operations faster"
        actions={
          <>
            <LinkButton href="#inventory" icon={<Inventory2Outlined />}>
              Start with inventory
            </LinkButton>
            <LinkButton href="#dashboard" variant="outlined" icon={<ListAltOutlined />}>
              Open module index
            </LinkButton>
          </>
        }
      >
        Short tutorials for every module: when to use it, what it does, four steps to get going, and the mistakes to avoid.
      </HeroCard>

      <SectionCard title="Before you start">
        <Typography sx={{ mb: 1 }}>If a module is missing from your menu, you do not have access to it yet.</Typography>
        <ul>
          <li>Owners usually have every module.</li>
          <li>Other users see only the modules assigned to them.</li>
          <li>Screens can differ between organisations, because each one can customise its own interface.</li>
        </ul>
      </SectionCard>

      <SectionCard title="Quick module index">
        <Typography sx={{ mb: 1.5 }}>Jump directly to a tutorial section:</Typography>
        <Stack direction="row" spacing={1} useFlexGap sx={{ flexWrap: 'wrap' }}>
          {GUIDE_SECTIONS.map((s) => (
            <Chip key={s.anchor} label={s.title} component={NextLink} href={`#${s.anchor}`} clickable variant="outlined" />
          ))}
        </Stack>
      </SectionCard>

      <Stack spacing={1.5}>
        {GUIDE_SECTIONS.map((s) => (
          <ModuleSection key={s.anchor} section={s} />
        ))}
      </Stack>

      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 6 }}>
          <SectionCard title="Admin module (owner only)">
            Administration belongs to the organisation owner: approving people who ask to join, and deciding which modules each
            member may open.
          </SectionCard>
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <SectionCard title="Requesting changes">
            Send your owner or developer a clear request:
            <ul>
              <li>Name the module.</li>
              <li>Describe what you expected and what happens now.</li>
              <li>Attach screenshots.</li>
              <li>Never include passwords or other secrets.</li>
            </ul>
          </SectionCard>
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <SectionCard title="Overrides and customization (user view)">
            Your organisation can change its branding, navigation, templates and workflows. These changes apply to your
            organisation only and never affect another.
          </SectionCard>
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <SectionCard title="Security note">
            Developer tools are protected by role. Please do not try hidden routes without the role that opens them.
          </SectionCard>
        </Grid>
      </Grid>
    </Stack>
  );
}
