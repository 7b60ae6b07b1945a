// The owner's administration panel: members, join requests and local records.
import { domainClient, type ActionResult, type Doc } from './core';

const call = domainClient('admin');

export interface AdminPanel {
  companyContext: { success: boolean; companyId?: string; companyName?: string; email?: string; error?: string };
  org: Doc | null;
  joinRequests: Doc[];
  members: Doc[];
  isOwner: boolean;
}

export const adminLoadPanel = () => call<AdminPanel>('admin_load_panel_cmd', {});

export const adminApproveJoinRequest = (requestId: string) =>
  call<ActionResult>('admin_approve_join_request_cmd', { requestId });

export const adminRejectJoinRequest = (requestId: string) =>
  call<ActionResult>('admin_reject_join_request_cmd', { requestId });

export const adminUpdateUserModules = (input: { userId: string; allowedModules: string[] }) =>
  call<ActionResult>('admin_update_user_modules_cmd', { input });

export const adminListLocalUsers = () => call<ActionResult<Doc[]>>('admin_list_local_users_cmd', {});

export const adminListLocalCompanies = () => call<ActionResult<Doc[]>>('admin_list_local_companies_cmd', {});

export const adminDeleteLocalUser = (userId: string) => call<ActionResult>('admin_delete_local_user_cmd', { userId });

export const adminDeleteLocalCompany = (companyId: string) =>
  call<ActionResult>('admin_delete_local_company_cmd', { companyId });
