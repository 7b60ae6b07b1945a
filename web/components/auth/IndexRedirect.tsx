'use client';

import { useEffect } from 'react';
import { useRouter } from 'next/navigation';
import LoadingScreen from '@/components/screens/LoadingScreen';
import { useAuth } from './AuthProvider';

// The start page: once the signed-in state is known, the dashboard or sign-in
// takes its place. Until then the loading screen stays.
export default function IndexRedirect() {
  const { isLoaded, isSignedIn } = useAuth();
  const router = useRouter();
  // Both places the start page can lead to are fetched while the signed-in state is asked.
  useEffect(() => {
    router.prefetch('/sign-in');
    router.prefetch('/dashboard');
  }, [router]);
  useEffect(() => {
    if (!isLoaded) return;
    router.replace(isSignedIn ? '/dashboard' : '/sign-in');
  }, [isLoaded, isSignedIn, router]);
  return <LoadingScreen />;
}
