import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { formatMegabytes, verdictReasonText } from './capability';

const b1 = brand('b1', 'کافه');

const report = (over: Record<string, unknown> = {}) => ({
  profile: {
    os_build: null,
    cpu_name: 'Made CPU',
    cpu_cores: 8,
    ram_total_mb: 16384,
    ram_free_mb: 8000,
    gpus: [{ name: 'NVIDIA GeForce RTX 4060', vendor: 'nvidia', dedicated_mb: 8192, free_mb: 0, driver: '560.94', compute: '8.9' }],
    directml: true,
    webview2: '2.44.0',
    engines: { lumara: { state: 'wrong_version', found: '0.7.0', pinned: '0.8.2' } },
    providers: {},
    ...over,
  },
  services: {
    comfyui: { reachable: false, url: 'http://127.0.0.1:8188', version: '', model: null },
    llm_local: { reachable: true, url: 'http://127.0.0.1:8080', version: '', model: 'qwen2.5-7b' },
  },
  verdicts: [
    { feature: 'app', status: 'available', reason: null, params: {} },
    { feature: 'documents', status: 'unavailable', reason: 'feature.not_ready', params: {} },
    { feature: 'ai_image', status: 'busy', reason: 'gpu.busy', params: { free_mb: '1536', need_mb: '6144' } },
  ],
});

describe('capability texts', () => {
  it('formats sizes in megabytes and gigabytes', () => {
    expect(formatMegabytes(1536)).toBe('۱٫۵ گیگابایت');
    expect(formatMegabytes(1024)).toBe('۱ گیگابایت');
    expect(formatMegabytes(1023)).toBe('۱٬۰۲۳ مگابایت');
    for (const v of [0, -5, NaN, undefined, null, 'x']) expect(formatMegabytes(v)).toBe('نامشخص');
  });

  it('words the reasons from their params', () => {
    const cases: [string | null, Record<string, string>, string][] = [
      [null, {}, ''],
      ['provider.unreachable', { provider: 'comfyui,llm_local' }, 'ComfyUI یا مدل زبانی محلی در دسترس نیست.'],
      ['cpu.insufficient', { have: '2', need: '4' }, 'پردازنده ۲ هسته دارد؛ دست‌کم ۴ هسته لازم است.'],
      ['os.too_old', { have: '', need: '19044' }, 'نسخهٔ لینوکس این رایانه سنجیده نشد.'],
      ['engine.missing', { engine: 'lumara' }, 'موتور Lumara روی این رایانه پیدا نشد.'],
      ['gpu.insufficient', { have_mb: '0', need_mb: '6144' }, 'کارت گرافیک NVIDIA با دست‌کم ۶ گیگابایت حافظه لازم است (این رایانه: نامشخص).'],
      ['something.new', {}, 'این قابلیت روی این رایانه در دسترس نیست.'],
    ];
    for (const [reason, params, text] of cases) expect(verdictReasonText({ reason, params })).toBe(text);
  });
});

describe('capability page', () => {
  it('lists the verdicts but not the features still being made, the hardware, engines and services', async () => {
    const n = signedInNative([b1], b1).on('check_capability', report());
    renderApp(n, '/capability');
    const features = await screen.findByRole('region', { name: 'قابلیت‌ها روی این رایانه' });
    expect(within(features).getByText('خود برنامه')).toBeInTheDocument();
    expect(within(features).queryByText('خواندن سند و جدول محصول')).toBeNull();
    const image = within(features).getByText('ساخت تصویر با هوش مصنوعی روی همین رایانه').closest('li')!;
    expect(within(image).getByText('مشغول')).toHaveClass('status', 'busy');
    expect(image).toHaveTextContent('۱٫۵ گیگابایت آزاد است و ۶ گیگابایت لازم است');

    const hardware = screen.getByRole('region', { name: 'سخت‌افزار' });
    // A free figure of 0 still shows, as unknown.
    expect(hardware).toHaveTextContent('۸ گیگابایت حافظه · نامشخص آزاد');
    expect(hardware).toHaveTextContent('Vulkan: هست');
    expect(hardware).toHaveTextContent('۸ هسته');
    expect(hardware).toHaveTextContent('نسخهٔ لینوکس سنجیده نشد');
    expect(hardware).toHaveTextContent('دیسک آزاد: نامشخص · WebKitGTK: 2.44.0');

    const engines = screen.getByRole('region', { name: 'موتور‌ها و سرویس‌ها' });
    expect(engines).toHaveTextContent('Lumara (موتور قالب) نسخهٔ 0.7.0 (لازم: 0.8.2)');
    expect(engines).toHaveTextContent('مدل زبانی محلی qwen2.5-7b');
    expect(engines).toHaveTextContent('ComfyUI (هوش تصویر) پاسخ نمی‌دهد؛ اگر مدل محلی ندارید لازم نیست.');
  });

  it('a failed measurement offers a retry, and measuring again calls the command again', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1).fail('check_capability', 'capability.failed');
    renderApp(n, '/capability');
    expect(await screen.findByRole('alert')).toHaveTextContent('سنجش این رایانه انجام نشد. دوباره تلاش کنید.');
    n.on('check_capability', report({ gpus: [], webview2: null }));
    await user.click(screen.getByRole('button', { name: 'تلاش دوباره' }));
    const hardware = await screen.findByRole('region', { name: 'سخت‌افزار' });
    expect(hardware).toHaveTextContent('کارت گرافیک سخت‌افزاری پیدا نشد');
    expect(hardware).toHaveTextContent('WebKitGTK: پیدا نشد');
    await user.click(screen.getByRole('button', { name: 'سنجش دوباره' }));
    expect(n.calls.filter((c) => c.command === 'check_capability').length).toBeGreaterThanOrEqual(3);
  });
});
