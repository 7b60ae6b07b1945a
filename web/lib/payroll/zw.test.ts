import { describe, expect, it } from 'vitest';
import shared from '@/data/zw-payroll.cases.json';
import { calculateZwDeductions, recordNet } from './zw';

describe('the deductions shared with the native side', () => {
  it.each(shared.cases.map((c) => [c.gross, c] as const))('gross %s', (gross, c) => {
    const d = calculateZwDeductions(gross);
    expect(d.paye).toBe(c.paye);
    expect(d.aidsLevy).toBe(c.aidsLevy);
    expect(d.nssaEmployee).toBe(c.nssaEmployee);
    expect(d.nssaEmployer).toBe(c.nssaEmployer);
    expect(d.paye + d.aidsLevy).toBe(c.tax);
    expect(d.totalDeductions).toBe(c.totalDeductions);
    expect(d.net).toBe(c.net);
    expect(d.employerCost).toBe(c.employerCost);
  });
});

describe('page-only cases', () => {
  it.each([-50, 0, Number.NaN])('gross %s gives nothing', (gross) => {
    const d = calculateZwDeductions(gross);
    expect([d.gross, d.paye, d.aidsLevy, d.nssaEmployee, d.totalDeductions, d.net, d.employerCost]).toEqual([0, 0, 0, 0, 0, 0, 0]);
  });

  it('reads the net of a record', () => {
    expect(recordNet({ net: 757.35, netPay: 1 })).toBe(757.35);
    expect(recordNet({ netPay: 12 })).toBe(12);
    expect(recordNet({})).toBe(0);
  });
});
