import UserGuide from '@/components/docs/UserGuide';

export default function UserGuidePage() {
  return <UserGuide />;
}
