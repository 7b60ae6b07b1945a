import AssetsPage from '@/components/assets/AssetsPage';

export default function Page() {
  return <AssetsPage />;
}
