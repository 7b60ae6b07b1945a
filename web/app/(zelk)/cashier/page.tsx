import CashierPage from '@/components/finance/cashier/CashierPage';

export default function CashierRoute() {
  return <CashierPage />;
}
