import FeesPage from '@/components/fees/FeesPage';

export default function FeesRoute() {
  return <FeesPage />;
}
