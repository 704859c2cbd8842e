import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { useNavigate, type NavigateFunction } from 'react-router';
import { act } from '@testing-library/react';
import { AppProbe, appNow, baseNative, brand, pathNow, renderApp, signedInNative, visitedPaths } from '../../testing/render';
import type { FakeNative } from '../../testing/fakeNative';
import { noOnboarding } from '../../testing/frameCatalogSetup';
import { LATER_LABEL } from '../../widgets/format';
import { connectionLines, draftKey, formatSize, type Checklist, type ChecklistItem, type Scenario, type Stage } from './setup';

const b1 = brand('b1', 'کافه');
const b2 = brand('b2', 'نانوایی');

const item = (id: string, group: string, extra: Partial<ChecklistItem> = {}): ChecklistItem => ({
  id,
  group,
  since: 1,
  kind: 'optional',
  default: false,
  status: 'todo',
  title: `عنوان ${id}`,
  what: `چرای ${id}`,
  on: 'روشن',
  off: 'خاموش',
  later: 'بعداً در تنظیمات',
  where: { route: '/settings', anchor: null, label: 'تنظیمات' },
  acquire: 'none',
  needs: null,
  new: false,
  advanced: false,
  reason: null,
  chosen: false,
  ...extra,
});

const stage = (id: string, groups: string[], extra: Partial<Stage> = {}): Stage => ({
  id,
  title: `مرحلهٔ ${id}`,
  lead: '',
  groups,
  scenarios: [],
  chosen: null,
  advanced: false,
  ...extra,
});

const scenario = (id: string, items: Record<string, boolean>, recommended = false): Scenario => ({
  id,
  title: `سناریوی ${id}`,
  recommended,
  for_whom: 'همه',
  does: 'کاری',
  needs: 'هیچ',
  cost: 'رایگان',
  download: 'ندارد',
  later: 'عوض‌شدنی',
  where: { route: '/setup', anchor: null, label: 'راه‌اندازی' },
  items,
  recommended_for: [],
  route: null,
});

function checklist(extra: Partial<Checklist> = {}): Checklist {
  return {
    version: 6,
    version_seen: 6,
    first_run: true,
    mcp_path: '/opt/pel mora/ondrix',
    machine: { tier: 'standard', title_fa: 'رایانهٔ معمولی', scenario_fa: 'ابری', notes_fa: [] },
    groups: [
      { id: 'account', title: 'ورود و برند' },
      { id: 'photos', title: 'عکس‌ها' },
      { id: 'agents', title: 'دستیارها' },
    ],
    stages: [
      stage('account', ['account']),
      stage('photos', ['photos'], { scenarios: [scenario('light', { fonts: true, library_templates: true }), scenario('none', {})] }),
      stage('agents', ['agents'], { advanced: true }),
    ],
    items: [
      item('sign_in', 'account', { kind: 'required', status: 'done', where: { route: '/login', anchor: null, label: 'ورود' } }),
      item('brand', 'account', { kind: 'required', where: { route: '/brand-select', anchor: null, label: 'انتخاب برند' } }),
      item('fonts', 'photos', { kind: 'recommended', chosen: true }),
      item('library_templates', 'photos'),
      item('local_cutout', 'photos', { status: 'unavailable' }),
      item('mcp', 'agents', { advanced: true, where: { route: '/setup', anchor: 'mcp', label: 'راه‌اندازی' } }),
    ],
    ...extra,
  };
}

function native(view: Checklist, signedIn = false): FakeNative {
  const n = signedIn ? signedInNative([b1], b1) : baseNative();
  return n
    .on('setup_checklist', view)
    .on('setup_prepare', { view, failed: {} })
    .on('setup_later', view)
    .on('onboarding_view', noOnboarding);
}

const STEPS = /قدم‌های راه‌اندازی|بخش‌های پیشرفته/;
const stepList = () => screen.getByRole('navigation', { name: STEPS });
/** Clicks the page's button of that name (not the step list's). */
async function go(name: string) {
  await screen.findByRole('navigation', { name: STEPS });
  const button = (await screen.findAllByRole('button', { name })).find((b) => !stepList().contains(b));
  await userEvent.click(button!);
}
const toSummary = async () => userEvent.click(within(await screen.findByRole('navigation', { name: STEPS })).getByRole('button', { name: 'جمع‌بندی' }));

describe('setup helpers', () => {
  it.each([
    [999_999_999, '۱٬۰۰۰ مگابایت'],
    [1_000_000_000, '۱ گیگابایت'],
    [1_550_000_000, '۱٫۶ گیگابایت'],
    [200, '۱ مگابایت'],
  ])('a download of %d bytes is %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it('quotes the connection program for a POSIX shell and writes JSON for the manual line', () => {
    const lines = connectionLines('/home/a "b"/$x/ondrix');
    expect(lines[0]!.line).toBe('claude mcp add pelmora-studio -- "/home/a \\"b\\"/\\$x/ondrix"');
    expect(lines[1]!.line).toBe('codex mcp add pelmora-studio -- "/home/a \\"b\\"/\\$x/ondrix"');
    expect(JSON.parse(lines[2]!.line)).toEqual({ command: '/home/a "b"/$x/ondrix', args: [] });
  });
});

describe('setup page', () => {
  it('opens before sign-in in a bare screen: sign-in still to do, the brand after it, links closed but sign-in', async () => {
    renderApp(native(checklist()), '/setup');
    expect(await screen.findByRole('heading', { level: 1, name: 'به استودیوی پلمورا خوش آمدید' })).toBeInTheDocument();
    expect(screen.queryByRole('navigation', { name: 'پیمایش اصلی' })).toBeNull();
    const signIn = document.getElementById('sign_in')!;
    expect(signIn).toHaveAttribute('data-status', 'todo');
    expect(document.getElementById('brand')).toHaveAttribute('data-status', 'after_sign_in');
    expect(within(document.getElementById('brand')!).getByText('پس از ورود', { selector: 'span' })).toBeInTheDocument();
    expect(within(signIn).getByRole('link', { name: 'رفتن به ورود' })).toHaveAttribute('href', '/login');
    expect(within(document.getElementById('brand')!).getByRole('link', { name: 'رفتن به انتخاب برند' })).toHaveAttribute('aria-disabled', 'true');
    expect(screen.getByRole('alert')).toHaveTextContent('ورود قبلی روی این رایانه هست ولی نشست بازیابی نشد؛ برای انتخاب برند دوباره وارد شوید.');
    // the advanced stage is not a step of the main setup
    expect(within(stepList()).getAllByRole('button').map((b) => b.textContent)).toEqual(['۱. مرحلهٔ account', '۲. مرحلهٔ photos', 'جمع‌بندی']);
  });

  it('a scenario ticks its items; unticking one keeps the scenario and sends the item false', async () => {
    const n = native(checklist());
    renderApp(n, '/setup');
    await go('قدم بعد');
    await userEvent.click(screen.getByRole('radio', { name: /سناریوی light/ }));
    const templates = within(document.getElementById('library_templates')!).getByRole('checkbox');
    expect(templates).toBeChecked();
    const fonts = within(document.getElementById('fonts')!).getByRole('checkbox');
    await userEvent.click(fonts);
    expect(screen.getByRole('radio', { name: /سناریوی light/ })).toBeChecked();
    expect(within(document.getElementById('local_cutout')!).getByRole('checkbox')).toBeDisabled();
    await go('جمع‌بندی');
    await go('آماده‌سازی و ادامه');
    await screen.findByText('همه‌چیز آماده شد.');
    expect(n.callsOf('setup_prepare')).toEqual([
      {
        choices: { sign_in: true, brand: true, fonts: false, library_templates: true, local_cutout: false },
        scenarios: { photos: 'light' },
      },
    ]);
  });

  it('a required item cannot be unticked and is listed on the summary though its choice is false', async () => {
    renderApp(native(checklist()), '/setup');
    const box = within(await screen.findByText('عنوان brand', { selector: 'strong' }).then((e) => e.closest('li')!)).getByRole('checkbox');
    expect(box).toBeChecked();
    expect(box).toBeDisabled();
    await toSummary();
    expect(within(stepList()).getByRole('button', { name: 'جمع‌بندی' })).toHaveAttribute('aria-current', 'step');
    const summary = screen.getByRole('region', { name: 'جمع‌بندی' });
    const first = within(summary).getByText(/۱\. مرحلهٔ account/).closest('li')!;
    expect(first).toHaveTextContent('عنوان sign_in، عنوان brand');
  });

  it('shows per-item failures, counts them and offers to try again', async () => {
    const n = native(checklist()).on('setup_prepare', { view: checklist(), failed: { fonts: 'app.unknown' } });
    renderApp(n, '/setup');
    await toSummary();
    await go('آماده‌سازی و ادامه');
    expect(await screen.findByText('۱ مورد آماده نشد؛ دلیلش زیر همان مورد آمده است.')).toBeInTheDocument();
    expect(within(screen.getByRole('region', { name: 'موارد آماده‌نشده' })).getByText('عنوان fonts')).toBeInTheDocument();
    await go('تلاش دوباره');
    await waitFor(() => expect(n.callsOf('setup_prepare')).toHaveLength(2));
    expect(n.callsOf('setup_prepare')[1]).toEqual(n.callsOf('setup_prepare')[0]);
  });

  it('a failed preparation shows its error and returns to the choices', async () => {
    const n = native(checklist()).fail('setup_prepare', 'setup.invalid');
    renderApp(n, '/setup');
    await toSummary();
    await go('آماده‌سازی و ادامه');
    await waitFor(() => expect(screen.getAllByRole('alert').length).toBeGreaterThan(1));
    expect(screen.getByRole('button', { name: 'آماده‌سازی و ادامه' })).toBeEnabled();
  });

  it('"/setup#mcp" of an advanced item moves to the advanced page and opens its stage', async () => {
    renderApp(native(checklist()), '/setup#mcp');
    expect(await screen.findByRole('heading', { level: 1, name: 'تنظیمات پیشرفته' })).toBeInTheDocument();
    expect(pathNow()).toBe('/setup/advanced');
    await waitFor(() => expect(within(stepList()).getByRole('button', { name: '۱. مرحلهٔ agents' })).toHaveAttribute('aria-current', 'step'));
    const mcp = document.getElementById('mcp')!;
    expect(within(mcp).getByLabelText('فرمان اتصال Claude Code')).toHaveTextContent('claude mcp add pelmora-studio -- "/opt/pel mora/ondrix"');
    await waitFor(() => expect(mcp).toHaveClass('assistant-flash'));
  });

  it('without stages each group is a stage; without a stage of the mode only the summary is left', async () => {
    renderApp(native(checklist({ stages: [] })), '/setup');
    await screen.findByRole('heading', { level: 2, name: 'قدم ۱ از ۳: ورود و برند' });
    expect(within(stepList()).getAllByRole('button')).toHaveLength(4);
  });

  it('advanced mode with no advanced stage shows only the summary', async () => {
    renderApp(native(checklist({ stages: [stage('account', ['account'])] })), '/setup/advanced');
    const nav = await screen.findByRole('navigation', { name: 'بخش‌های پیشرفته' });
    expect(within(nav).getAllByRole('button').map((b) => b.textContent)).toEqual(['پایان']);
    expect(screen.getByRole('button', { name: 'اعمال انتخاب‌ها' })).toBeInTheDocument();
  });

  it('main and advanced keep their own drafts; "بعداً" clears only its own', async () => {
    window.sessionStorage.setItem(draftKey('advanced'), JSON.stringify({ step: 0, choices: { mcp: true }, scenarios: {} }));
    const n = native(checklist());
    renderApp(n, '/setup');
    await go(LATER_LABEL);
    await waitFor(() => expect(pathNow()).toBe('/login'));
    expect(n.callsOf('setup_later')[0]!.choices).not.toHaveProperty('mcp');
    expect(window.sessionStorage.getItem(draftKey('main'))).toBeNull();
    expect(JSON.parse(window.sessionStorage.getItem(draftKey('advanced'))!).choices).toEqual({ mcp: true });
  });

  it('moving from the main setup to the advanced one keeps each draft apart', async () => {
    window.sessionStorage.setItem(draftKey('advanced'), JSON.stringify({ step: 0, choices: { mcp: true }, scenarios: {} }));
    renderApp(native(checklist()), '/setup');
    await toSummary();
    await userEvent.click(screen.getByRole('link', { name: 'باز کردن بخش پیشرفته' }));
    await screen.findByRole('heading', { level: 1, name: 'تنظیمات پیشرفته' });
    expect(within(document.getElementById('mcp')!).getByRole('checkbox')).toBeChecked();
    expect(JSON.parse(window.sessionStorage.getItem(draftKey('advanced'))!).choices).toEqual({ mcp: true });
    expect(JSON.parse(window.sessionStorage.getItem(draftKey('main'))!).step).toBe(2);
  });

  it('signed in, the page is framed and the new items lead to their step', async () => {
    const view = checklist({
      first_run: false,
      items: checklist().items.map((i) => (i.id === 'library_templates' ? { ...i, new: true } : i)),
    });
    renderApp(native(view, true), '/setup');
    expect(await screen.findByRole('navigation', { name: 'پیمایش اصلی' })).toBeInTheDocument();
    expect(await screen.findByText(/۱ گزینهٔ تازه اضافه شده است؛ با نشان «تازه» مشخص‌اند\. در قدم‌های ۲\./)).toBeInTheDocument();
    await waitFor(() => expect(within(stepList()).getByRole('button', { name: '۲. مرحلهٔ photos' })).toHaveAttribute('aria-current', 'step'));
    expect(screen.queryByText('راه‌اندازی:')).toBeNull();
  });

  describe('follows the checklist of the session and brand of now', () => {
    // The studio started signed out: its first checklist still has the sign-in and the brand to do.
    const stale = checklist({ first_run: false, items: checklist().items.map((i) => (i.id === 'sign_in' ? { ...i, status: 'todo' } : i)) });
    const fresh = checklist({ first_run: false, items: checklist().items.map((i) => (i.id === 'sign_in' || i.id === 'brand' ? { ...i, status: 'done' } : i)) });
    let go: NavigateFunction = () => {};
    function Navigator() {
      go = useNavigate();
      return null;
    }
    const status = (id: string) => document.getElementById(id)?.getAttribute('data-status');

    it('when the page opens', async () => {
      let answer = stale;
      const n = native(stale, true).on('setup_checklist', () => answer);
      renderApp(n, '/dashboard', <Navigator />);
      await screen.findByRole('navigation', { name: 'پیمایش اصلی' });
      answer = fresh;
      act(() => void go('/setup'));
      await waitFor(() => expect(status('brand')).toBe('done'));
      expect(status('sign_in')).toBe('done');
    });

    it('when another brand is selected on the page', async () => {
      let answer = stale;
      const n = signedInNative([b1, b2], b1)
        .on('setup_checklist', () => answer)
        .on('setup_prepare', { view: fresh, failed: {} })
        .on('onboarding_view', noOnboarding)
        .on('select_brand', null);
      renderApp(n, '/setup', <AppProbe />);
      await waitFor(() => expect(status('brand')).toBe('todo'));
      answer = fresh;
      await act(() => appNow().selectBrand(b2));
      await waitFor(() => expect(status('brand')).toBe('done'));
    });
  });

  it('lays a stage out: the badge apart from its title, the choices framed, the buttons on one line', async () => {
    const view = checklist({ stages: [stage('account', ['account']), stage('photos', ['photos'], { scenarios: [scenario('light', {}, true), scenario('none', {})] })] });
    renderApp(native(view), '/setup');
    await userEvent.click(within(await screen.findByRole('navigation', { name: STEPS })).getByRole('button', { name: '۲. مرحلهٔ photos' }));
    const light = screen.getByRole('radio', { name: /سناریوی light/ }).closest('label')!;
    expect(light.textContent).toMatch(/^ سناریوی light برای این رایانه پیشنهاد می‌شود/);
    expect(within(light).getByText('برای این رایانه پیشنهاد می‌شود')).toHaveClass('badge', 'badgeOk');
    expect(screen.getByRole('group', { name: 'یکی را انتخاب کنید' })).toHaveClass('choices');
    const later = screen.getAllByRole('button', { name: LATER_LABEL }).find((b) => !stepList().contains(b))!;
    expect(later.parentElement).toHaveClass('actions');
    expect(within(later.parentElement!).getByRole('button', { name: 'قدم قبل' })).toBeInTheDocument();
  });

  it('shows the images panel slot only for the engine scenarios', async () => {
    const view = checklist({
      groups: [{ id: 'images', title: 'تصویر' }],
      stages: [stage('images', ['images'], { scenarios: [scenario('cloud', {}), scenario('install', {})], chosen: 'cloud' })],
      items: [],
    });
    renderApp(native(view), '/setup');
    await screen.findByRole('radio', { name: /سناریوی cloud/ });
    expect(screen.queryByText(/نصب یا انتخاب ComfyUI/)).toBeNull();
    await userEvent.click(screen.getByRole('radio', { name: /سناریوی install/ }));
    expect(screen.getByText(/نصب یا انتخاب ComfyUI پس از ورود و انتخاب برند/)).toBeInTheDocument();
  });
});

describe('first-run redirect', () => {
  it.each([
    ['signed out, "/"', false, '/', '/setup'],
    ['signed in, "/dashboard"', true, '/dashboard', '/setup'],
  ])('%s opens the setup page', async (_name, signedIn, path, expected) => {
    renderApp(native(checklist(), signedIn), path);
    await waitFor(() => expect(pathNow()).toBe(expected));
    await screen.findByRole('heading', { level: 1, name: 'به استودیوی پلمورا خوش آمدید' });
    // nothing else showed before the setup page
    expect(visitedPaths()).toEqual([path, '/setup']);
  });

  it('"/login" still opens at first run', async () => {
    renderApp(native(checklist()), '/login');
    await screen.findByRole('textbox');
    expect(pathNow()).toBe('/login');
  });

  it('waits for the checklist before choosing the start', async () => {
    const n = native(checklist()).hold('setup_checklist');
    renderApp(n, '/');
    await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('در حال باز کردن استودیو...'));
    expect(pathNow()).toBe('/');
    n.release('setup_checklist');
    n.resolveNext('setup_checklist', checklist());
    await waitFor(() => expect(pathNow()).toBe('/setup'));
  });

  it('a finished setup starts as before', async () => {
    renderApp(native(checklist({ first_run: false })), '/');
    await waitFor(() => expect(pathNow()).toBe('/login'));
  });

  it('the frame lists a newer item outside the setup page and leads to its mode', async () => {
    const view = checklist({
      first_run: false,
      items: checklist().items.map((i) => (i.id === 'mcp' ? { ...i, new: true } : i)),
    });
    {
      renderApp(native(view, true), '/dashboard');
      await userEvent.click(await screen.findByRole('button', { name: /اعلان‌ها/ }));
      const line = await screen.findByText(/گزینهٔ تازه به چک‌لیست راه‌اندازی اضافه شده است \(عنوان mcp\)/);
      await userEvent.click(within(line.closest('p')!).getByRole('button', { name: 'دیدن و انتخاب' }));
      await waitFor(() => expect(pathNow()).toBe('/setup/advanced'));
    }
  });

  it('on the setup page itself the frame neither lists nor counts the new items', async () => {
    const view = checklist({
      first_run: false,
      items: checklist().items.map((i) => (i.id === 'fonts' ? { ...i, new: true } : i)),
    });
    renderApp(native(view, true), '/setup');
    await screen.findByText(/۱ گزینهٔ تازه اضافه شده است/);
    const menu = screen.getByRole('button', { name: /اعلان‌ها/ });
    expect(menu).toHaveAccessibleName('اعلان‌ها');
    await userEvent.click(menu);
    expect(screen.queryByText(/گزینهٔ تازه به چک‌لیست راه‌اندازی/)).toBeNull();
  });
});
