import LoadingScreen from '@/components/screens/LoadingScreen';

export default function Loading() {
  return <LoadingScreen />;
}
