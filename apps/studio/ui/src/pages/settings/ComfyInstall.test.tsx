import { StrictMode } from 'react';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { engineSet, noComfy } from '../../testing/comfy';
import { FakeNative } from '../../testing/fakeNative';
import { ComfyInstallDialog } from './ComfyInstallDialog';
import { ComfyRepairBanner } from './ComfyRepairBanner';
import { ComfyUpdatesBox } from './ComfyUpdatesBox';
import { formatBytes, type ComfyUpdates, type EnginesView, type InstallPlan, type InstallProgress } from './comfyInstall';

const set = engineSet;

const view: EnginesView = {
  tier: { build: { version: '0.42.1', bytes: 2_000_000_000, experimental: false } },
  sets: [
    set('a', { place: 'recommended' }),
    set('refused', { verdict: { verdict: 'not_allowed', reason: 'commercial' } }),
    set('big', { fits: false }),
    set('ask', { verdict: { verdict: 'needs_answer', question: 'commercial' } }),
  ],
};

const plan = (extra: Partial<InstallPlan> = {}): InstallPlan => ({
  folder: '/data/comfyui',
  build: null,
  sets: [],
  download_bytes: 3_000_000_000,
  need_bytes: 8_000_000_000,
  free_bytes: null,
  enough_space: true,
  duties: [],
  needs_token: false,
  has_token: false,
  problems_fa: [],
  ...extra,
});

const progress = (extra: Partial<InstallProgress>): InstallProgress => ({
  state: 'running',
  step: '',
  item: '',
  done: 0,
  total: 0,
  error: null,
  ready: [],
  ...extra,
});

const idle = progress({ state: 'idle' });

function dialog(native: FakeNative, props: Partial<Parameters<typeof ComfyInstallDialog>[0]> = {}) {
  native.install();
  const onClose = vi.fn();
  render(
    <StrictMode>
      <ComfyInstallDialog view={view} comfyui={false} preselect={[]} update={null} onClose={onClose} {...props} />
    </StrictMode>,
  );
  return onClose;
}

describe('formatBytes', () => {
  it('uses decimal units', () => {
    expect(formatBytes(2_000_000_000)).toBe('۲ گیگابایت');
    expect(formatBytes(2_450_000_000)).toBe('۲.۵ گیگابایت');
    expect(formatBytes(1)).toBe('۱ مگابایت');
    expect(formatBytes(38_051)).toBe('۱ مگابایت');
    expect(formatBytes(999_400_000)).toBe('۹۹۹ مگابایت');
  });
});

describe('ComfyInstallDialog', () => {
  it('offers allowed sets that fit, and a set that does not fit only when preselected', async () => {
    dialog(new FakeNative().on('comfy_install_status', idle), { preselect: ['refused', 'big'] });
    const boxes = screen.getAllByRole('checkbox');
    expect(boxes.map((b) => b.parentElement?.textContent)).toEqual([
      'مجموعهٔ a (۲.۵ گیگابایت) — پیشنهادی',
      'مجموعهٔ big (۲.۵ گیگابایت)',
      'مجموعهٔ ask (۲.۵ گیگابایت) — اول پرسش مجوز را جواب دهید',
    ]);
    expect(screen.getByLabelText(/مجموعهٔ big/)).toBeChecked();
    expect(screen.queryByText(/مجموعهٔ refused/)).toBeNull();
  });

  it('plans only with a set chosen unless ComfyUI itself is installed', async () => {
    const n = new FakeNative().on('comfy_install_status', idle).on('comfy_install_plan', plan());
    dialog(n);
    expect(screen.getByRole('button', { name: 'بررسی حجم و شرط‌ها' })).toBeDisabled();
    await userEvent.click(screen.getByLabelText(/مجموعهٔ a \(/));
    expect(screen.getByRole('button', { name: 'بررسی حجم و شرط‌ها' })).toBeEnabled();
  });

  it('drops the plan when the duties are ticked and starts only after planning anew', async () => {
    const n = new FakeNative()
      .on('comfy_install_status', idle)
      .on('comfy_install_plan', (args) => {
        const accepted = args.request.accepted_duties;
        return plan({ duties: ['review_outputs'], problems_fa: accepted ? [] : ['شرط‌های مجوز این مدل‌ها را بخوانید و بپذیرید.'] });
      })
      .on('comfy_install_start', progress({ step: 'models', item: 'vae.safetensors', done: 1_000_000, total: 3_000_000 }));
    dialog(n, { comfyui: true, preselect: ['a'] });
    expect(screen.getByText(/ComfyUI 0.42.1 \(۲ گیگابایت، مجوز GPL-3.0\)/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'بررسی حجم و شرط‌ها' }));
    expect(await screen.findByText('شرط‌های مجوز این مدل‌ها را بخوانید و بپذیرید.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'شروع نصب' })).toBeNull();
    await userEvent.click(screen.getByLabelText(/شرط‌های مجوز را می‌پذیرم: هر خروجی را/));
    expect(screen.queryByText(/دانلود: /)).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'بررسی حجم و شرط‌ها' }));
    const start = await screen.findByRole('button', { name: 'شروع نصب' });
    expect(start).toBeDisabled();
    await userEvent.click(screen.getByLabelText('اجازه می‌دهم ۳ گیگابایت دانلود و در همین پوشه نصب شود'));
    await userEvent.click(start);
    expect(n.callsOf('comfy_install_start')).toEqual([
      { request: { folder: null, comfyui: true, sets: ['a'], accepted_duties: true } },
    ]);
    expect(await screen.findByText('دانلود مدل: vae.safetensors')).toBeInTheDocument();
    expect(screen.getByText('۱ مگابایت از ۳ مگابایت؛ اگر قطع شود از همان‌جا ادامه می‌یابد.')).toBeInTheDocument();
    expect(screen.getByRole('group', { name: 'مدل‌ها' })).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: 'توقف' }));
    expect(n.callsOf('comfy_install_cancel')).toEqual([{}]);
  });

  it('unticks the download permission when the sets change', async () => {
    const n = new FakeNative().on('comfy_install_status', idle).on('comfy_install_plan', plan());
    dialog(n, { preselect: ['a'] });
    await userEvent.click(screen.getByRole('button', { name: 'بررسی حجم و شرط‌ها' }));
    await userEvent.click(await screen.findByLabelText(/اجازه می‌دهم/));
    await userEvent.click(screen.getByLabelText(/مجموعهٔ ask/));
    await userEvent.click(screen.getByRole('button', { name: 'بررسی حجم و شرط‌ها' }));
    expect(await screen.findByLabelText(/اجازه می‌دهم/)).not.toBeChecked();
  });

  it('a chosen folder goes into the request and unticks the permission', async () => {
    const n = new FakeNative()
      .on('comfy_install_status', idle)
      .on('comfy_install_plan', plan())
      .on('plugin:dialog|open', '/mnt/big/comfy');
    dialog(n, { preselect: ['a'] });
    await userEvent.click(screen.getByRole('button', { name: 'بررسی حجم و شرط‌ها' }));
    await userEvent.click(await screen.findByLabelText(/اجازه می‌دهم/));
    await userEvent.click(screen.getByRole('button', { name: 'انتخاب پوشهٔ نصب' }));
    expect(await screen.findByText('/mnt/big/comfy')).toBeInTheDocument();
    expect(screen.queryByLabelText(/اجازه می‌دهم/)).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'بررسی حجم و شرط‌ها' }));
    expect(await screen.findByLabelText(/اجازه می‌دهم/)).not.toBeChecked();
    expect(n.callsOf('comfy_install_plan').at(-1)).toEqual({
      request: { folder: '/mnt/big/comfy', comfyui: false, sets: ['a'], accepted_duties: false },
    });
  });

  it('saves a token as typed and plans again', async () => {
    let stored = false;
    const n = new FakeNative()
      .on('comfy_install_status', idle)
      .on('comfy_install_plan', () => plan({ needs_token: true, has_token: stored }))
      .on('hf_token_set', () => {
        stored = true;
        return null;
      });
    dialog(n, { preselect: ['a'] });
    await userEvent.click(screen.getByRole('button', { name: 'بررسی حجم و شرط‌ها' }));
    const field = await screen.findByLabelText(/کلید خواندنی هاگینگ‌فیس/);
    expect(screen.getByRole('button', { name: 'ذخیرهٔ کلید' })).toBeDisabled();
    await userEvent.type(field, ' hf_secret ');
    await userEvent.click(screen.getByRole('button', { name: 'ذخیرهٔ کلید' }));
    expect(n.callsOf('hf_token_set')).toEqual([{ token: ' hf_secret ' }]);
    await waitFor(() => expect(screen.queryByLabelText(/کلید خواندنی هاگینگ‌فیس/)).toBeNull());
    expect(n.callsOf('comfy_install_plan')).toHaveLength(2);
  });

  it('follows a running job and shows how it ended', async () => {
    const n = new FakeNative().on('comfy_install_status', progress({ step: 'extract', item: 'c.7z' }));
    dialog(n, { update: { from: '0.42.0', to: '0.42.1' }, comfyui: true });
    expect(screen.getByRole('heading')).toHaveTextContent('به‌روزرسانی ComfyUI استودیو');
    expect(await screen.findByText('باز کردن ComfyUI: c.7z')).toBeInTheDocument();
    act(() => n.emit('comfy-install', progress({ state: 'done', ready: ['x', 'y'] })));
    expect(screen.getByRole('status')).toHaveTextContent('نصب کامل شد؛ گردش‌کار‌های آماده: ۲.');
    act(() => n.emit('comfy-install', progress({ state: 'canceled' })));
    expect(screen.getByRole('status')).toHaveTextContent('نصب متوقف شد');
    act(() => n.emit('comfy-install', progress({ state: 'failed', error: 'comfy.update_failed' })));
    expect(screen.getByRole('alert')).not.toBeEmptyDOMElement();
  });
});

describe('ComfyRepairBanner', () => {
  it('shows nothing while the installation is fine', async () => {
    const n = new FakeNative().on('comfy_status', noComfy).install();
    const { container } = render(<ComfyRepairBanner />);
    await waitFor(() => expect(n.callsOf('comfy_status')).toHaveLength(1));
    expect(container).toBeEmptyDOMElement();
  });

  it('repairs, follows the repair and calls onFixed', async () => {
    let broken = true;
    const n = new FakeNative()
      .on('comfy_status', () => ({ ...noComfy, mode: 'installed', broken, repairable: true }))
      .on('comfy_repair', progress({ step: 'repair' }))
      .install();
    const onFixed = vi.fn();
    render(<ComfyRepairBanner onFixed={onFixed} />);
    await userEvent.click(await screen.findByRole('button', { name: 'تعمیر موتور' }));
    expect(n.callsOf('comfy_repair')).toEqual([{}]);
    act(() => n.emit('comfy-install', progress({ step: 'repair', item: 'Collecting torch' })));
    expect(screen.getByText('نصب PyTorch: Collecting torch')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'تعمیر موتور' })).toBeDisabled();
    expect(screen.getByText('تعمیر در حال انجام است.')).toBeInTheDocument();
    broken = false;
    act(() => n.emit('comfy-install', progress({ state: 'done' })));
    expect(screen.getByRole('status')).toHaveTextContent('موتور تعمیر شد و روشن می‌شود.');
    expect(onFixed).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(n.callsOf('comfy_status')).toHaveLength(2));
  });

  it('cannot repair without the version file, and ignores other jobs', async () => {
    const n = new FakeNative().on('comfy_status', { ...noComfy, mode: 'installed', broken: true, repairable: false }).install();
    render(<ComfyRepairBanner />);
    expect(await screen.findByText('فایل نسخه‌های این نصب پیدا نشد؛ تعمیر خودکار ممکن نیست.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'تعمیر موتور' })).toBeDisabled();
    act(() => n.emit('comfy-install', progress({ step: 'models', item: 'x' })));
    act(() => n.emit('comfy-install', progress({ state: 'failed', error: 'localai.network' })));
    expect(screen.queryByText(/x$/)).toBeNull();
    expect(screen.getAllByRole('alert')).toHaveLength(1);
  });
});

describe('ComfyUpdatesBox', () => {
  const updates: ComfyUpdates = {
    catalog_version: 3,
    checked: '2026-12-01',
    comfyui: { build: 'cu128', from: '0.42.0', to: '0.42.1', bytes: 2_000_000_000 },
    adopted_fa: null,
    installed_sets: [],
    recommendations: [{ set: 'a', title_fa: 'پایه', kind: 'recommended', why_fa: 'چرا', benefit_fa: 'سود', bytes: 5_000_000 }],
  };

  it('offers the update and the recommended sets', async () => {
    const onUpdate = vi.fn();
    const onDownload = vi.fn();
    render(<ComfyUpdatesBox updates={updates} installed busy={false} onUpdate={onUpdate} onDownload={onDownload} />);
    await userEvent.click(screen.getByRole('button', { name: 'به‌روزرسانی ComfyUI استودیو' }));
    expect(onUpdate).toHaveBeenCalledWith({ from: '0.42.0', to: '0.42.1' });
    await userEvent.click(screen.getByRole('button', { name: 'دانلود «پایه»' }));
    expect(onDownload).toHaveBeenCalledWith('a');
    expect(screen.getByText('سود · دانلود: ۵ مگابایت')).toBeInTheDocument();
    expect(screen.getByText(/نسخهٔ ۳/)).toBeInTheDocument();
  });

  it('says it is up to date, and disables everything while busy', () => {
    render(
      <ComfyUpdatesBox
        updates={{ ...updates, comfyui: null }}
        installed
        busy
        onUpdate={() => {}}
        onDownload={() => {}}
      />,
    );
    expect(screen.getByText('ComfyUI استودیو به‌روز است.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'دانلود «پایه»' })).toBeDisabled();
  });
});
