import AttendancePage from '@/components/teaching/AttendancePage';

export default function Attendance() {
  return <AttendancePage />;
}
