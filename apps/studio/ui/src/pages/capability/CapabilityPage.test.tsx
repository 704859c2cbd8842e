import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { brand, renderApp, signedInNative } from '../../testing/render';
import type { CapabilityReply, FontStatus, MachineSnapshot, ToolStatus } from '../../core/commands.gen';
import { formatMegabytes, verdictReasonText } from './capability';

const b1 = brand('b1', 'کافه');

const report = (over: Partial<MachineSnapshot> = {}): CapabilityReply => ({
  profile: {
    os_build: null,
    cpu_name: 'Made CPU',
    disk_free_mb: null,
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
    // With the ComfyUI status built, its row is the status line (empty until the status answers).
    expect(engines).toHaveTextContent('ComfyUI (هوش تصویر)');
    expect(engines).not.toHaveTextContent('پاسخ نمی‌دهد');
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

describe('capability page: measuring again', () => {
  it('reads the engine card again with the report: ComfyUI started meanwhile shows started, and the lists anew', async () => {
    const user = userEvent.setup();
    const stopped = { mode: 'portable', running: 'stopped', python: true };
    const n = signedInNative([b1], b1)
      .on('check_capability', report())
      .onUntyped('comfy_status', stopped)
      .on('tools_status', [tool('lumara', 'missing')])
      .on('fonts_status', []);
    renderApp(n, '/capability');
    const engines = await screen.findByRole('region', { name: 'موتور‌ها و سرویس‌ها' });
    await waitFor(() => expect(engines).toHaveTextContent('روشن نیست'));
    // ComfyUI started by the person and the tool installed outside the page; then «سنجش دوباره».
    const up = report();
    up.services.comfyui = { ...up.services.comfyui!, reachable: true, version: '0.3.40' };
    n.on('check_capability', up).onUntyped('comfy_status', { ...stopped, running: 'own' }).on('tools_status', [tool('lumara', 'ready', { source: 'studio' })]);
    await user.click(screen.getByRole('button', { name: 'سنجش دوباره' }));
    await waitFor(() => expect(engines).toHaveTextContent('روشن است (خودتان روشنش کرده‌اید).'));
    const comfy = within(engines).getByText('ComfyUI (هوش تصویر)').closest('li')!;
    expect(within(comfy).getByText('فعال')).toBeInTheDocument();
    expect(await screen.findByText('نصب‌شده توسط استودیو، نسخهٔ 1.2.0')).toBeInTheDocument();
  });
});

const tool = (id: string, state: string, over: Partial<ToolStatus> = {}): ToolStatus => ({
  id,
  name: id,
  purpose_fa: `کار ${id}`,
  version: '1.2.0',
  licence: 'MIT',
  state,
  installable: true,
  ...over,
});
const font = (id: string, state: string, over: Partial<FontStatus> = {}): FontStatus => ({
  id,
  family: id,
  purpose_fa: `قلم ${id}`,
  licence: 'OFL',
  state,
  installable: true,
  ...over,
});

const TOOLS = [
  tool('lumara', 'ready', { source: 'studio' }),
  tool('dravel', 'wrong_version', { found: '0.9.0' }),
  tool('ostiq', 'missing', { installable: false }),
];
const FONTS = [font('Vazir', 'ready'), font('Sahel', 'other'), font('Shabnam', 'corrupt'), font('Lalezar', 'missing', { installable: false })];

const nativeWithLists = () =>
  signedInNative([b1], b1).on('check_capability', report()).on('tools_status', TOOLS).on('fonts_status', FONTS);

const toolsRegion = () => screen.findByRole('region', { name: 'ابزار‌های لازم' });
const fontsRegion = () => screen.findByRole('region', { name: 'قلم‌های قالب‌ها' });
const row = (region: HTMLElement, text: string) => within(region).getByText(text, { exact: false }).closest('li')!;

describe('capability page: tools and fonts', () => {
  it('shows both lists with their state texts, badges and install buttons', async () => {
    renderApp(nativeWithLists(), '/capability');
    const tools = await toolsRegion();
    await within(tools).findByText('lumara — کار lumara');
    const cases: [string, string, string, boolean][] = [
      ['lumara —', 'نصب‌شده توسط استودیو، نسخهٔ 1.2.0', 'فعال', false],
      ['dravel —', 'نسخهٔ دیگری پیدا شد (0.9.0؛ لازم: 1.2.0)', 'غیرفعال', true],
      ['ostiq —', 'پیدا نشد', 'غیرفعال', false],
    ];
    for (const [name, text, badge, button] of cases) {
      const li = row(tools, name);
      expect(li).toHaveTextContent(text);
      expect(within(li).getByText(badge)).toHaveClass('status');
      expect(within(li).queryByRole('button', { name: 'نصب' }) !== null).toBe(button);
    }
    expect(row(tools, 'ostiq —')).toHaveTextContent('فایل نصب همراه این نسخه نیست');

    const fonts = await fontsRegion();
    expect(fonts).toHaveAttribute('id', 'fonts');
    const fontCases: [string, string, string | null, boolean][] = [
      ['Vazir —', 'برای این کاربر نصب است', 'فعال', false],
      ['Sahel —', 'نسخهٔ دیگری از این قلم روی این رایانه نصب است و همان به کار می‌رود', 'فعال', true],
      ['Shabnam —', 'فایل قلم سالم نیست و باید دوباره نصب شود', 'غیرفعال', true],
      ['Lalezar —', 'نصب نیست؛ با انتخاب قالبی که به آن نیاز دارد خودکار نصب می‌شود', null, false],
    ];
    for (const [name, text, badge, button] of fontCases) {
      const li = row(fonts, name);
      expect(li).toHaveTextContent(text);
      if (badge) expect(within(li).getByText(badge)).toHaveClass('status');
      else expect(li.querySelector('.status')).toBeNull();
      expect(within(li).queryByRole('button', { name: 'نصب' }) !== null).toBe(button);
    }
  });

  it('a failing list shows its own error while the other list and the report stay', async () => {
    renderApp(nativeWithLists().fail('tools_status', 'tools.io'), '/capability');
    const tools = await toolsRegion();
    expect(await within(tools).findByRole('alert')).toHaveTextContent('فایل‌های ابزار نوشته نشد.');
    expect(within(tools).queryByText('در حال بررسی ابزار‌ها...')).toBeNull();
    const fonts = await fontsRegion();
    expect(await within(fonts).findByText('Vazir — قلم Vazir')).toBeInTheDocument();
    expect(within(fonts).queryByRole('alert')).toBeNull();
    expect(screen.getByRole('region', { name: 'سخت‌افزار' })).toBeInTheDocument();
  });

  it('a tool install takes the new rows and measures again; a font install does not measure', async () => {
    const user = userEvent.setup();
    const n = nativeWithLists()
      .on('tools_install', () => TOOLS.map((t) => ({ ...t, state: 'ready', source: 'studio' })))
      .on('fonts_install', () => FONTS.map((f) => ({ ...f, state: 'ready' })));
    renderApp(n, '/capability');
    const tools = await toolsRegion();
    const button = await within(tools).findByRole('button', { name: 'نصب' });
    const measured = n.callsOf('check_capability').length;
    await user.click(button);
    expect(n.callsOf('tools_install')).toEqual([{ toolId: 'dravel' }]);
    await waitFor(() => expect(n.callsOf('check_capability')).toHaveLength(measured + 1));
    expect(row(tools, 'dravel —')).toHaveTextContent('نصب‌شده توسط استودیو');

    const fonts = await fontsRegion();
    await user.click(within(row(fonts, 'Sahel —')).getByRole('button', { name: 'نصب' }));
    await waitFor(() => expect(row(fonts, 'Sahel —')).toHaveTextContent('برای این کاربر نصب است'));
    expect(n.callsOf('fonts_install')).toEqual([{ fontId: 'Sahel' }]);
    expect(n.callsOf('check_capability')).toHaveLength(measured + 1);
  });

  it('runs one install at a time across tools and fonts', async () => {
    const user = userEvent.setup();
    const n = nativeWithLists().hold('fonts_install');
    renderApp(n, '/capability');
    const fonts = await fontsRegion();
    await within(fonts).findByText('Sahel — قلم Sahel');
    await user.click(within(row(fonts, 'Shabnam —')).getByRole('button', { name: 'نصب' }));
    expect(within(row(fonts, 'Shabnam —')).getByRole('button', { name: 'در حال نصب...' })).toBeDisabled();
    expect(within(row(fonts, 'Sahel —')).getByRole('button', { name: 'نصب' })).toBeDisabled();
    const tools = await toolsRegion();
    expect(within(row(tools, 'dravel —')).getByRole('button', { name: 'نصب' })).toBeDisabled();
    expect(screen.getAllByRole('button', { name: 'در حال نصب...' })).toHaveLength(1);

    n.resolveNext('fonts_install', FONTS);
    await waitFor(() => expect(within(row(tools, 'dravel —')).getByRole('button', { name: 'نصب' })).toBeEnabled());
    expect(n.callsOf('fonts_install')).toHaveLength(1);
    expect(n.callsOf('tools_install')).toHaveLength(0);
  });

  it('a failed install shows its error in its list, keeps the rows and frees the buttons', async () => {
    const user = userEvent.setup();
    const n = nativeWithLists().fail('tools_install', 'tools.hash_mismatch').fail('fonts_install', 'tools.io');
    renderApp(n, '/capability');
    const tools = await toolsRegion();
    const button = await within(tools).findByRole('button', { name: 'نصب' });
    const measured = n.callsOf('check_capability').length;
    await user.click(button);
    expect(await within(tools).findByRole('alert')).toHaveTextContent('فایل دریافت‌شدهٔ ابزار سالم نبود');
    expect(row(tools, 'dravel —')).toHaveTextContent('نسخهٔ دیگری پیدا شد');
    expect(n.callsOf('check_capability')).toHaveLength(measured);

    const fonts = await fontsRegion();
    expect(within(fonts).queryByRole('alert')).toBeNull();
    await user.click(within(row(fonts, 'Sahel —')).getByRole('button', { name: 'نصب' }));
    expect(await within(fonts).findByRole('alert')).toHaveTextContent('فایل‌های ابزار نوشته نشد.');
    expect(within(row(fonts, 'Sahel —')).getByRole('button', { name: 'نصب' })).toBeEnabled();
    // A new attempt clears the old error of that list first.
    n.on('tools_install', TOOLS);
    await user.click(within(row(tools, 'dravel —')).getByRole('button', { name: 'نصب' }));
    await waitFor(() => expect(within(tools).queryByRole('alert')).toBeNull());
  });
});
