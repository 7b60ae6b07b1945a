import ReportsPage from '@/components/analytics/ReportsPage';

export default function Reports() {
  return <ReportsPage />;
}
