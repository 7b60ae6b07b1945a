import StudentsPage from '@/components/school/StudentsPage';

export default function SchoolPage() {
  return <StudentsPage />;
}
