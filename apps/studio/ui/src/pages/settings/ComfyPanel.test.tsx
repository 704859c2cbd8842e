import { StrictMode } from 'react';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { FakeNative } from '../../testing/fakeNative';
import { ComfyPanel, sizeText, type ComfyCandidate, type ComfyStatus } from './ComfyPanel';

const none: ComfyStatus = {
  mode: 'none',
  layout: null,
  comfy_dir: null,
  version: null,
  python: false,
  running: 'stopped',
  port: null,
  checked_live: false,
  workflows: [],
  models: [],
  warnings_fa: [],
  previous: null,
  foreign_nodes: [],
  broken: false,
  repairable: false,
};

const adopted = (extra: Partial<ComfyStatus> = {}): ComfyStatus => ({
  ...none,
  mode: 'adopted',
  layout: 'manual',
  comfy_dir: '/home/me/ComfyUI',
  version: '0.3.60',
  python: true,
  workflows: [
    { id: 'cutout', title_fa: 'برش', ready: true, missing_nodes: [], missing: [] },
    {
      id: 'txt2img',
      title_fa: 'ساخت تصویر',
      ready: false,
      missing_nodes: ['KSampler'],
      missing: [{ folder: 'vae', choices: [{ id: 'ae', file: 'ae.safetensors', bytes: 335304388 }] }],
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

function mount(native: FakeNative) {
  native.install();
  return render(
    <StrictMode>
      <ComfyPanel />
    </StrictMode>,
  );
}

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
    expect(lacking).toHaveTextContent(`مدل کم در پوشهٔ vae: ae.safetensors (${sizeText(335304388)})`);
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
});
