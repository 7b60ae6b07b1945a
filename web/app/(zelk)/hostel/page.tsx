import HostelPage from '@/components/hostel/HostelPage';

export default function HostelRoute() {
  return <HostelPage />;
}
