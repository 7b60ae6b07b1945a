'use client';

import ErrorScreen from '@/components/screens/ErrorScreen';

export default function RouteError({ error, reset }: { error: unknown; reset: () => void }) {
  return <ErrorScreen error={error} reset={reset} />;
}
