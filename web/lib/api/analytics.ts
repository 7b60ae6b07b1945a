// The reports page's data.
import { domainClient, type ActionResult, type Doc } from './core';

const call = domainClient('analytics');

export const analyticsGetReportsPageData = (range?: string | null) =>
  call<ActionResult<Doc>>('analytics_get_reports_page_data_cmd', { input: { range: range || '30d' } });
