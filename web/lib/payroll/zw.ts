// The Zimbabwean statutory deductions of a monthly US-dollar gross pay, computed on the page
// as the gross is typed. The bands and rates are the table the native side stores records
// with (data/zw-payroll.json), and every step is the same double operation in the same order,
// so the page shows exactly the figures the record will hold.
import rules from '@/data/zw-payroll.json';

export interface ZwDeductions {
  country: 'ZW';
  currency: 'USD';
  gross: number;
  paye: number;
  aidsLevy: number;
  nssaEmployee: number;
  nssaEmployer: number;
  totalDeductions: number;
  net: number;
  employerCost: number;
}

// To cents, halves away from zero (every amount here is at least 0, where Math.round agrees).
const round2 = (x: number) => Math.round(x * 100) / 100;

function payeOf(g: number): number {
  const bands = rules.payeBands;
  for (let i = 0; i < bands.length; i++) {
    const b = bands[i];
    if (b.upTo !== null && g > b.upTo) continue;
    return i === 0 ? 0 : round2((g - b.over) * b.rate + b.base);
  }
  return 0;
}

/** The deductions of a gross pay; a negative or non-finite gross counts as 0. */
export function calculateZwDeductions(gross: number): ZwDeductions {
  const g = Number.isFinite(gross) ? Math.max(0, gross) : 0;
  const paye = payeOf(g);
  const aidsLevy = round2(rules.aidsLevyRate * paye);
  const nssaEmployee = round2(Math.min(g, rules.nssaCeiling) * rules.nssaRate);
  const nssaEmployer = nssaEmployee;
  const employerCost = round2(g + nssaEmployer);
  const totalDeductions = round2(nssaEmployee + (paye + aidsLevy));
  const net = round2(Math.max(g - totalDeductions, 0));
  return { country: 'ZW', currency: 'USD', gross: g, paye, aidsLevy, nssaEmployee, nssaEmployer, totalDeductions, net, employerCost };
}

/** A record's net pay: `net`, else `netPay`, else 0. */
export function recordNet(record: Record<string, unknown>): number {
  const v = record.net ?? record.netPay;
  const n = typeof v === 'number' ? v : Number(v ?? 0);
  return Number.isFinite(n) ? n : 0;
}
