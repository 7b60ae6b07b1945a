// Organisation documents: the user's own, and the search of the join screen.
import { domainClient, type ActionResult, type Doc } from './core';

const call = domainClient('orgs');

export const getOrgBridge = (orgId: string) => call<ActionResult<Doc>>('org_get_cmd', { orgId });

export const orgSearch = (query: string, limit: number = 10) =>
  call<ActionResult<Doc[]>>('org_search_cmd', { query, limit });

export const updateOrgBridge = (companyId: string, patch: Doc) =>
  call<ActionResult<Doc>>('admin_update_org_cmd', { companyId, patch });
