import { StrictMode } from 'react';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { FakeNative } from '../../testing/fakeNative';
import { FixMemorySyncBox, fixMemoryStatus, type FixSyncState, type FixSyncView } from './FixMemorySyncBox';

const state = (over: Partial<FixSyncState> = {}): FixSyncState => ({ at: null, revision: null, unavailable: false, error: null, pulled: 0, pushed: false, ...over });
const view = (over: Partial<FixSyncView> = {}): FixSyncView => ({ on: true, own: 3, synced: 2, state: null, ...over });

function mount(native: FakeNative) {
  native.install();
  return render(
    <StrictMode>
      <FixMemorySyncBox />
    </StrictMode>,
  );
}

describe('fixMemoryStatus', () => {
  const head = 'در حافظهٔ این رایانه: ۳ اصلاح از همین رایانه و ۲ اصلاح از رایانه‌های دیگر برند.';
  it.each([
    ['off, whatever the last sync said', view({ on: false, state: state({ pushed: true }) }), [' همگام‌سازی خاموش است'], ['فرستاده شد']],
    ['on without a sync yet', view(), [], ['آخرین', 'رسید', 'فرستاده']],
    ['pulled and pushed', view({ state: state({ at: 1710936000, pulled: 4, pushed: true }) }), [' آخرین همگام‌سازی: ', ' ۴ اصلاح تازه از رایانه‌های دیگر رسید.', ' اصلاح‌های این رایانه فرستاده شد.'], []],
    ['not accepted by the cloud yet', view({ state: state({ unavailable: true, pulled: 4 }) }), [' پلمورا هنوز این حافظه را نمی‌پذیرد'], ['رسید']],
    ['failed after pulling', view({ state: state({ error: 'cloud.network', pulled: 4 }) }), [], ['رسید']],
  ])('%s', (_name, v, has, lacks) => {
    const text = fixMemoryStatus(v);
    expect(text.startsWith(head)).toBe(true);
    for (const part of has) expect(text).toContain(part);
    for (const part of lacks) expect(text).not.toContain(part);
  });
});

describe('FixMemorySyncBox', () => {
  it('switches the sync and syncs now, one action at a time', async () => {
    const n = new FakeNative()
      .on('fix_memory_sync_view', view())
      .on('fix_memory_sync_set', (args) => view({ on: args.on as boolean }))
      .hold('fix_memory_sync_now');
    mount(n);
    const sync = await screen.findByRole('button', { name: 'همگام‌سازی اکنون' });
    fireEvent.click(sync);
    expect(await screen.findByRole('button', { name: 'در حال همگام‌سازی…' })).toBeDisabled();
    fireEvent.click(screen.getByRole('checkbox'));
    expect(n.callsOf('fix_memory_sync_set')).toHaveLength(0);
    await act(async () => n.resolveNext('fix_memory_sync_now', view({ state: state({ pushed: true }) })));
    expect(await screen.findByRole('status')).toHaveTextContent('اصلاح‌های این رایانه فرستاده شد.');

    await userEvent.click(screen.getByRole('checkbox', { name: 'حافظهٔ اصلاح‌های این برند با پلمورا همگام شود' }));
    expect(n.callsOf('fix_memory_sync_set')).toEqual([{ on: false }]);
    await waitFor(() => expect(screen.getByRole('checkbox')).not.toBeChecked());
    expect(screen.queryByRole('button', { name: 'همگام‌سازی اکنون' })).toBeNull();
  });

  it('shows a sync error while on, and a failed action', async () => {
    const n = new FakeNative()
      .on('fix_memory_sync_view', view({ state: state({ error: 'cloud.network' }) }))
      .fail('fix_memory_sync_now', 'cloud.network');
    mount(n);
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    await userEvent.click(screen.getByRole('button', { name: 'همگام‌سازی اکنون' }));
    await waitFor(() => expect(screen.getAllByRole('alert')).toHaveLength(2));
  });

  it('shows nothing without a view', async () => {
    const n = new FakeNative().fail('fix_memory_sync_view', 'app.unknown');
    const { container } = mount(n);
    await waitFor(() => expect(n.callsOf('fix_memory_sync_view').length).toBeGreaterThan(0));
    expect(container.querySelector('#fix-memory')).toBeNull();
  });
});
