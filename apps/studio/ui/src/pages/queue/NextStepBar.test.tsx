import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, useLocation } from 'react-router';
import { describe, expect, it } from 'vitest';
import { FakeNative } from '../../testing/fakeNative';
import { NextStepBar } from './NextStepBar';

const toQueue = { title_fa: '۲ پیش‌نویس منتظر تأیید شماست', text_fa: 'تأیید در پنل است.', action_fa: 'رفتن به صف ارسال', route: '/queue' };

let path = '';
function Where() {
  path = useLocation().pathname;
  return null;
}

function show(native: FakeNative, refreshKey?: unknown) {
  native.install();
  const tree = (key: unknown) => (
    <MemoryRouter initialEntries={['/photo-studio']}>
      <NextStepBar page="photo_studio" refreshKey={key} />
      <Where />
    </MemoryRouter>
  );
  const view = render(tree(refreshKey));
  return { rerender: (key: unknown) => view.rerender(tree(key)) };
}

const reads = (native: FakeNative) => native.callsOf('secretary_next');

describe('next-step bar', () => {
  it('shows the step and its button goes to the page', async () => {
    const native = new FakeNative().on('secretary_next', toQueue);
    show(native);
    const bar = await screen.findByRole('region', { name: 'قدم بعدی' });
    expect(bar.textContent).toContain('قدم بعدی: ۲ پیش‌نویس منتظر تأیید شماست');
    expect(bar.textContent).toContain('تأیید در پنل است.');
    expect(reads(native)).toEqual([{ page: 'photo_studio' }]);
    await userEvent.click(screen.getByRole('button', { name: 'رفتن به صف ارسال' }));
    expect(path).toBe('/queue');
  });

  it.each([
    ['no step', (n: FakeNative) => n.on('secretary_next', null)],
    ['a failed read', (n: FakeNative) => n.fail('secretary_next', 'workspace.unavailable')],
    ['a page this studio lacks', (n: FakeNative) => n.on('secretary_next', { ...toQueue, route: '/nowhere' })],
  ])('%s shows nothing', async (_, answer) => {
    const native = answer(new FakeNative());
    show(native);
    await waitFor(() => expect(reads(native)).toHaveLength(1));
    await act(async () => {});
    expect(screen.queryByRole('region', { name: 'قدم بعدی' })).toBeNull();
  });

  it('reads again when the secretary changes and when its key changes, not on a plain render', async () => {
    let step: typeof toQueue | null = null;
    const native = new FakeNative().on('secretary_next', () => step);
    const bar = show(native, 'running');
    await waitFor(() => expect(reads(native)).toHaveLength(1));
    bar.rerender('running');
    step = toQueue;
    act(() => native.emit('secretary-changed'));
    await screen.findByRole('region', { name: 'قدم بعدی' });
    expect(reads(native)).toHaveLength(2);
    step = null;
    bar.rerender('done');
    await waitFor(() => expect(screen.queryByRole('region', { name: 'قدم بعدی' })).toBeNull());
    expect(reads(native)).toHaveLength(3);
  });
});
