import DashboardHome from '@/components/pages/DashboardHome';

export default function DashboardPage() {
  return <DashboardHome />;
}
