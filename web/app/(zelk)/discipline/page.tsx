import DisciplinePage from '@/components/welfare/DisciplinePage';

export default function Page() {
  return <DisciplinePage />;
}
