import ReportsPage from '@/components/reports/ReportsPage';

export default function Reports() {
  return <ReportsPage />;
}
