import { act, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { CapabilityReply, ComfyView } from '../../core/commands.gen';
import { noComfy } from '../../testing/comfy';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';

const b1 = brand('b1', 'کافه');

const report: CapabilityReply = {
  profile: {
    os_build: null, cpu_name: 'CPU', cpu_cores: 4, ram_total_mb: 8192, ram_free_mb: 4000, disk_free_mb: null, gpus: [],
    directml: false, webview2: '2.44.0', engines: {}, providers: {},
  },
  services: { comfyui: { reachable: false, url: 'http://127.0.0.1:8188', version: '', model: null } },
  verdicts: [],
};

const comfy = (over: Partial<ComfyView>): ComfyView => ({ ...noComfy, ...over });

const comfyLine = async () => (await screen.findByText('ComfyUI', { selector: 'b' })).parentElement!;

describe('ComfyUI status line', () => {
  it('a configured, stopped ComfyUI with Python starts from the line and the line reloads', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1)
      .on('check_capability', report)
      .on('comfy_status', comfy({ mode: 'own', running: 'stopped', python: true }))
      .on('comfy_start', comfy({ mode: 'own', running: 'studio', python: true }));
    renderApp(n, '/capability');
    const line = await comfyLine();
    expect(line).toHaveTextContent('روشن نیست؛ هر کاری که به آن نیاز دارد آن را روشن می‌کند یا همین‌جا روشنش کنید.');
    n.on('comfy_status', comfy({ mode: 'own', running: 'studio', python: true }));
    await user.click(within(line).getByRole('button', { name: 'روشن کردن ComfyUI' }));
    expect(await within(line).findByRole('status')).toHaveTextContent('ComfyUI روشن شد.');
    expect(await within(line).findByText(/روشن است \(استودیو روشنش کرده\)\./)).toBeInTheDocument();
    expect(within(line).queryByRole('button')).toBeNull();
  });

  it('not configured offers the settings; an image-engine event reloads; a failed status hides the line', async () => {
    const n = signedInNative([b1], b1)
      .on('check_capability', report)
      .on('comfy_status', comfy({ mode: 'none', running: 'stopped', python: false }));
    renderApp(n, '/capability');
    const line = await comfyLine();
    expect(line).toHaveTextContent('روی این رایانه معرفی یا نصب نشده است.');
    expect(within(line).getByRole('button', { name: 'نصب یا انتخاب ComfyUI' })).toBeInTheDocument();
    n.on('comfy_status', comfy({ mode: 'external', running: 'external', python: false }));
    act(() => n.emitUntyped('image-engine', {}));
    expect(await within(line).findByText(/روشن است \(خودتان روشنش کرده‌اید\)\./)).toBeInTheDocument();
    n.fail('comfy_status', 'comfy.unavailable');
    act(() => n.emitUntyped('image-engine', {}));
    await screen.findByText('ComfyUI (هوش تصویر)');
    await expect.poll(() => screen.queryByText('ComfyUI', { selector: 'b' })).toBeNull();
  });

  it('configured and stopped without Python sends the person to check it in the settings', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1)
      .on('check_capability', report)
      .on('comfy_status', comfy({ mode: 'own', running: 'stopped', python: false }));
    renderApp(n, '/capability');
    const line = await comfyLine();
    await user.click(within(line).getByRole('button', { name: 'بررسی ComfyUI در تنظیمات' }));
    await expect.poll(() => pathNow()).toBe('/settings');
  });
});
