// The organisation's receipt design.
import { domainClient, type ActionResult, type Doc } from './core';

const call = domainClient('receipt');

export interface ReceiptDesign {
  settings: Record<string, boolean>;
  branding: Doc;
}

export async function receiptGetDesignForCurrentOrg(): Promise<ReceiptDesign | null> {
  const a = await call<ActionResult<ReceiptDesign>>('receipt_get_design_for_current_org_cmd', {});
  return a && a.success && a.data ? a.data : null;
}

export async function receiptUpdateDesignForCurrentOrg(
  settings: Record<string, boolean>,
): Promise<ActionResult<ReceiptDesign>> {
  const a = await call<ActionResult<ReceiptDesign>>('receipt_update_design_for_current_org_cmd', { settings });
  if (a && a.success) return { success: true, data: a.data };
  return { success: false, error: a?.error || 'Failed to save receipt design' };
}
