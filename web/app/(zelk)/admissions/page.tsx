import AdmissionsPage from '@/components/admissions/AdmissionsPage';

export default function Admissions() {
  return <AdmissionsPage />;
}
