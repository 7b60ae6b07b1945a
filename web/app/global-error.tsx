'use client';

import CriticalErrorScreen from '@/components/screens/CriticalErrorScreen';
import { interLatin } from '@/components/theme/inter';

export default function GlobalError({ error, reset }: { error: unknown; reset: () => void }) {
  return (
    <html lang="en">
      <body className={interLatin.className}>
        <title>Quorin Zelk School</title>
        <CriticalErrorScreen error={error} reset={reset} />
      </body>
    </html>
  );
}
