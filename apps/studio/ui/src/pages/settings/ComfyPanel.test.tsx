import { StrictMode } from 'react';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { engineSet, noComfy } from '../../testing/comfy';
import { FakeNative } from '../../testing/fakeNative';
import { ComfyPanel, setsForMissingModels, sizeText, type ComfyCandidate, type ComfyStatus } from './ComfyPanel';
import type { ComfyUpdates, EnginesView, InstallProgress } from './comfyInstall';

const none = noComfy;

const adopted = (extra: Partial<ComfyStatus> = {}): ComfyStatus => ({
  ...none,
  mode: 'adopted',
  layout: 'manual',
  comfy_dir: '/home/me/ComfyUI',
  version: '0.3.60',
  python: true,
  workflows: [
    { id: 'cutout', title_fa: 'برش', purpose: 'cutout', ready: true, missing_nodes: [], missing: [] },
    {
      id: 'txt2img',
      title_fa: 'ساخت تصویر',
      purpose: 'generate',
      ready: false,
      missing_nodes: ['KSampler'],
      missing: [{ folder: 'vae', choices: [{ id: 'ae', file: 'ae.safetensors', bytes: 335304388, licence: 'apache-2.0' }] }],
    },
  ],
  models: [{ folder: 'background_removal', file: 'birefnet.safetensors', bytes: 444473596, catalog: 'birefnet' }],
  ...extra,
});

const candidate = (dir: string, extra: Partial<ComfyCandidate> = {}): ComfyCandidate => ({
  layout: 'portable',
  comfy_dir: dir,
  version: '0.3.60',
  python: true,
  mapped_folders: false,
  models: 2,
  catalog: [],
  running: false,
  ...extra,
});


const engines: EnginesView = {
  tier: { build: { version: '0.42.1', bytes: 2_000_000_000, experimental: false } },
  sets: [
    engineSet('zimage', { place: 'recommended', models: ['zimage', 'ae'] }),
    engineSet('klein', { models: ['klein'] }),
    engineSet('birefnet', { place: 'recommended', models: ['birefnet'] }),
  ],
};

const idle: InstallProgress = { state: 'idle', step: '', item: '', done: 0, total: 0, error: null, ready: [] };

const updates: ComfyUpdates = {
  catalog_version: 3,
  checked: '2026-12-01',
  comfyui: { build: 'cu128', from: '0.41.0', to: '0.42.1', bytes: 2_000_000_000 },
  adopted_fa: null,
  installed_sets: [],
  recommendations: [
    { set: 'klein', title_fa: 'مجموعهٔ klein', kind: 'upgrade', why_fa: 'چرا', benefit_fa: 'سود', bytes: 1_000_000_000 },
  ],
};

function mount(native: FakeNative, view: EnginesView = engines) {
  native.install();
  return render(
    <StrictMode>
      <ComfyPanel view={view} />
    </StrictMode>,
  );
}

/** The boxes of the dialog that start ticked. */
const ticked = () =>
  screen
    .getAllByRole('checkbox')
    .filter((b) => (b as HTMLInputElement).checked)
    .map((b) => b.closest('label')?.textContent ?? '');

describe('ComfyPanel', () => {
  it('finds installations in a chosen folder and adopts one', async () => {
    const n = new FakeNative()
      .on('comfy_status', none)
      .on('plugin:dialog|open', '/home/me/ai')
      .on('comfy_detect', [
        candidate('/home/me/ai/a', { mapped_folders: true, catalog: ['ae', 'birefnet'], running: true }),
        candidate('/home/me/ai/b', { python: false, version: null }),
      ])
      .on('comfy_adopt', adopted());
    mount(n);
    expect(await screen.findByText(/استودیو هنوز از ComfyUI این رایانه استفاده نمی‌کند/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'روشن کردن ComfyUI' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'انتخاب پوشهٔ ComfyUI موجود' }));
    const list = await screen.findByRole('list', { name: 'ComfyUIهای پیدا شده' });
    const items = within(list).getAllByRole('listitem');
    expect(items[0]).toHaveTextContent('۲ مدل (با پوشه‌های مشترک مدل)؛ شناخته‌شده: ae، birefnet؛ همین الان روشن است');
    expect(items[1]).toHaveTextContent('؛ پایتونش پیدا نشد (فقط اگر خودتان روشنش کنید)');
    expect(n.callsOf('comfy_detect')).toEqual([{ folder: '/home/me/ai' }]);
    await userEvent.click(within(items[1]!).getByRole('button', { name: 'استفاده از این ComfyUI' }));
    expect(await screen.findByText('نصب دستی')).toBeInTheDocument();
    expect(n.callsOf('comfy_adopt')).toEqual([{ comfyDir: '/home/me/ai/b' }]);
    expect(screen.queryByRole('list', { name: 'ComfyUIهای پیدا شده' })).toBeNull();
    expect(screen.getByRole('button', { name: 'انتخاب پوشهٔ دیگر' })).toBeInTheDocument();
  });

  it('a cancelled folder dialog detects nothing; a refusal shows as an alert', async () => {
    const n = new FakeNative().on('comfy_status', none).on('plugin:dialog|open', null);
    mount(n);
    await userEvent.click(await screen.findByRole('button', { name: 'انتخاب پوشهٔ ComfyUI موجود' }));
    expect(n.callsOf('comfy_detect')).toEqual([]);
    n.on('plugin:dialog|open', '/tmp/x').fail('comfy_detect', 'comfy.not_found');
    await userEvent.click(screen.getByRole('button', { name: 'انتخاب پوشهٔ ComfyUI موجود' }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
  });

  it('starts, shows who runs it on which port, and stops only the studio’s own', async () => {
    const n = new FakeNative()
      .on('comfy_status', adopted())
      .hold('comfy_start')
      .on('comfy_stop', adopted());
    mount(n);
    await userEvent.click(await screen.findByRole('button', { name: 'روشن کردن ComfyUI' }));
    expect(screen.getByRole('button', { name: 'در حال روشن کردن… (تا سه دقیقه)' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'استفاده نکردن از این ComfyUI' })).toBeDisabled();
    await act(async () => n.resolveNext('comfy_start', adopted({ running: 'studio', port: 8188, checked_live: true })));
    expect(await screen.findByText(/روشن است و استودیو روشنش کرده؛ با بستن استودیو خاموش می‌شود\. \(درگاه ۸۱۸۸\)/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'روشن کردن ComfyUI' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'خاموش کردن' }));
    expect(await screen.findByRole('button', { name: 'روشن کردن ComfyUI' })).toBeEnabled();
    expect(n.callsOf('comfy_stop')).toEqual([{}]);
  });

  it('offers no stop for a ComfyUI the person started, and no start without Python', async () => {
    mount(new FakeNative().on('comfy_status', adopted({ running: 'external', port: 8000 })));
    expect(await screen.findByText(/خودتان روشنش کرده‌اید/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'خاموش کردن' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'روشن کردن ComfyUI' })).toBeNull();
  });

  it('shows workflows, missing models, warnings and foreign nodes', async () => {
    const s = adopted({ warnings_fa: ['هشدار یک'], foreign_nodes: ['MyNodes', 'Other'] });
    mount(new FakeNative().on('comfy_status', s));
    expect(await screen.findByText('گردش‌کار‌های آماده: ۱ از ۲ (از پوشه‌های مدل خوانده شد؛ با روشن شدن دقیق‌تر سنجیده می‌شود)')).toBeInTheDocument();
    const list = screen.getByRole('list', { name: 'گردش‌کار‌های استودیو روی این ComfyUI' });
    const [ready, lacking] = within(list).getAllByRole('listitem');
    expect(ready).toHaveTextContent('آماده');
    expect(lacking).toHaveTextContent('کمبود دارد');
    expect(lacking).toHaveTextContent('گره‌های کم: KSampler');
    expect(lacking).toHaveTextContent(`مدل کم در پوشهٔ \u2066vae\u2069: ae.safetensors (${sizeText(335304388)})`);
    expect(screen.getByText('هشدار یک')).toBeInTheDocument();
    expect(screen.getByText('گره‌های افزوده‌شده بیرون از استودیو: MyNodes، Other')).toBeInTheDocument();
    expect(screen.getByText('مدل‌های این ComfyUI (۱)')).toBeInTheDocument();
    expect(screen.getByText(/شناخته‌شده \(birefnet\)/)).toBeInTheDocument();
  });

  it('goes back to or deletes the kept build', async () => {
    const n = new FakeNative()
      .on('comfy_status', adopted({ mode: 'installed', previous: '0.3.50' }))
      .on('comfy_previous_remove', adopted({ mode: 'installed' }));
    mount(n);
    const group = await screen.findByRole('group', { name: 'نسخهٔ قبلی ComfyUI استودیو' });
    expect(group).toHaveTextContent('نسخهٔ قبلی (0.3.50) برای برگشت نگه داشته شده است.');
    n.fail('comfy_previous_restore', 'comfy.no_previous');
    await userEvent.click(within(group).getByRole('button', { name: 'برگشت به نسخهٔ قبلی' }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    await userEvent.click(within(group).getByRole('button', { name: 'پاک کردن نسخهٔ قبلی' }));
    await waitFor(() => expect(screen.queryByRole('group', { name: 'نسخهٔ قبلی ComfyUI استودیو' })).toBeNull());
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('reloads on an image-engine event and forgets on request', async () => {
    const n = new FakeNative().on('comfy_status', none).on('comfy_forget', none);
    mount(n);
    await screen.findByText(/استودیو هنوز از ComfyUI/);
    n.on('comfy_status', adopted());
    act(() => n.emit('image-engine', null));
    await userEvent.click(await screen.findByRole('button', { name: 'استفاده نکردن از این ComfyUI' }));
    expect(await screen.findByText(/استودیو هنوز از ComfyUI/)).toBeInTheDocument();
    expect(n.callsOf('comfy_forget')).toEqual([{}]);
  });

  it('a status that cannot be read leaves only the find button', async () => {
    mount(new FakeNative().fail('comfy_status', 'app.unknown'));
    expect(await screen.findByRole('button', { name: 'انتخاب پوشهٔ ComfyUI موجود' })).toBeEnabled();
    expect(screen.queryByRole('button', { name: 'استفاده نکردن از این ComfyUI' })).toBeNull();
  });

  it('installs ComfyUI with the recommended sets chosen, only while none is used and a build suits the PC', async () => {
    const n = new FakeNative().on('comfy_status', none).on('comfy_install_status', idle);
    const { unmount } = mount(n);
    await userEvent.click(await screen.findByRole('button', { name: 'نصب ComfyUI روی این رایانه' }));
    expect(screen.getByRole('heading', { name: 'نصب ComfyUI و مدل‌ها روی این رایانه' })).toBeInTheDocument();
    expect(ticked().map((t) => t.split(' (')[0])).toEqual(['مجموعهٔ zimage', 'مجموعهٔ birefnet']);
    expect(screen.queryByRole('button', { name: 'نصب ComfyUI روی این رایانه' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'بستن' }));
    expect(screen.queryByRole('heading', { name: 'نصب ComfyUI و مدل‌ها روی این رایانه' })).toBeNull();
    unmount();

    mount(new FakeNative().on('comfy_status', none), { ...engines, tier: { build: null } });
    await screen.findByText(/استودیو هنوز از ComfyUI/);
    expect(screen.queryByRole('button', { name: 'نصب ComfyUI روی این رایانه' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'دانلود مدل‌ها' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'بررسی به‌روزرسانی' })).toBeNull();
  });

  it('downloads the sets that hold a missing model’s first choice', async () => {
    const lacking = adopted();
    expect(setsForMissingModels(engines, lacking)).toEqual(['zimage']);
    expect(setsForMissingModels(engines, adopted({ workflows: [] }))).toEqual([]);
    const n = new FakeNative().on('comfy_status', lacking).on('comfy_install_status', idle);
    mount(n);
    await userEvent.click(await screen.findByRole('button', { name: 'دانلود مدل‌ها' }));
    expect(screen.getByRole('heading', { name: 'دانلود مدل‌ها برای ComfyUI' })).toBeInTheDocument();
    expect(ticked()).toHaveLength(1);
    expect(ticked()[0]).toContain('مجموعهٔ zimage');
    expect(screen.queryByRole('button', { name: 'نصب ComfyUI روی این رایانه' })).toBeNull();
  });

  it('checks for updates, opens the dialog from the box, and an image-engine event drops the box', async () => {
    const n = new FakeNative()
      .on('comfy_status', adopted({ mode: 'installed' }))
      .hold('comfy_updates')
      .on('comfy_install_status', idle);
    mount(n);
    await userEvent.click(await screen.findByRole('button', { name: 'بررسی به‌روزرسانی' }));
    expect(screen.getByRole('button', { name: 'در حال بررسی…' })).toBeDisabled();
    await act(async () => n.resolveNext('comfy_updates', updates));
    expect(await screen.findByRole('heading', { name: 'به‌روزرسانی و پیشنهاد' })).toBeInTheDocument();
    expect(n.callsOf('comfy_updates')).toEqual([{}]);

    await userEvent.click(screen.getByRole('button', { name: 'دانلود «مجموعهٔ klein»' }));
    expect(screen.getByRole('heading', { name: 'دانلود مدل‌ها برای ComfyUI' })).toBeInTheDocument();
    expect(ticked()[0]).toContain('مجموعهٔ klein');
    expect(screen.getByRole('button', { name: 'به‌روزرسانی ComfyUI استودیو' })).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: 'بستن' }));

    await userEvent.click(screen.getByRole('button', { name: 'به‌روزرسانی ComfyUI استودیو' }));
    expect(screen.getByRole('heading', { name: 'به‌روزرسانی ComfyUI استودیو' })).toBeInTheDocument();
    expect(ticked()).toEqual([]);
    await userEvent.click(screen.getByRole('button', { name: 'بستن' }));

    act(() => n.emit('image-engine', null));
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'به‌روزرسانی و پیشنهاد' })).toBeNull());
  });

  it('removes the studio’s ComfyUI only after the question, keeping the models', async () => {
    const n = new FakeNative().on('comfy_status', adopted({ mode: 'installed' })).on('comfy_installed_remove', none);
    mount(n);
    await userEvent.click(await screen.findByRole('button', { name: 'حذف ComfyUI استودیو' }));
    const question = screen.getByRole('group', { name: 'تأیید حذف ComfyUI استودیو' });
    expect(question).toHaveTextContent('مدل‌های دانلود‌شده می‌مانند.');
    expect(screen.queryByRole('button', { name: 'حذف ComfyUI استودیو' })).toBeNull();
    await userEvent.click(within(question).getByRole('button', { name: 'نه' }));
    expect(n.callsOf('comfy_installed_remove')).toEqual([]);
    await userEvent.click(screen.getByRole('button', { name: 'حذف ComfyUI استودیو' }));
    await userEvent.click(screen.getByRole('button', { name: 'بله، پاک شود' }));
    expect(await screen.findByText(/استودیو هنوز از ComfyUI/)).toBeInTheDocument();
    expect(n.callsOf('comfy_installed_remove')).toEqual([{ models: false }]);
    expect(screen.queryByRole('group', { name: 'تأیید حذف ComfyUI استودیو' })).toBeNull();
  });

  it('offers no removal for an adopted ComfyUI, and shows the repair banner while it is broken', async () => {
    mount(new FakeNative().on('comfy_status', adopted({ broken: true, repairable: true })));
    expect(await screen.findByRole('group', { name: 'تعمیر موتور تصویر' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'تعمیر موتور' })).toBeEnabled();
    expect(screen.queryByRole('button', { name: 'حذف ComfyUI استودیو' })).toBeNull();
  });
});
