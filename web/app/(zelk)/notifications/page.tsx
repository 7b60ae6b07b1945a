import NotificationsPage from '@/components/pages/NotificationsPage';

export default function Notifications() {
  return <NotificationsPage />;
}
