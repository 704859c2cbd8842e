import { StrictMode } from 'react';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { FakeNative } from '../../testing/fakeNative';
import { formatBytes } from '../../widgets/format';
import { ImageRouteChooser, nowSentence } from './ImageRouteChooser';
import type { RouteLeg, RoutePlace, RouteView } from './imageRoutes';
import { formatDuration, LocalAiPanel, type LocalAiStatus, type LocalFeature } from './LocalAiPanel';

const feature = (name: string, more: Partial<LocalFeature> = {}): LocalFeature => ({
  feature: name,
  state: 'off',
  on: false,
  paused: false,
  test_ms: null,
  missing_bytes: 1_576_635_179,
  download_bytes: 1_576_635_179,
  model: name === 'vision' ? 'Qwen3-VL 2B (llama.cpp)' : 'ormbg (ONNX Runtime)',
  licences: ['MIT (llama.cpp)', 'Apache-2.0 (Qwen3-VL)'],
  gpu: false,
  verdict: { feature: name, status: 'available', reason: null, params: {} },
  progress: null,
  error: null,
  ...more,
});

const status = (vision: Partial<LocalFeature> = {}, cutout: Partial<LocalFeature> = {}): LocalAiStatus => ({
  features: [feature('vision', vision), feature('cutout', cutout)],
});

const VISION_SWITCH = 'توصیف عکس روی همین رایانه';
const CUTOUT_SWITCH = 'حذف پس‌زمینه روی همین رایانه';

function mount(native: FakeNative) {
  native.install();
  return render(
    <StrictMode>
      <LocalAiPanel />
    </StrictMode>,
  );
}

const itemOf = (title: RegExp) => screen.getByRole('heading', { name: title }).closest('li') as HTMLElement;

describe('formatBytes and formatDuration', () => {
  it('writes decimal sizes and short durations', () => {
    expect(formatBytes(1e9)).toBe('۱ گیگابایت');
    expect(formatBytes(1_576_635_179)).toBe('۱٫۶ گیگابایت');
    expect(formatBytes(400_000)).toBe('۱ مگابایت');
    expect(formatBytes(0)).toBe('۱ مگابایت');
    expect(formatBytes(171_005_279)).toBe('۱۷۱ مگابایت');
    expect(formatDuration(999)).toBe('کمتر از یک ثانیه');
    expect(formatDuration(1250)).toBe('۱٫۳ ثانیه');
  });
});

describe('LocalAiPanel', () => {
  it('switches a feature on, follows its progress events and stops the download', async () => {
    const n = new FakeNative()
      .on('local_ai_status', status())
      .on('local_ai_set', status({ on: true, state: 'installing' }))
      .on('local_ai_cancel', status({ on: true, state: 'installing' }));
    mount(n);
    const toggle = await screen.findByRole('switch', { name: VISION_SWITCH });
    expect(toggle).not.toBeChecked();
    expect(within(itemOf(/بینایی ماشین/)).getByText(/فقط با پردازنده اجرا می‌شود/)).toBeInTheDocument();
    expect(within(itemOf(/بینایی ماشین/)).getByText(/دانلود یک‌باره: ۱٫۶ گیگابایت/)).toBeInTheDocument();
    await userEvent.click(toggle);
    expect(n.callsOf('local_ai_set')).toEqual([{ feature: 'vision', on: true }]);
    // Installing: the switch waits, a bar with a total of 0 has a maximum of 1.
    expect(await screen.findByRole('switch', { name: VISION_SWITCH })).toBeDisabled();
    const bar = screen.getByRole('progressbar', { name: /پیشرفت آماده‌سازی توصیف عکس محصول/ });
    expect(bar).toHaveAttribute('max', '1');
    act(() => n.emitUntyped('local-ai', status({ on: true, state: 'installing', progress: { done: 500_000_000, total: 1_576_635_179 } })));
    expect(screen.getByRole('progressbar', { name: /پیشرفت/ })).toHaveAttribute('max', '1576635179');
    expect(screen.getByText(/۵۰۰ مگابایت از ۱٫۶ گیگابایت؛ اگر قطع شود/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'توقف دانلود' }));
    expect(n.callsOf('local_ai_cancel')).toEqual([{ feature: 'vision' }]);
    act(() => n.emitUntyped('local-ai', status({ on: true, state: 'failed', error: 'localai.canceled', progress: { done: 5, total: 9 } })));
    const item = itemOf(/بینایی ماشین/);
    expect(within(item).getByText('آماده نشد', { selector: 'span' })).toBeInTheDocument();
    expect(within(item).getByRole('alert')).not.toBeEmptyDOMElement();
    expect(within(item).getByRole('switch')).toBeEnabled();
  });

  it('keeps an unavailable feature off but lets it be switched off', async () => {
    const unavailable = { feature: 'vision', status: 'unavailable' as const, reason: 'ram.insufficient', params: { have_mb: '4000', need_mb: '8192' } };
    mount(new FakeNative().on('local_ai_status', status({ verdict: unavailable }, { verdict: unavailable, on: true, state: 'off' })));
    const vision = await screen.findByRole('switch', { name: VISION_SWITCH });
    expect(vision).toBeDisabled();
    expect(screen.getByRole('switch', { name: CUTOUT_SWITCH })).toBeEnabled();
    const line = within(itemOf(/بینایی ماشین/)).getByText(/توان این رایانه: غیرفعال — /);
    expect(line.textContent).not.toMatch(/پردازنده اجرا/);
  });

  it('shows the ready, paused and off sentences', async () => {
    const n = new FakeNative().on(
      'local_ai_status',
      status({ on: true, state: 'ready', gpu: true, missing_bytes: 0, test_ms: 1250 }, { state: 'off', missing_bytes: 0 }),
    );
    mount(n);
    expect(await screen.findByText('آماده است؛ آزمون روی عکس نمونه ۱٫۳ ثانیه طول کشید.')).toBeInTheDocument();
    expect(screen.getByText(/با کارت گرافیک اجرا می‌شود/)).toBeInTheDocument();
    expect(screen.getByText('خاموش است؛ فایل‌ها روی رایانه هستند و روشن کردن فوری است.')).toBeInTheDocument();
    expect(within(itemOf(/بینایی ماشین/)).getByText('روشن')).toBeInTheDocument();
    act(() => n.emitUntyped('local-ai', status({ on: true, state: 'ready', paused: true, missing_bytes: 0 })));
    expect(screen.getByText(/موقتاً خاموش شد تا کارت گرافیک آزاد شود/)).toBeInTheDocument();
  });

  it('asks before removing the downloaded files, one question at a time', async () => {
    const n = new FakeNative()
      .on('local_ai_status', status({ missing_bytes: 1000 }, { missing_bytes: 5, download_bytes: 10 }))
      .on('local_ai_remove', status());
    mount(n);
    const removes = await screen.findAllByRole('button', { name: 'حذف فایل‌های دانلود‌شده' });
    expect(removes).toHaveLength(2);
    await userEvent.click(removes[0]!);
    const ask = screen.getByRole('group', { name: /تأیید حذف فایل‌های توصیف عکس/ });
    await userEvent.click(screen.getByRole('button', { name: 'حذف فایل‌های دانلود‌شده' }));
    expect(screen.queryByRole('group', { name: /تأیید حذف فایل‌های توصیف عکس/ })).toBeNull();
    await userEvent.click(within(screen.getByRole('group', { name: /حذف پس‌زمینه/ })).getByRole('button', { name: 'انصراف' }));
    expect(screen.queryByRole('group')).toBeNull();
    expect(ask).not.toBeInTheDocument();
    await userEvent.click(screen.getAllByRole('button', { name: 'حذف فایل‌های دانلود‌شده' })[0]!);
    await userEvent.click(screen.getByRole('button', { name: 'بله، حذف شود' }));
    expect(n.callsOf('local_ai_remove')).toEqual([{ feature: 'vision' }]);
    await waitFor(() => expect(screen.queryByRole('button', { name: 'حذف فایل‌های دانلود‌شده' })).toBeNull());
  });

  it('shows a failed action above the list and an unreadable status', async () => {
    const n = new FakeNative().on('local_ai_status', status()).fail('local_ai_set', 'localai.unavailable');
    mount(n);
    await userEvent.click(await screen.findByRole('switch', { name: CUTOUT_SWITCH }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
  });

  it('says so when the status cannot be read', async () => {
    mount(new FakeNative().fail('local_ai_status', 'app.unknown'));
    expect(await screen.findByRole('alert')).toHaveTextContent('وضعیت این بخش خوانده نشد؛ برنامه را دوباره باز کنید.');
    expect(screen.queryByRole('switch')).toBeNull();
  });
});

describe('LocalAiPanel with background removal given to ComfyUI', () => {
  const NOT_BUILT = { feature: 'cutout', status: 'unavailable' as const, reason: 'feature.not_ready', params: {} };
  const routeWith = (cutout: RouteLeg, choice: RoutePlace = 'auto'): RouteView => ({
    choice: { generate: 'auto', edit: 'auto', cutout: choice },
    route: { generate: { engine: 'comfy', ready: true, fallback: false }, edit: { engine: 'comfy', ready: true, fallback: false }, cutout },
    comfy_known: true,
    onnx_cutout: false,
    cloud_generate: false,
    cloud_edit: false,
  });
  const comfyReady: RouteLeg = { engine: 'comfy', ready: true, fallback: false };
  const cutoutItem = () => itemOf(/^حذف پس‌زمینه روی همین رایانه$/);

  it('says ComfyUI removes the backgrounds, in the words of the route chooser, and nothing of the cloud', async () => {
    mount(new FakeNative().on('local_ai_status', status({}, { verdict: NOT_BUILT })).on('image_route_read', routeWith(comfyReady)));
    await waitFor(() => expect(within(cutoutItem()).getByText(nowSentence(comfyReady, 'auto'))).toBeInTheDocument());
    const item = cutoutItem();
    expect(item.textContent).toContain('الان: ComfyUI همین رایانه');
    expect(item.textContent).not.toContain('هنوز آماده نیست؛ در حال ساخت است.');
    expect(item.textContent).not.toContain('سرویس ابری با رضایت شما');
    expect(within(item).getByText('روشن', { selector: 'span' })).toBeInTheDocument();
    expect(within(item).getByRole('status')).toHaveTextContent('آماده است؛ پس‌زمینه با ComfyUI همین رایانه جدا می‌شود.');
    // The switch is the studio's own small model, in ComfyUI's place.
    expect(within(item).getByRole('switch', { name: 'مدل کوچک حذف پس‌زمینه به‌جای ComfyUI' })).not.toBeChecked();
    // Describing photos is not ComfyUI's: its item is as it was.
    expect(within(itemOf(/بینایی ماشین/)).getByRole('switch', { name: VISION_SWITCH })).toBeInTheDocument();
  });

  const otherRoutes: [string, RouteView | null, string][] = [
    ['ComfyUI without its models', routeWith({ engine: 'comfy', ready: false, fallback: false }, 'local'), 'هنوز آماده نیست؛ ComfyUI همین رایانه برای این کار کامل نشده است.'],
    ['the cloud', routeWith({ engine: 'cloud', ready: true, fallback: false }, 'cloud'), 'خاموش است؛ سرویس ابری با رضایت شما به کار می‌رود.'],
    ['an unreadable route', null, 'خاموش است؛ سرویس ابری با رضایت شما به کار می‌رود.'],
  ];
  it.each(otherRoutes)('with %s says what serves it', async (_case, route, sentence) => {
    const n = new FakeNative().on('local_ai_status', status({}, { verdict: NOT_BUILT }));
    if (route) n.on('image_route_read', route);
    else n.fail('image_route_read', 'workspace.io');
    mount(n);
    await waitFor(() => expect(within(cutoutItem()).getByRole('status')).toHaveTextContent(sentence));
    expect(within(cutoutItem()).queryByText('روشن', { selector: 'span' })).toBeNull();
  });

  it('follows a choice saved in the route chooser of the same page', async () => {
    const cloudLeg: RouteLeg = { engine: 'cloud', ready: true, fallback: false };
    const n = new FakeNative()
      .on('local_ai_status', status({}, { verdict: NOT_BUILT }))
      .on('image_route_read', routeWith(comfyReady))
      .on('image_route_save', routeWith(cloudLeg, 'cloud'));
    n.install();
    render(
      <StrictMode>
        <LocalAiPanel />
        <ImageRouteChooser />
      </StrictMode>,
    );
    await waitFor(() => expect(within(cutoutItem()).getByRole('status')).toHaveTextContent(/با ComfyUI همین رایانه/));
    const reads = n.callsOf('image_route_read').length;
    await userEvent.click(within(screen.getByRole('group', { name: 'جدا کردن محصول از عکس' })).getByLabelText('ابری'));
    await waitFor(() => expect(within(cutoutItem()).getByRole('status')).toHaveTextContent('سرویس ابری با رضایت شما'));
    // The saved answer itself, not a read of its own.
    expect(n.callsOf('image_route_read')).toHaveLength(reads);
  });
});
