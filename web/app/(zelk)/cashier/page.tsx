import CashierPage from '@/components/cashier/CashierPage';

export default function CashierRoute() {
  return <CashierPage />;
}
