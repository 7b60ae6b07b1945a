import DeveloperGuide from '@/components/docs/DeveloperGuide';

export default function DeveloperGuidePage() {
  return <DeveloperGuide />;
}
