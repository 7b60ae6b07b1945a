import SettingsPage from '@/components/pages/SettingsPage';

export default function Settings() {
  return <SettingsPage />;
}
