// Payroll records, leave requests and the organisation's assets.
import { deleteOutcome, domainClient, type ActionResult, type Doc } from './core';

const call = domainClient('payroll');
const assets = domainClient('assets');

type List = ActionResult<Doc[]>;
type One = ActionResult<Doc>;

export const payrollGetOrgMembersForHr = () => call<List>('payroll_get_org_members_for_hr_cmd', {});
export const payrollCreateRecord = (data: Doc) => call<One>('payroll_create_record_cmd', { data });
export const payrollCreateLeaveRequest = (data: Doc) => call<One>('payroll_create_leave_request_cmd', { data });
export const payrollGetRecordsByOrg = (orgId: string) => call<List>('payroll_get_records_by_org_cmd', { orgId });
export const payrollGetRecordsForCurrentOrg = (limit: number = 500) =>
  call<List>('payroll_get_records_for_current_org_cmd', { limit });
export const payrollGetLeaveRequestsForCurrentOrg = (limit: number = 300) =>
  call<List>('payroll_get_leave_requests_for_current_org_cmd', { limit });
export const payrollUpdateRecord = (recordId: string, data: Doc) =>
  call<One>('payroll_update_record_cmd', { recordId, data });
export const payrollUpdateLeaveRequest = (requestId: string, data: Doc) =>
  call<One>('payroll_update_leave_request_cmd', { requestId, data });

export const payrollDeleteRecord = async (recordId: string) =>
  deleteOutcome(
    await call<ActionResult<boolean>>('payroll_delete_record_cmd', { recordId }),
    'Failed to delete payroll record',
  );

export const payrollDeleteLeaveRequest = async (requestId: string) =>
  deleteOutcome(
    await call<ActionResult<boolean>>('payroll_delete_leave_request_cmd', { requestId }),
    'Failed to delete leave request',
  );

export const assetsGetAssetsForCurrentOrg = (limit: number = 500) =>
  assets<List>('assets_get_assets_for_current_org_cmd', { limit });
export const assetsCreateAsset = (data: Doc) => assets<One>('assets_create_asset_cmd', { data });
export const assetsUpdateAsset = (assetId: string, data: Doc) =>
  assets<One>('assets_update_asset_cmd', { assetId, data });
export const assetsDeleteAsset = (assetId: string) =>
  assets<ActionResult<boolean>>('assets_delete_asset_cmd', { assetId });
