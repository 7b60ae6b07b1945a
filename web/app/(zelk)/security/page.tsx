import SecurityPage from '@/components/welfare/SecurityPage';

export default function Page() {
  return <SecurityPage />;
}
