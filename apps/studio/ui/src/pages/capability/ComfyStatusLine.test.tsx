import { act, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';

const b1 = brand('b1', 'کافه');

const report = {
  profile: {
    os_build: null, cpu_name: 'CPU', cpu_cores: 4, ram_total_mb: 8192, ram_free_mb: 4000, gpus: [], directml: false,
    webview2: '2.44.0', engines: {}, providers: {},
  },
  services: { comfyui: { reachable: false, url: 'http://127.0.0.1:8188', version: '', model: null } },
  verdicts: [],
};

// The rest of the view the native side always sends (the settings page reads it).
const fullView = { workflows: [], models: [], warnings_fa: [], foreign_nodes: [], previous: null, broken: false, repairable: false };

const comfyLine = async () => (await screen.findByText('ComfyUI', { selector: 'b' })).parentElement!;

describe('ComfyUI status line', () => {
  it('a configured, stopped ComfyUI with Python starts from the line and the line reloads', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1)
      .onUntyped('check_capability', report)
      .onUntyped('comfy_status', { mode: 'own', running: 'stopped', python: '/p/python3' })
      .onUntyped('comfy_start', null);
    renderApp(n, '/capability');
    const line = await comfyLine();
    expect(line).toHaveTextContent('روشن نیست؛ هر کاری که به آن نیاز دارد آن را روشن می‌کند یا همین‌جا روشنش کنید.');
    n.onUntyped('comfy_status', { mode: 'own', running: 'studio', python: '/p/python3' });
    await user.click(within(line).getByRole('button', { name: 'روشن کردن ComfyUI' }));
    expect(await within(line).findByRole('status')).toHaveTextContent('ComfyUI روشن شد.');
    expect(await within(line).findByText(/روشن است \(استودیو روشنش کرده\)\./)).toBeInTheDocument();
    expect(within(line).queryByRole('button')).toBeNull();
  });

  it('not configured offers the settings; an image-engine event reloads; a failed status hides the line', async () => {
    const n = signedInNative([b1], b1)
      .onUntyped('check_capability', report)
      .onUntyped('comfy_status', { mode: 'none', running: 'stopped', python: null });
    renderApp(n, '/capability');
    const line = await comfyLine();
    expect(line).toHaveTextContent('روی این رایانه معرفی یا نصب نشده است.');
    expect(within(line).getByRole('button', { name: 'نصب یا انتخاب ComfyUI' })).toBeInTheDocument();
    n.onUntyped('comfy_status', { mode: 'external', running: 'external', python: null });
    act(() => n.emit('image-engine', {}));
    expect(await within(line).findByText(/روشن است \(خودتان روشنش کرده‌اید\)\./)).toBeInTheDocument();
    n.fail('comfy_status', 'comfy.unavailable');
    act(() => n.emit('image-engine', {}));
    await screen.findByText('ComfyUI (هوش تصویر)');
    await expect.poll(() => screen.queryByText('ComfyUI', { selector: 'b' })).toBeNull();
  });

  it('configured and stopped without Python sends the person to check it in the settings', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1)
      .onUntyped('check_capability', report)
      .onUntyped('comfy_status', { ...fullView, mode: 'own', running: 'stopped', python: null });
    renderApp(n, '/capability');
    const line = await comfyLine();
    await user.click(within(line).getByRole('button', { name: 'بررسی ComfyUI در تنظیمات' }));
    await expect.poll(() => pathNow()).toBe('/settings');
  });
});
