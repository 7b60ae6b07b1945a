import ProfilePage from '@/components/user_profile/ProfilePage';

export default function Profile() {
  return <ProfilePage />;
}
