import StaffPage from '@/components/payroll/StaffPage';

export default function Staff() {
  return <StaffPage />;
}
