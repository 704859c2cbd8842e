import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { FakeNative } from '../../testing/fakeNative';
import { brand, renderApp, signedInNative } from '../../testing/render';
import type { GpuSharingStatus } from '../../widgets/gpu/gpu';
import { GpuPanel, gpuStatusSentence } from './GpuPanel';

const base: GpuSharingStatus = { router: true, loaded: null, busy: null, switched: null, auto_switch: false };

describe('gpuStatusSentence', () => {
  it.each([
    [{ ...base, loaded: 'qwen', switched: 'qwen' }, 'مدل متنی «qwen» برای ساخت تصویر از کارت گرافیک بیرون رفته و پس از پایان کار برمی‌گردد.'],
    [{ ...base, loaded: 'qwen', busy: true }, 'مدل متنی «qwen» روی کارت گرافیک است و همین حالا پاسخ می‌نویسد.'],
    [{ ...base, loaded: 'qwen', busy: false }, 'مدل متنی «qwen» روی کارت گرافیک است و بیکار است.'],
    [{ ...base, loaded: 'qwen', busy: null }, 'مدل متنی «qwen» روی کارت گرافیک است و بیکار است.'],
    [{ ...base, loaded: '' }, 'مدل متنی محلی الان روی کارت گرافیک نیست.'],
    [{ ...base, router: false }, 'مدل زبانی تنظیم‌شده روتر محلی قابل پرسش نیست (ابری است، کلید ندارد یا پاسخ نمی‌دهد)؛ استودیو آن را جابه‌جا نمی‌کند.'],
  ])('%o', (status, sentence) => expect(gpuStatusSentence(status)).toBe(sentence));
});

describe('GpuPanel', () => {
  it('says it is reading, then what the card holds, and offers to free an idle model', async () => {
    const freed = { ...base, switched: 'qwen' };
    const n = new FakeNative().hold('gpu_status').on('gpu_free_text_model', freed).install();
    render(<GpuPanel />);
    expect(screen.getByText('در حال خواندن وضعیت…')).toBeInTheDocument();
    expect(screen.queryByRole('checkbox')).toBeNull();
    await act(async () => n.resolveNext('gpu_status', { ...base, loaded: 'qwen', busy: false }));
    expect(screen.queryByRole('button', { name: 'مدل متنی را الان برگردان' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'الان کارت را از مدل متنی آزاد کن' }));
    await act(async () => n.resolveNext('gpu_status', freed));
    expect(screen.getByText(/بیرون رفته و پس از پایان کار برمی‌گردد/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'الان کارت را از مدل متنی آزاد کن' })).toBeNull();
    expect(screen.getByRole('button', { name: 'مدل متنی را الان برگردان' })).toBeEnabled();
  });

  it('copies the written switch into the status without reading it again', async () => {
    const n = new FakeNative().on('gpu_status', base).on('gpu_set_auto_switch', { auto_switch: true }).install();
    render(<GpuPanel />);
    const box = await screen.findByRole('checkbox');
    expect(box).not.toBeChecked();
    await userEvent.click(box);
    expect(await screen.findByRole('checkbox')).toBeChecked();
    expect(n.callsOf('gpu_set_auto_switch')).toEqual([{ on: true }]);
    expect(n.callsOf('gpu_status')).toHaveLength(1);
  });

  it('shows a refused restore, reads the status again and keeps one action at a time', async () => {
    const switched = { ...base, switched: 'qwen' };
    const n = new FakeNative().on('gpu_status', switched).hold('gpu_restore_text_model').install();
    render(<GpuPanel />);
    await userEvent.click(await screen.findByRole('button', { name: 'مدل متنی را الان برگردان' }));
    expect(screen.getByRole('button', { name: 'مدل متنی را الان برگردان' })).toBeDisabled();
    expect(screen.getByRole('checkbox')).toBeDisabled();
    await act(async () => n.rejectNext('gpu_restore_text_model', { code: 'gpu.text_model_unavailable', params: {} }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(n.callsOf('gpu_status')).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'مدل متنی را الان برگردان' })).toBeEnabled();
  });

  it('says so when the status cannot be read and offers no action', async () => {
    new FakeNative().fail('gpu_status', 'app.unknown').install();
    render(<GpuPanel />);
    expect(await screen.findByText('وضعیت کارت گرافیک خوانده نشد.')).toBeInTheDocument();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('GpuPanel in the settings page', () => {
  const b1 = brand('b1', 'کافه');
  const settingsNative = (developer: boolean) =>
    signedInNative([b1], b1)
      .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: 'http://127.0.0.1:9000', allowed_folders: [] })
      .on('studio_mode', { developer })
      .on('model_key_status', { saved: false, endpoint: 'http://127.0.0.1:9000' })
      .on('web_search_status', [])
      .on('gpu_status', { ...base, loaded: 'qwen', busy: false });

  it.each([true, false])('shows in developer mode only (developer: %s)', async (developer) => {
    const n = settingsNative(developer);
    renderApp(n, '/settings#web-search');
    await screen.findByRole('heading', { level: 1, name: 'تنظیمات' });
    if (developer) {
      expect(await screen.findByRole('region', { name: 'کارت گرافیک' })).toHaveTextContent('و بیکار است.');
    } else {
      await screen.findByRole('heading', { name: 'جست‌وجوی وب' });
      expect(screen.queryByRole('region', { name: 'کارت گرافیک' })).toBeNull();
      expect(n.callsOf('gpu_status')).toEqual([]);
    }
  });
});
