import AlumniPage from '@/components/library/AlumniPage';

export default function Page() {
  return <AlumniPage />;
}
