import TimetablePage from '@/components/teaching/TimetablePage';

export default function Timetable() {
  return <TimetablePage />;
}
