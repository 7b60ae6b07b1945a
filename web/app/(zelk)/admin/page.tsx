import AdministrationPage from '@/components/admin/AdministrationPage';

export default function Admin() {
  return <AdministrationPage />;
}
