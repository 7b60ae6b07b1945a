import StaffPage from '@/components/payroll/StaffPage';

export default function Hr() {
  return <StaffPage />;
}
