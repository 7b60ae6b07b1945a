import SignInScreen from '@/components/auth/SignInScreen';

export default function SignInPage() {
  return <SignInScreen />;
}
