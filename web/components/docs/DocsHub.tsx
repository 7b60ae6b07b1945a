'use client';

import NextLink from 'next/link';
import Accordion from '@mui/material/Accordion';
import AccordionDetails from '@mui/material/AccordionDetails';
import AccordionSummary from '@mui/material/AccordionSummary';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Grid from '@mui/material/Grid';
import Link from '@mui/material/Link';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import ArrowBackRounded from '@mui/icons-material/ArrowBackRounded';
import AutoStoriesOutlined from '@mui/icons-material/AutoStoriesOutlined';
import CodeRounded from '@mui/icons-material/CodeRounded';
import ExpandMoreRounded from '@mui/icons-material/ExpandMoreRounded';
import GroupsOutlined from '@mui/icons-material/GroupsOutlined';
import SpeedOutlined from '@mui/icons-material/SpeedOutlined';
import { FeatureTile, HeroCard, LinkButton, SectionCard } from './parts';

const TOPICS: [string, string][] = [
  ['Inventory tutorial', '/docs/users#inventory'],
  ['Procurement flow', '/docs/users#procurement'],
  ['Finance review guide', '/docs/users#finance'],
  ['Helpdesk handling', '/docs/users#helpdesk'],
  ['Override file examples', '/docs/developer#examples'],
];

const FAQ: [string, string][] = [
  [
    'How do I backup my data?',
    'Open Settings, then Backup and Restore, and export a ".zelk" file. Restoring a backup merges the records it holds that are new on this device; records that already exist are not overwritten.',
  ],
  [
    'I cannot see some modules. Why?',
    'The menu shows only the modules your role and your assigned access allow. Ask your organisation owner to assign the modules you need.',
  ],
  [
    'Changes are not visible. What should I do?',
    'Refresh the page first, then check that the change was saved — a save that failed shows its message on the page.',
  ],
  ['Where should new users begin?', 'With the user guide: it walks through each module step by step.'],
];

export default function DocsHub() {
  return (
    <Stack spacing={3}>
      <HeroCard
        chips={['Documentation Hub', 'Security-safe guidance', 'Practical tutorials']}
        heading="Learn the system fast"
        actions={
          <>
            <LinkButton href="/docs/users" icon={<AutoStoriesOutlined />}>
              Start user tutorials
            </LinkButton>
            <LinkButton href="/docs/developer" variant="outlined" icon={<CodeRounded />}>
              Open developer docs
            </LinkButton>
            <LinkButton href="/dashboard" variant="text" icon={<ArrowBackRounded />}>
              Back to ERP
            </LinkButton>
          </>
        }
      >
        Guides for everyday work in every module, and for shaping the interface to your organisation — in one place.
        <Typography variant="body2" sx={{ mt: 1.5, color: 'text.secondary' }}>
          Tip: new to the system? Begin with the user guide.
        </Typography>
      </HeroCard>

      <SectionCard title="Choose your path">
        <ul>
          <li>
            <b>Users</b> — learn the daily tasks of each module in the user guide.
          </li>
          <li>
            <b>Developers</b> — customise screens, templates and workflows with override files.
          </li>
          <li>
            <b>Owners</b> — set up the organisation and decide who may open which module.
          </li>
        </ul>
      </SectionCard>

      <SectionCard title="What this docs hub includes">
        <ul>
          <li>Tutorials for each module, from the first record to the monthly review.</li>
          <li>Backup and restore through Settings with &quot;.zelk&quot; archives.</li>
          <li>Multi-currency setup and exchange rates.</li>
          <li>Module access control for owners and admins.</li>
          <li>Common mistakes and best-practice checklists.</li>
        </ul>
      </SectionCard>

      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 4 }}>
          <FeatureTile icon={<AutoStoriesOutlined />} title="Step-by-step tutorials">
            Every module explained in short, numbered steps.
          </FeatureTile>
        </Grid>
        <Grid size={{ xs: 12, md: 4 }}>
          <FeatureTile icon={<GroupsOutlined />} title="Role-aware guidance">
            What owners, admins and members can each do, and where.
          </FeatureTile>
        </Grid>
        <Grid size={{ xs: 12, md: 4 }}>
          <FeatureTile icon={<SpeedOutlined />} title="Fast onboarding">
            New team members find their way in an afternoon.
          </FeatureTile>
        </Grid>
      </Grid>

      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 6 }}>
          <SectionCard title="Developer Guide">
            <Typography sx={{ mb: 2 }}>
              Edit the interface and its templates for your organisation with the built-in overrides editor.
            </Typography>
            <LinkButton href="/docs/developer" variant="outlined" icon={<CodeRounded />}>
              Open Developer Docs
            </LinkButton>
          </SectionCard>
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <SectionCard title="User Guide">
            <Typography sx={{ mb: 2 }}>Module tutorials for daily operations, with checklists and common mistakes.</Typography>
            <LinkButton href="/docs/users" variant="outlined" icon={<AutoStoriesOutlined />}>
              Open User Docs
            </LinkButton>
          </SectionCard>
        </Grid>
      </Grid>

      <SectionCard title="Popular topics">
        <Stack direction="row" spacing={2} useFlexGap sx={{ flexWrap: 'wrap' }}>
          {TOPICS.map(([label, href]) => (
            <Link key={href} component={NextLink} href={href} prefetch={false} underline="hover" sx={{ fontWeight: 600 }}>
              {label}
            </Link>
          ))}
        </Stack>
      </SectionCard>

      <SectionCard title="Quick Start">
        <ol>
          <li>Use the user guide for daily work in your modules.</li>
          <li>Use the developer guide when the interface needs customising.</li>
          <li>Share these docs with new team members on their first day.</li>
        </ol>
      </SectionCard>

      <Box>
        <Typography variant="h6" component="h2" sx={{ fontWeight: 700, mb: 1.5 }}>
          FAQ
        </Typography>
        {FAQ.map(([q, a]) => (
          <Accordion key={q} disableGutters variant="outlined">
            <AccordionSummary expandIcon={<ExpandMoreRounded />}>
              <Typography sx={{ fontWeight: 600 }}>{q}</Typography>
            </AccordionSummary>
            <AccordionDetails>
              <Typography sx={{ color: 'text.secondary' }}>{a}</Typography>
            </AccordionDetails>
          </Accordion>
        ))}
      </Box>

      <Alert severity="info">
        Developer tools are protected by role, and these docs leave out sensitive details of the system on purpose.
      </Alert>
    </Stack>
  );
}
