import ExamsPage from '@/components/exams/ExamsPage';

export default function Exams() {
  return <ExamsPage />;
}
