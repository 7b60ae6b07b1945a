import LoadingScreen from '@/components/screens/LoadingScreen';

// The start page holds the loading screen until the signed-in state decides
// where the user goes.
export default function StartPage() {
  return <LoadingScreen />;
}
