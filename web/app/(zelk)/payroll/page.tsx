import PayrollPage from '@/components/payroll/PayrollPage';

export default function Payroll() {
  return <PayrollPage />;
}
