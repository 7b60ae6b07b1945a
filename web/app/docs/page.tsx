import DocsHub from '@/components/docs/DocsHub';

export default function DocsPage() {
  return <DocsHub />;
}
