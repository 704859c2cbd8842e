import { BrowserRouter } from 'react-router';
import { AppRoutes } from '../frame/AppRoutes';
import { LessonOverlay, TourProvider } from '../pages/learn/tour';
import { SetupChecklistProvider } from '../widgets/hooks';
import { AppProvider } from './AppProvider';
import { ErrorBoundary } from './ErrorBoundary';
import { useViewportCheck } from './useViewportCheck';

export function AppRoot() {
  useViewportCheck();
  return (
    <BrowserRouter>
      <ErrorBoundary>
        <AppProvider>
          <SetupChecklistProvider>
            <TourProvider>
              <AppRoutes />
              <LessonOverlay />
            </TourProvider>
          </SetupChecklistProvider>
        </AppProvider>
      </ErrorBoundary>
    </BrowserRouter>
  );
}
