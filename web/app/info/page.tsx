import InfoPage from '@/components/pages/InfoPage';

export default function Info() {
  return <InfoPage />;
}
