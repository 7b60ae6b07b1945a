import OverridesEditor from '@/components/developer/OverridesEditor';

export default function DeveloperOverrides() {
  return <OverridesEditor />;
}
