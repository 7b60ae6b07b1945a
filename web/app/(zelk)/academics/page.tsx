import AcademicsPage from '@/components/academics/AcademicsPage';

export default function Academics() {
  return <AcademicsPage />;
}
