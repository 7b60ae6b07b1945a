// The organisation's audit log.
import { domainClient, type ActionResult, type Doc } from './core';

const call = domainClient('audit');

export const auditGetAuditLogsByOrg = (orgId: string, limit: number = 100) =>
  call<ActionResult<Doc[]>>('audit_get_audit_logs_by_org_cmd', { orgId, limit });
