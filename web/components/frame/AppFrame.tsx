'use client';

import { useMemo, type ReactNode } from 'react';
import Box from '@mui/material/Box';
import Stack from '@mui/material/Stack';
import { ModuleAccessProvider, useModuleAccess } from '@/components/access/ModuleAccess';
import { DeveloperRuntimeProvider } from '@/components/developer/DeveloperRuntime';
import OrgThemeApplier from '@/components/developer/OrgThemeApplier';
import { CurrencyProvider } from '@/components/finance/CurrencyProvider';
import { departmentsFor, type AccessSeed } from '@/lib/navigation';
import DesktopTopBar from './DesktopTopBar';
import FrameFooter from './FrameFooter';
import MobileTopBar from './MobileTopBar';
import ModuleAccessGuard from './ModuleAccessGuard';
import OwnerAutoSync from './OwnerAutoSync';
import SideMenu from './SideMenu';

// The signed-in frame: the department menu, the top bars and the module
// access guard around each page, with the organisation's developer runtime.
export default function AppFrame({ children }: { children: ReactNode }) {
  const { role, allowedModules, userId, orgOwnerId, companyId, isOwner } = useModuleAccess();

  // The module list keeps its identity while the signed-in user stays the same.
  const departments = useMemo(
    () => departmentsFor({ role, allowedModules, userId, orgOwnerId }),
    [role, allowedModules, userId, orgOwnerId],
  );
  const seed = useMemo<AccessSeed>(
    () => ({ role, allowedModules, userId, orgOwnerId, companyId }),
    [role, allowedModules, userId, orgOwnerId, companyId],
  );

  return (
    <ModuleAccessProvider seed={seed}>
      <CurrencyProvider companyId={companyId}>
        <DeveloperRuntimeProvider orgId={companyId}>
          <Box sx={{ display: 'flex', minHeight: '100vh', bgcolor: 'background.default' }}>
            <SideMenu departments={departments} />
            <MobileTopBar departments={departments} />
            <Box component="main" sx={{ flexGrow: 1, minWidth: 0, height: '100vh', overflow: 'auto' }}>
              <Stack spacing={2} sx={{ alignItems: 'center', mx: 3, pb: 5, mt: { xs: 8, md: 0 }, pt: { md: 2 } }}>
                <OrgThemeApplier />
                {isOwner && <OwnerAutoSync />}
                <DesktopTopBar />
                <Box sx={{ width: '100%', maxWidth: 1700, display: 'flex', flexDirection: 'column', alignItems: 'center' }}>
                  <ModuleAccessGuard>{children}</ModuleAccessGuard>
                </Box>
                <FrameFooter />
              </Stack>
            </Box>
          </Box>
        </DeveloperRuntimeProvider>
      </CurrencyProvider>
    </ModuleAccessProvider>
  );
}
