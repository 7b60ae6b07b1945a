import LogsPage from '@/components/pages/LogsPage';

export default function Logs() {
  return <LogsPage />;
}
