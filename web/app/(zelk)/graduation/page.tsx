import GraduationPage from '@/components/library/GraduationPage';

export default function Page() {
  return <GraduationPage />;
}
