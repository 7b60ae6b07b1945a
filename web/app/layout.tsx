import type { Metadata, Viewport } from 'next';
import type { ReactNode } from 'react';
import { AppRouterCacheProvider } from '@mui/material-nextjs/v16-appRouter';
import AuthProvider from '@/components/auth/AuthProvider';
import AppTheme from '@/components/theme/AppTheme';
import { interLatin } from '@/components/theme/inter';

// The page icons and the sharing image are the files beside this layout
// (favicon.ico, icon.ico, apple-icon.png, opengraph-image.png).
export const metadata: Metadata = {
  metadataBase: new URL('zelk://localhost'),
  title: 'Quorin Zelk School',
  description:
    'Quorin Zelk School — desktop-first school management for students, fees, attendance, and campus operations.',
};

export const viewport: Viewport = {
  width: 'device-width',
  initialScale: 1,
};

export default function RootLayout({ children }: Readonly<{ children: ReactNode }>) {
  return (
    <html lang="en">
      <body className={interLatin.className}>
        <AuthProvider>
          <AppRouterCacheProvider options={{ enableCssLayer: true }}>
            <AppTheme>{children}</AppTheme>
          </AppRouterCacheProvider>
        </AuthProvider>
      </body>
    </html>
  );
}
