import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../../testing/fakeNative';
import { GpuQueueLine } from './GpuQueueLine';
import { GpuReleaseBox } from './GpuReleaseBox';

const status = { router: true, loaded: null, busy: null, switched: 'm', auto_switch: false };

describe('GpuQueueLine', () => {
  it('shows the queue as read and as every event reports it, and goes once the card is free', async () => {
    const n = new FakeNative().on('gpu_queue_view', { running: true, waiting: 0 }).install();
    const { unmount } = render(<GpuQueueLine />);
    expect(await screen.findByRole('status')).toHaveTextContent('کارت گرافیک مشغول ساخت تصویر است.');
    act(() => n.emit('gpu-queue', { running: true, waiting: 2 }));
    expect(screen.getByRole('status')).toHaveTextContent('۲ کار منتظر نوبت است');
    act(() => n.emit('gpu-queue', { running: false, waiting: 0 }));
    expect(screen.queryByRole('status')).toBeNull();
    unmount();
    expect(n.listenerCount('gpu-queue')).toBe(0);
  });

  it('shows nothing while the card is free, and an event wins over a late first answer', async () => {
    const n = new FakeNative().hold('gpu_queue_view').install();
    render(<GpuQueueLine />);
    await waitFor(() => expect(n.listenerCount('gpu-queue')).toBe(1));
    expect(screen.queryByRole('status')).toBeNull();
    act(() => n.emit('gpu-queue', { running: true, waiting: 1 }));
    await act(async () => n.resolveNext('gpu_queue_view', { running: false, waiting: 0 }));
    expect(screen.getByRole('status')).toHaveTextContent('۱ کار منتظر نوبت است');
  });
});

describe('GpuReleaseBox', () => {
  it('frees the card once and makes the picture again', async () => {
    const n = new FakeNative().hold('gpu_free_text_model').install();
    const retry = vi.fn();
    render(<GpuReleaseBox onRetry={retry} />);
    await userEvent.click(screen.getByRole('button', { name: 'آزاد کردن کارت گرافیک و ساخت دوباره' }));
    expect(screen.getByRole('button', { name: 'در حال آزاد کردن کارت گرافیک…' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'از این پس خودکار آزاد کن' })).toBeDisabled();
    await act(async () => n.resolveNext('gpu_free_text_model', status));
    expect(retry).toHaveBeenCalledTimes(1);
    expect(n.callsOf('gpu_set_auto_switch')).toEqual([]);
  });

  it('switches automatic freeing on first, and a failure shows without a retry', async () => {
    const n = new FakeNative().on('gpu_set_auto_switch', { auto_switch: true }).fail('gpu_free_text_model', 'gpu.text_model_busy').install();
    const retry = vi.fn();
    render(<GpuReleaseBox onRetry={retry} />);
    await userEvent.click(screen.getByRole('button', { name: 'از این پس خودکار آزاد کن' }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(n.calls.map((c) => c.command)).toEqual(['gpu_set_auto_switch', 'gpu_free_text_model']);
    expect(n.callsOf('gpu_set_auto_switch')).toEqual([{ on: true }]);
    expect(retry).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'آزاد کردن کارت گرافیک و ساخت دوباره' })).toBeEnabled();
  });

  it('a refused switch stops before freeing', async () => {
    const n = new FakeNative().fail('gpu_set_auto_switch', 'workspace.io').install();
    render(<GpuReleaseBox onRetry={() => {}} />);
    await userEvent.click(screen.getByRole('button', { name: 'از این پس خودکار آزاد کن' }));
    await screen.findByRole('alert');
    expect(n.callsOf('gpu_free_text_model')).toEqual([]);
  });

  it('drops an answer that arrives after it was removed', async () => {
    const n = new FakeNative().hold('gpu_free_text_model').install();
    const retry = vi.fn();
    const { unmount } = render(<GpuReleaseBox onRetry={retry} />);
    await userEvent.click(screen.getByRole('button', { name: 'آزاد کردن کارت گرافیک و ساخت دوباره' }));
    unmount();
    await act(async () => n.resolveNext('gpu_free_text_model', status));
    expect(retry).not.toHaveBeenCalled();
  });
});
