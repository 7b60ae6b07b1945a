'use client';

import { useRouter } from 'next/navigation';
import AppTheme from '@/components/theme/AppTheme';
import { failureDetails } from '@/lib/failure';
import ErrorCard from './ErrorCard';

// Stands in for a route that failed while rendering; the rest of the document stays.
export default function ErrorScreen({ error, reset }: { error: unknown; reset?: () => void }) {
  const router = useRouter();
  const { message } = failureDetails(error);
  return (
    <AppTheme>
      <ErrorCard
        heading="Something went wrong"
        line="We hit an unexpected error. You can try again or head back to the dashboard."
        message={message}
        caption="If this keeps happening, contact support."
        onRetry={reset}
        onDashboard={() => router.push('/')}
        secondLabel="Go back"
        secondIcon="back"
        onSecond={() => router.back()}
      />
    </AppTheme>
  );
}
