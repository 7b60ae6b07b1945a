// Per-organisation developer settings and override files.
import { domainClient, opt, type ActionResult, type Doc } from './core';

const developer = domainClient('developer');
const overrides = domainClient('overrides');

export interface DeveloperSettings {
  orgId: string;
  devModeEnabled: boolean;
  variables: Record<string, unknown>;
  bootstrapScript: string;
  updatedAt?: string;
  [key: string]: unknown;
}

export async function developerGetSettings(orgId?: string | null): Promise<ActionResult<DeveloperSettings>> {
  if (!orgId) return { success: false, error: 'Organisation required' };
  return developer<ActionResult<DeveloperSettings>>('developer_get_settings_cmd', { orgId });
}

export const developerUpdateSettings = (orgId: string | null | undefined, settings: Doc) =>
  developer<ActionResult<DeveloperSettings>>('developer_update_settings_cmd', { orgId: opt(orgId), settings });

export interface OverrideFile {
  path: string;
  content: string;
  contentType: string;
  updatedAt?: string;
}

export const overridesListFiles = () =>
  overrides<ActionResult<{ files: { id: string; path: string; updatedAt?: string; contentType: string }[] }>>(
    'overrides_list_files_cmd',
    {},
  );

export const overridesGetFile = (path: string) =>
  overrides<ActionResult<{ file: OverrideFile | null }>>('overrides_get_file_cmd', { path });

export const overridesDeleteFile = (path: string) => overrides<ActionResult>('overrides_delete_file_cmd', { path });

export const overridesUpsertFile = (input: { path: string; content: string; contentType?: string }) =>
  overrides<ActionResult>('overrides_upsert_file_cmd', { input });

export const overridesResolveOrDefault = (path: string, defaultContent: string) =>
  overrides<ActionResult<{ content: string; source: 'override' | 'default' }>>('overrides_resolve_or_default_cmd', {
    path,
    defaultContent,
  });

export const overridesRunShellCommand = (input: unknown) =>
  overrides<ActionResult>('overrides_run_shell_command_cmd', { input });
