import TransportPage from '@/components/transport/TransportPage';

export default function TransportRoute() {
  return <TransportPage />;
}
