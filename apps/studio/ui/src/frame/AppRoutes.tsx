// The route table and the start decision.
import { useRef, type ReactNode } from 'react';
import { Navigate, Outlet, Route, Routes, useLocation } from 'react-router';
import { useApp } from '../core/AppProvider';
import { PAGE_ROUTES, type PageRoute } from '../core/routes';
import { BrandBookPage } from '../pages/brand-book/BrandBookPage';
import { BrandIdentityPage } from '../pages/brand-identity/BrandIdentityPage';
import { BrandSelectPage } from '../pages/brand-select/BrandSelectPage';
import { CurationPage } from '../pages/curation/CurationPage';
import { LibraryPage } from '../pages/library/LibraryPage';
import { CampaignsPage } from '../pages/campaigns/CampaignsPage';
import { GroupMakingPage } from '../pages/catalog/GroupMakingPage';
import { TemplateProjectEditor } from '../pages/template-project/TemplateProjectEditor';
import { TemplatesPage } from '../pages/templates/TemplatesPage';
import { HomePage } from '../pages/home/HomePage';
import { LoginPage } from '../pages/login/LoginPage';
import { QueuePage } from '../pages/queue/QueuePage';
import { DirectPostPage } from '../pages/direct-post/DirectPostPage';
import { AssistantPage } from '../pages/assistant/AssistantPage';
import { PhotoStudioPage } from '../pages/photo-studio/PhotoStudioPage';
import { SiteArticlePage } from '../pages/article/SiteArticlePage';
import { FeaturesPage } from '../pages/features/FeaturesPage';
import { CapabilityPage } from '../pages/capability/CapabilityPage';
import { LearnPage } from '../pages/learn/LearnPage';
import { SettingsPage } from '../pages/settings/SettingsPage';
import { WelcomePage } from '../pages/welcome/WelcomePage';
import { BrandConsolePage } from '../pages/brand-console/BrandConsolePage';
import { ConnectionsPage } from '../pages/inbox/ConnectionsPage';
import { InboxPage } from '../pages/inbox/InboxPage';
import { TasksPage } from '../pages/tasks/TasksPage';
import { WalletPage } from '../pages/wallet/WalletPage';
import { AiModelsPage } from '../pages/ai-models/AiModelsPage';
import { NoticesPage } from '../pages/notices/NoticesPage';
import { CostsPage } from '../pages/costs/CostsPage';
import { UsagePage } from '../pages/usage/UsagePage';
import { SupportPage } from '../pages/support/SupportPage';
import { ResearchPage } from '../pages/research/ResearchPage';
import { SetupPage } from '../pages/setup/SetupPage';
import { useSetupChecklist } from '../widgets/hooks';
import { PageFrame } from './PageFrame';
import { useTitleAndFocus } from './titleFocus';

/** A page without the frame; like a framed page, its heading names the window. */
export function BareScreen({ children }: { children: ReactNode }) {
  const screen = useRef<HTMLDivElement>(null);
  useTitleAndFocus(screen, useLocation().pathname);
  return (
    <div className="screen" ref={screen}>
      {children}
    </div>
  );
}

/** Signed in: the page inside the frame (or a bare screen); signed out: off to sign-in. */
export function RequireSession({ children, bare = false }: { children?: ReactNode; bare?: boolean }) {
  const { isLoggedIn } = useApp();
  if (!isLoggedIn) return <Navigate to="/login" replace />;
  const content = children ?? <Outlet />;
  return bare ? <BareScreen>{content}</BareScreen> : <PageFrame>{content}</PageFrame>;
}

/** The setup paths open before sign-in too; signed in they get a frame of their own. */
function SetupFrame() {
  const { isLoggedIn } = useApp();
  return isLoggedIn ? (
    <PageFrame>
      <Outlet />
    </PageFrame>
  ) : (
    <BareScreen>
      <Outlet />
    </BareScreen>
  );
}

/** The framed pages besides home, one for each route of the route list. */
const PAGES: Readonly<Record<PageRoute, () => ReactNode>> = {
  '/templates': () => <TemplatesPage />,
  '/templates/projects/:projectId': () => <TemplateProjectEditor />,
  '/curation': () => <CurationPage />,
  '/brand-book': () => <BrandBookPage />,
  '/brand-identity': () => <BrandIdentityPage />,
  '/queue': () => <QueuePage />,
  '/direct-post': () => <DirectPostPage />,
  '/assistant': () => <AssistantPage />,
  '/photo-studio': () => <PhotoStudioPage />,
  '/article': () => <SiteArticlePage />,
  '/settings': () => <SettingsPage />,
  '/features': () => <FeaturesPage />,
  '/capability': () => <CapabilityPage />,
  '/library': () => <LibraryPage />,
  '/welcome': () => <WelcomePage />,
  '/learn': () => <LearnPage />,
  '/tasks': () => <TasksPage />,
  '/inbox': () => <InboxPage />,
  '/connections': () => <ConnectionsPage />,
  '/brand-console': () => <BrandConsolePage />,
  '/wallet': () => <WalletPage />,
  '/ai-models': () => <AiModelsPage />,
  '/notices': () => <NoticesPage />,
  '/costs': () => <CostsPage />,
  '/usage': () => <UsagePage />,
  '/support': () => <SupportPage />,
  '/catalog': () => <GroupMakingPage />,
  '/batch': () => <GroupMakingPage />,
  '/campaigns': () => <CampaignsPage />,
  '/research': () => <ResearchPage />,
};

export function startPath(isLoggedIn: boolean, hasBrand: boolean): string {
  if (!isLoggedIn) return '/login';
  return hasBrand ? '/dashboard' : '/brand-select';
}

export function AppRoutes() {
  const { session, isLoggedIn, sessionRefused, selectedBrand } = useApp();
  const checklist = useSetupChecklist();
  const { pathname } = useLocation();
  if (session === 'checking' || !checklist.ready) {
    return (
      <BareScreen>
        <p role="status" style={{ padding: 24 }}>
          {session === 'checking' ? 'در حال بازیابی نشست قبلی...' : 'در حال باز کردن استودیو...'}
        </p>
      </BareScreen>
    );
  }
  const start = startPath(isLoggedIn, selectedBrand !== null);
  // At first run the studio opens on the setup page, before sign-in too.
  if (checklist.view?.first_run === true && (pathname === '/' || pathname === '/dashboard')) {
    return <Navigate to="/setup" replace />;
  }
  return (
    <Routes>
      <Route
        path="/login"
        element={
          isLoggedIn && !sessionRefused ? (
            <Navigate to={start} replace />
          ) : (
            <BareScreen>
              <LoginPage />
            </BareScreen>
          )
        }
      />
      <Route
        path="/brand-select"
        element={
          <RequireSession bare>
            <BrandSelectPage />
          </RequireSession>
        }
      />
      <Route element={<SetupFrame />}>
        {/* one page per mode, each with its own draft */}
        <Route path="/setup" element={<SetupPage key="main" />} />
        <Route path="/setup/advanced" element={<SetupPage key="advanced" />} />
      </Route>
      <Route element={<RequireSession />}>
        <Route path="/dashboard" element={<HomePage />} />
        {PAGE_ROUTES.map((path) => (
          <Route key={path} path={path} element={PAGES[path]()} />
        ))}
      </Route>
      <Route path="/" element={<Navigate to={start} replace />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
