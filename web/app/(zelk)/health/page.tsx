import HealthPage from '@/components/welfare/HealthPage';

export default function Page() {
  return <HealthPage />;
}
