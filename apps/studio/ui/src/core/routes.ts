// The paths of the route table ("/" leads to the start path). `frame/AppRoutes` has one page for
// each of PAGE_ROUTES; a route that comes from the native side (a notice, a next step, a
// suggestion) leads somewhere only when it matches one of these.
import { matchPath } from 'react-router';

/** The framed pages besides home. */
export const PAGE_ROUTES = [
  '/templates',
  '/templates/projects/:projectId',
  '/curation',
  '/brand-book',
  '/brand-identity',
  '/queue',
  '/direct-post',
  '/assistant',
  '/photo-studio',
  '/article',
  '/settings',
  '/features',
  '/capability',
  '/library',
  '/welcome',
  '/learn',
  '/tasks',
  '/inbox',
  '/connections',
  '/brand-console',
  '/wallet',
  '/ai-models',
  '/notices',
  '/costs',
  '/usage',
  '/support',
  '/catalog',
  '/batch',
  '/campaigns',
  '/research',
] as const;

export type PageRoute = (typeof PAGE_ROUTES)[number];

export const APP_ROUTES: readonly string[] = ['/', '/login', '/brand-select', '/dashboard', '/setup', '/setup/advanced', ...PAGE_ROUTES];

/** Whether a path of the front end (query and fragment allowed) leads to a page of the route table. */
export function isAppRoute(to: string): boolean {
  const path = to.replace(/[?#].*$/, '') || '/';
  return APP_ROUTES.some((pattern) => matchPath({ path: pattern, end: true }, path) !== null);
}
