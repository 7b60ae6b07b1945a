import ProfilePage from '@/components/profile/ProfilePage';

export default function Profile() {
  return <ProfilePage />;
}
