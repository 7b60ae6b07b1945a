'use client';

import AppTheme from '@/components/theme/AppTheme';
import { failureDetails } from '@/lib/failure';
import ErrorCard from './ErrorCard';

// Shown when the root layout itself failed: nothing of the interface is left,
// so leaving loads the start page as a new document.
export default function CriticalErrorScreen({ error, reset }: { error: unknown; reset: () => void }) {
  const { message, digest } = failureDetails(error);
  const reload = () => window.location.assign('/');
  return (
    <AppTheme>
      <ErrorCard
        heading="Critical error"
        line="A critical error affected the app. Try refreshing or go to the dashboard."
        message={message}
        digest={digest}
        caption="If it keeps happening, contact support with the details above."
        onRetry={reset}
        onDashboard={reload}
        secondLabel="Go home"
        secondIcon="home"
        onSecond={reload}
      />
    </AppTheme>
  );
}
