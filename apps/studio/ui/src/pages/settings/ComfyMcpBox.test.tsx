import { StrictMode } from 'react';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../../testing/fakeNative';
import { ComfyMcpBox, comfyMcpSize, registrationLines, type ComfyMcpStatus } from './ComfyMcpBox';

const idle = { state: '', step: '', item: '', done: 0, total: 0, error: null };

const status = (over: Partial<ComfyMcpStatus> = {}): ComfyMcpStatus => ({
  state: 'off',
  licence: 'AGPL-3.0-or-later',
  source: 'https://example.org/comfy-mcp',
  version: '0.10.0',
  comfy_cli: '1.23.0',
  bytes: 80_914_506,
  mcp_exe: null,
  port: null,
  progress: idle,
  ...over,
});

const onStatus = status({ state: 'on', mcp_exe: '/home/a/studio/comfy-mcp/bin/comfy-mcp', port: 8190 });

function mount(native: FakeNative) {
  native.install();
  return render(
    <StrictMode>
      <ComfyMcpBox />
    </StrictMode>,
  );
}

function stubClipboard(writeText: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
}

afterEach(() => {
  Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
});

describe('ComfyMcpBox', () => {
  it('shows the download in megabytes whatever its size', () => {
    expect(comfyMcpSize(80_914_506)).toBe('۸۱ مگابایت');
    expect(comfyMcpSize(10)).toBe('۱ مگابایت');
    expect(comfyMcpSize(0)).toBe('۱ مگابایت');
    expect(comfyMcpSize(2_500_000_000)).toMatch(/^۲.?۵۰۰ مگابایت$/);
  });

  it('installs, then follows the job through its steps on each event', async () => {
    let current = status();
    const n = new FakeNative()
      .on('comfy_mcp_status', () => current)
      .on('comfy_mcp_install', () => (current = status({ state: 'installing', progress: { ...idle, state: 'installing' } })));
    mount(n);
    const install = await screen.findByRole('button', { name: 'نصب اتصال دستیار‌ها (دانلود حدود ۸۱ مگابایت)' });
    expect(screen.getByText(/AGPL-3.0-or-later/)).toBeInTheDocument();
    await userEvent.click(install);
    expect(await screen.findByRole('status')).toHaveTextContent('در حال نصب: …');
    expect(screen.queryByRole('progressbar')).toBeNull();

    current = status({
      state: 'installing',
      progress: { ...idle, state: 'installing', step: 'wheels', item: 'anyio-4.0-py3-none-any.whl', done: 40, total: 100 },
    });
    act(() => n.emit('comfy-mcp', current.progress));
    await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('در حال نصب: دانلود بسته‌ها — anyio-4.0-py3-none-any.whl'));
    expect(screen.getByRole('progressbar', { name: 'پیشرفت دانلود بسته‌ها' })).toHaveAttribute('value', '40');

    current = status({ state: 'failed', progress: { ...idle, state: 'failed', error: 'comfy.mcp_shim_missing' } });
    act(() => n.emit('image-engine'));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(screen.getByRole('button', { name: /نصب اتصال دستیار‌ها/ })).toBeEnabled();
    expect(n.callsOf('comfy_mcp_install')).toHaveLength(1);
  });

  it('runs one action at a time and shows a refusal', async () => {
    const n = new FakeNative().on('comfy_mcp_status', status()).hold('comfy_mcp_install');
    mount(n);
    const install = await screen.findByRole('button', { name: /نصب اتصال دستیار‌ها/ });
    fireEvent.click(install);
    fireEvent.click(install);
    expect(n.callsOf('comfy_mcp_install')).toHaveLength(1);
    await act(async () => n.rejectNext('comfy_mcp_install', { code: 'comfy.mcp_busy', params: {} }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
  });

  it('when on, shows the port, the server and the lines for the assistants, and removes', async () => {
    const n = new FakeNative().on('comfy_mcp_status', onStatus).on('comfy_mcp_remove', status());
    mount(n);
    expect(await screen.findByText(/روی درگاه ۸۱۹۰ روشن/)).toBeInTheDocument();
    const path = onStatus.mcp_exe!;
    expect(screen.getByLabelText('فرمان اتصال Claude Code')).toHaveTextContent(`claude mcp add comfyui-studio -- "${path}"`);
    expect(screen.getByLabelText('فرمان اتصال Codex')).toHaveTextContent(`codex mcp add comfyui-studio -- "${path}"`);
    const manual = screen.getByLabelText('فرمان اتصال Hermes یا هر دستیار دیگر (تنظیم دستی)');
    expect(JSON.parse(manual.textContent ?? '')).toEqual({ command: path, args: [] });
    await userEvent.click(screen.getByRole('button', { name: 'حذف اتصال دستیار‌ها' }));
    expect(await screen.findByRole('button', { name: /نصب اتصال دستیار‌ها/ })).toBeInTheDocument();
    expect(n.callsOf('comfy_mcp_remove')).toHaveLength(1);
  });

  it('marks a copied line, and leaves no mark when the clipboard refuses', async () => {
    mount(new FakeNative().on('comfy_mcp_status', onStatus));
    const lines = await screen.findByRole('list', { name: 'فرمان‌های اتصال' });
    const [claude, codex] = within(lines).getAllByRole('listitem');
    const written: string[] = [];
    stubClipboard(async (text) => {
      written.push(text);
    });
    fireEvent.click(within(claude!).getByRole('button', { name: 'کپی' }));
    expect(await within(claude!).findByRole('button', { name: 'کپی شد' })).toBeInTheDocument();
    expect(written).toEqual([registrationLines(onStatus.mcp_exe!)[0]!.text]);

    stubClipboard(vi.fn(() => Promise.reject(new Error('denied'))));
    fireEvent.click(within(codex!).getByRole('button', { name: 'کپی' }));
    await waitFor(() => expect(within(codex!).getByRole('button', { name: 'کپی' })).toBeInTheDocument());
    expect(within(codex!).queryByRole('button', { name: 'کپی شد' })).toBeNull();
  });

  it('says when only the studio’s own ComfyUI can have it, and hides itself without a status', async () => {
    const n = new FakeNative().on('comfy_mcp_status', status({ state: 'unavailable' }));
    const { container, unmount } = mount(n);
    expect(await screen.findByText('فقط برای ComfyUI نصب‌شده به دست استودیو؛ اول ComfyUI را همین بالا نصب کنید.')).toBeInTheDocument();
    expect(screen.queryByRole('button')).toBeNull();
    unmount();
    const again = mount(new FakeNative().fail('comfy_mcp_status', 'app.unknown'));
    await waitFor(() => expect(again.container.querySelector('#comfy-mcp')).toBeNull());
    expect(container.querySelector('#comfy-mcp')).toBeNull();
  });
});
