import IndexRedirect from '@/components/auth/IndexRedirect';

// The window opens here; the signed-in state decides where the user goes.
export default function StartPage() {
  return <IndexRedirect />;
}
