import AboutPage from '@/components/pages/AboutPage';

export default function About() {
  return <AboutPage />;
}
