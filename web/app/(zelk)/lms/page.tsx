import LmsPage from '@/components/teaching/LmsPage';

export default function Lms() {
  return <LmsPage />;
}
