import { StrictMode, type ReactNode } from 'react';
import { render } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { AppProvider, useApp, type AppState } from '../core/AppProvider';
import { AppRoutes } from '../frame/AppRoutes';
import { LessonOverlay, TourProvider } from '../pages/learn/tour';
import { SetupChecklistProvider } from '../widgets/hooks';
import type { Brand } from '../core/types';
import { FakeNative } from './fakeNative';

export const brand = (id: string, name: string, extra: Partial<Brand> = {}): Brand => ({
  id,
  tenant_id: 't1',
  name,
  tenant_name: 'مجموعهٔ یک',
  role: 'editor',
  policy: null,
  accounts: [],
  accounts_error: null,
  ...extra,
});

let latestApp: AppState | null = null;
/** Renders nothing; keeps the app state of the provider around it for `appNow`. */
export function AppProbe() {
  latestApp = useApp();
  return null;
}
export const appNow = (): AppState => {
  if (!latestApp) throw new Error('no AppProbe rendered');
  return latestApp;
};

let currentPath = '';
let visited: string[] = [];
function PathProbe() {
  const location = useLocation();
  currentPath = location.pathname + location.search;
  if (visited[visited.length - 1] !== currentPath) visited.push(currentPath);
  return null;
}
export const pathNow = () => currentPath;
/** Every path the router showed since `renderApp`, also those the route table sent on at once. */
export const visitedPaths = (): readonly string[] => visited;

/** A native side that answers the start-up reads: settings, no stored session, a plain checklist. */
export function baseNative(): FakeNative {
  return new FakeNative()
    .onUntyped('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: [] })
    .onUntyped('restore_session', null)
    .onUntyped('setup_checklist', { first_run: false, items: [] })
    .onUntyped('last_brand', null)
    .onUntyped('current_account', { username: 'sara', admin: false })
    .onUntyped('access_view', { access: { permissions: [] } })
    .onUntyped('server_status', { state: 'online' })
    .onUntyped('take_deep_link', null)
    .onUntyped('app_version', '0.6.9')
    .onUntyped('auto_sync_now', null)
    .onUntyped('account_brand', null)
    .onUntyped('account_locales', { currencies: [] })
    .onUntyped('account_prefs', {})
    .onUntyped('account_rate', null);
}

/** A native side with a stored session for these brands and, optionally, a last brand. */
export function signedInNative(brands: Brand[], last?: Brand): FakeNative {
  return baseNative()
    .onUntyped('restore_session', { account: { username: 'sara' }, brands })
    .onUntyped('last_brand', last ? { tenant_id: last.tenant_id, brand_id: last.id, brand_name: last.name } : null);
}

export function renderApp(native: FakeNative, path = '/', extra?: ReactNode) {
  native.install();
  visited = [];
  return render(
    <StrictMode>
      <MemoryRouter initialEntries={[path]}>
        <AppProvider>
          <SetupChecklistProvider>
            <TourProvider>
              <AppRoutes />
              <LessonOverlay />
              <PathProbe />
              {extra}
            </TourProvider>
          </SetupChecklistProvider>
        </AppProvider>
      </MemoryRouter>
    </StrictMode>,
  );
}
