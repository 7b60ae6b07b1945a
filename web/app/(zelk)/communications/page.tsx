import CommunicationsPage from '@/components/welfare/CommunicationsPage';

export default function Page() {
  return <CommunicationsPage />;
}
