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
import AutoStoriesOutlined from '@mui/icons-material/AutoStoriesOutlined';
import ExpandMoreRounded from '@mui/icons-material/ExpandMoreRounded';
import { ExampleBlock, HeroCard, LinkButton, SectionCard } from './parts';

const THEME_EXAMPLE = `{
  "brandName": "Hillside Academy",
  "logoUrl": "/logo.png",
  "palette": {
    "primary": "#0AA775",
    "secondary": "#1976d2"
  },
  "shape": { "borderRadius": 12 },
  "typography": { "fontFamily": "Inter, system-ui, sans-serif" }
}`;

const NAVIGATION_EXAMPLE = `{
  "sections": [
    {
      "title": "System",
      "items": [
        { "id": "dev-overrides", "title": "Developer Overrides", "path": "/admin/dev", "enabled": true }
      ]
    }
  ]
}`;

const DASHBOARD_EXAMPLE = `{
  "cards": {
    "stats": true,
    "quickNavigation": true,
    "topRef": false
  }
}`;

const TEMPLATE_EXAMPLE = `<h1>Invoice {{invoice.number}}</h1>
<p>Billed to {{customer.name}}</p>
<p class="total">Total: {{invoice.total}}</p>`;

const WORKFLOW_EXAMPLE = `{
  "name": "invoice-approval",
  "when": { "type": "invoice", "amountAbove": 5000 },
  "require": { "role": "finance_manager" }
}`;

const TOPICS: [string, string][] = [
  ['Where to edit', '#where-to-edit'],
  ['File types', '#file-types'],
  ['Config examples', '#examples'],
  ['Validation & safety', '#validation-safety'],
  ['Troubleshooting', '#troubleshooting'],
];

const FAQ: [string, string][] = [
  ['Why are my changes not visible?', 'Save the file, then refresh. Only the parts of the interface wired to read an override change.'],
  ['Can I use terminal commands freely?', 'No. The terminal is sandboxed and limited to your organisation’s override files.'],
  [
    'What is the safest way to roll out changes?',
    'In small steps, checking each one. Deleting an override always brings back the default.',
  ],
];

export default function DeveloperGuide() {
  return (
    <Stack spacing={3}>
      <HeroCard
        chips={['Developer Guide', 'Security-aware', 'Override-driven customization']}
        heading="Customize safely, ship faster"
        actions={
          <LinkButton href="/docs/users" variant="outlined" icon={<AutoStoriesOutlined />}>
            Open User Tutorials
          </LinkButton>
        }
      >
        The built-in overrides editor changes your organisation&apos;s theme, navigation, templates and workflows without
        touching anyone else&apos;s.
        <Alert severity="info" sx={{ mt: 2 }}>
          The editor opens from the developer route, /admin/dev.
        </Alert>
      </HeroCard>

      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 6 }}>
          <SectionCard title="Quick start checklist">
            <ol>
              <li>Open the editor and pick a file in the tree.</li>
              <li>Edit it and validate it.</li>
              <li>Save and check the result.</li>
            </ol>
          </SectionCard>
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <SectionCard title="Capability overview">
            <ul>
              <li>A code editor with tabs.</li>
              <li>A folder and file tree.</li>
              <li>JSON formatting and validation.</li>
              <li>A sandboxed terminal limited to the organisation&apos;s override files.</li>
            </ul>
          </SectionCard>
        </Grid>
      </Grid>

      <SectionCard title="Popular developer topics">
        <Stack direction="row" spacing={2} useFlexGap sx={{ flexWrap: 'wrap' }}>
          {TOPICS.map(([label, href]) => (
            <Link key={href} component={NextLink} href={href} underline="hover" sx={{ fontWeight: 600 }}>
              {label}
            </Link>
          ))}
        </Stack>
      </SectionCard>

      <SectionCard id="where-to-edit" title="Where to edit">
        Users with the developer role open the editor at /admin/dev. Every change applies to your own organisation only.
      </SectionCard>

      <SectionCard title="File browser and editor controls">
        The file tree sits on the left and the tabbed editor on the right. Common actions:
        <ul>
          <li>Open a file from the tree.</li>
          <li>&quot;Format&quot; tidies a JSON file.</li>
          <li>&quot;Save&quot; stores the active file; &quot;Save All&quot; stores every changed tab.</li>
          <li>Deleting an override returns that file to its default.</li>
        </ul>
      </SectionCard>

      <SectionCard id="file-types" title="What you can modify (file types)">
        <ul>
          <li>
            <code>ui/*.json</code> — theme, navigation and dashboard layout.
          </li>
          <li>
            <code>templates/**/*.hbs</code> — interface and e-mail templates in Handlebars.
          </li>
          <li>
            <code>workflows/*.json</code> — workflow rules.
          </li>
          <li>
            <code>.txt</code> and other plain text — stored as text.
          </li>
        </ul>
        Only the parts of the interface wired to read an override change when you edit it.
      </SectionCard>

      <SectionCard id="examples" title="Examples">
        <Typography sx={{ fontWeight: 700, mt: 1 }}>
          Example: <code>ui/theme.json</code>
        </Typography>
        <ExampleBlock label="Theme config" syntax="json" code={THEME_EXAMPLE} />
        <Typography sx={{ fontWeight: 700, mt: 3 }}>
          Example: <code>ui/navigation.json</code>
        </Typography>
        <ExampleBlock label="Navigation map" syntax="json" code={NAVIGATION_EXAMPLE} />
        <Typography variant="body2" sx={{ mt: 1 }}>
          Tip: every path must be a real route; <code>enabled</code> controls whether the item is shown.
        </Typography>
        <Typography sx={{ fontWeight: 700, mt: 3 }}>
          Example: <code>ui/dashboard.layout.json</code>
        </Typography>
        <ExampleBlock label="Dashboard layout" syntax="json" code={DASHBOARD_EXAMPLE} />
        <Typography sx={{ fontWeight: 700, mt: 3 }}>
          Example: Handlebars templates (<code>templates/*.hbs</code>)
        </Typography>
        <ExampleBlock label="Template" syntax="handlebars" code={TEMPLATE_EXAMPLE} />
        <Typography variant="body2" sx={{ mt: 1 }}>
          A broken template may fail to render; keep a working copy.
        </Typography>
        <Typography sx={{ fontWeight: 700, mt: 3 }}>
          Example: workflows (<code>workflows/*.json</code>)
        </Typography>
        <ExampleBlock label="Workflow" syntax="json" code={WORKFLOW_EXAMPLE} />
      </SectionCard>

      <SectionCard id="validation-safety" title="Validation and safety">
        JSON is validated when you save, and invalid JSON is not saved. The terminal is sandboxed to your organisation&apos;s
        override files.
      </SectionCard>

      <SectionCard title="Editing workflow (recommended)">
        <ol>
          <li>Pick the file.</li>
          <li>Format the JSON.</li>
          <li>Save and fix any validation errors.</li>
          <li>Refresh and check the result.</li>
          <li>Delete the override to fall back to the default.</li>
        </ol>
      </SectionCard>

      <SectionCard id="troubleshooting" title="Troubleshooting">
        <ul>
          <li>Nothing changed? Save, then refresh.</li>
          <li>Save refused? Fix the JSON syntax the validator points at.</li>
          <li>Unexpected default? Delete the override and create it again from the default.</li>
        </ul>
      </SectionCard>

      <Box>
        <Typography variant="h6" component="h2" sx={{ fontWeight: 700, mb: 1.5 }}>
          Developer FAQ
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
    </Stack>
  );
}
