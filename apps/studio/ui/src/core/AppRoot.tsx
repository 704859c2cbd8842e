import { BrowserRouter } from 'react-router';
import { AppRoutes } from '../frame/AppRoutes';
import { SetupChecklistProvider } from '../widgets/hooks';
import { AppProvider } from './AppProvider';
import { ErrorBoundary } from './ErrorBoundary';

export function AppRoot() {
  return (
    <BrowserRouter>
      <ErrorBoundary>
        <AppProvider>
          <SetupChecklistProvider>
            <AppRoutes />
          </SetupChecklistProvider>
        </AppProvider>
      </ErrorBoundary>
    </BrowserRouter>
  );
}
