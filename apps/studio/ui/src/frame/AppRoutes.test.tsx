import { StrictMode } from 'react';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { APP_ROUTES, isAppRoute } from '../core/routes';
import { ErrorBoundary } from '../core/ErrorBoundary';
import { setupView } from '../testing/frameCatalogSetup';
import { baseNative, brand, pathNow, renderApp, signedInNative } from '../testing/render';
import { NAV_GROUPS } from './nav';

const b1 = brand('b1', 'یک');

describe('start decision', () => {
  it('shows the restore line while the session is checked', async () => {
    const native = baseNative().hold('restore_session');
    renderApp(native, '/');
    expect(await screen.findByRole('status')).toHaveTextContent('در حال بازیابی نشست قبلی...');
  });

  it('waits for the setup checklist', async () => {
    const native = baseNative().hold('setup_checklist');
    renderApp(native, '/');
    await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('در حال باز کردن استودیو...'));
  });

  it.each([
    ['signed out, "/"', () => baseNative(), '/', '/login'],
    ['signed out, a framed path', () => baseNative(), '/dashboard', '/login'],
    ['signed out, brand selection', () => baseNative(), '/brand-select', '/login'],
    ['signed in without a brand, "/"', () => signedInNative([b1]), '/', '/brand-select'],
    ['signed in without a brand, home still opens', () => signedInNative([b1]), '/dashboard', '/dashboard'],
    ['signed in with a brand, "/"', () => signedInNative([b1], b1), '/', '/dashboard'],
    ['signed in, "/login" goes to the start path', () => signedInNative([b1], b1), '/login', '/dashboard'],
    ['an unknown path', () => signedInNative([b1], b1), '/nowhere/at/all', '/dashboard'],
    ['first run opens the setup page', () => baseNative().on('setup_checklist', setupView({ first_run: true })), '/', '/setup'],
  ])('%s', async (_name, make, path, expected) => {
    renderApp(make(), path);
    await waitFor(() => expect(pathNow()).toBe(expected));
  });

  it('opens every page of the route list', async () => {
    for (const route of APP_ROUTES.filter((r) => r !== '/')) {
      cleanup();
      renderApp(route === '/login' ? baseNative() : signedInNative([b1], b1), route);
      await waitFor(() => expect(pathNow()).toBe(route));
    }
  });

  it('every navigation item leads to a page of the route table', () => {
    const paths = NAV_GROUPS.flatMap((g) => g.items.map((i) => i.path));
    expect(paths.length).toBeGreaterThan(20);
    expect(paths.filter((p) => !isAppRoute(p))).toEqual([]);
  });

  it.each([
    ['/brand-book', 'دفتر برند'],
    ['/brand-identity', 'هویت برند'],
    ['/templates', 'قالب‌ها'],
  ])('%s opens in the frame with its navigation item current', async (route, label) => {
    renderApp(signedInNative([b1], b1), route);
    const nav = await screen.findByRole('navigation', { name: 'پیمایش اصلی' });
    expect(within(nav).getByRole('link', { name: label })).toHaveAttribute('aria-current', 'page');
    expect(pathNow()).toBe(route);
  });
});

describe('error boundary', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('replaces a crashed tree with the reload screen and logs "app.render"', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Crash(): never {
      throw new Error('secret detail');
    }
    render(
      <StrictMode>
        <MemoryRouter>
          <ErrorBoundary>
            <Crash />
          </ErrorBoundary>
        </MemoryRouter>
      </StrictMode>,
    );
    expect(screen.getByRole('heading', { name: 'خطایی رخ داد' })).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent('نمایش این صفحه انجام نشد. برنامه را دوباره بارگذاری کنید.');
    expect(screen.getByRole('button', { name: 'بارگذاری مجدد' })).toBeInTheDocument();
    expect(warn).toHaveBeenCalledWith('studio.error', 'app.render');
    expect(document.body.textContent).not.toContain('secret detail');
  });
});
