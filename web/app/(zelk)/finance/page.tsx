import FinancePage from '@/components/finance/FinancePage';

export default function Finance() {
  return <FinancePage />;
}
