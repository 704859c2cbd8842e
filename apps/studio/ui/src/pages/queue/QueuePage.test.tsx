import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { queueItem, slide } from '../../testing/queue';
import { nativeBrand } from '../../testing/workRecords';
import { kindText, stateActions, type QueueItem } from './QueuePage';

const b1 = brand('b1', 'کافه');

const item = queueItem;

function native(items: QueueItem[]) {
  let list = items;
  return signedInNative([b1], b1)
    .on('get_queue', () => ({ items: list, brand: nativeBrand(b1) }))
    .on('send_post', (args) => {
      const { id } = args.request;
      const send = { state: 'draft_ready' as const, can_delete: true, draft_id: null, work_id: null };
      list = list.map((i) => (i.id === id ? { ...i, send } : i));
      return { id, send };
    })
    .on('delete_from_queue', (args) => {
      list = list.filter((i) => i.id !== args.id);
      return null;
    });
}

const open = async (n: ReturnType<typeof native>) => {
  renderApp(n, '/queue');
  await screen.findByRole('heading', { level: 1, name: 'صف ارسال' });
  await waitFor(() => expect(screen.queryByText('در حال خواندن صف...')).toBeNull());
  return n;
};

describe('queue vocabulary', () => {
  it.each([
    ['pending', ['send']],
    ['legacy', []],
    ['upload_unknown', ['reconcile', 'retry']],
    ['draft_ready', ['reconcile']],
  ] as const)('%s offers %j', (state, actions) => expect(stateActions(state).map(([a]) => a)).toEqual(actions));

  it('names a carousel by its slides in Persian digits', () => {
    expect(kindText({ format: 'carousel', extra_images: [slide(1), slide(2)] })).toBe('کاروسل (۳ اسلاید)');
    expect(kindText({ format: 'article', extra_images: [] })).toBe('مطلب سایت');
  });
});

describe('send queue page', () => {
  it('an item with a draft opens the panel at the settings server; a refused opening shows why', async () => {
    const n = native([item('q1', 'draft_ready', { send: { state: 'draft_ready', can_delete: true, draft_id: 'd1', work_id: null } })])
      .fail('open_panel', 'panel.open_failed');
    await open(n);
    await userEvent.click(screen.getByRole('button', { name: 'بازکردن پنل' }));
    expect(n.calls.find((c) => c.command === 'open_panel')?.args).toEqual({ serverUrl: 'https://cloud.test' });
    expect(await screen.findByRole('alert')).toHaveTextContent('پنل پلمورا باز نشد');
  });

  it.each([
    { name: 'a post', extra: {}, size: '۱٬۰۸۰×۱٬۳۵۰' },
    { name: 'a story', extra: { format: 'story', height: 1920 }, size: '۱٬۰۸۰×۱٬۹۲۰' },
  ])("the size of $name reads width first, left to right, in the card's right-to-left line", async ({ extra, size }) => {
    await open(native([item('q1', 'pending', extra)]));
    const card = screen.getByRole('article', { name: 'عنوان q1' });
    expect(within(card).getByText(size).closest('bdi')).toHaveAttribute('dir', 'ltr');
  });

  it('sends a post and shows its new stage', async () => {
    const n = await open(native([item('q1', 'pending')]));
    expect(screen.queryByRole('button', { name: /ارسال همهٔ/ })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'ارسال پیش‌نویس' }));
    await screen.findByText('پیش‌نویس ذخیره و بررسی شد');
    expect(n.calls.filter((c) => c.command === 'send_post').map((c) => c.args)).toEqual([{ request: { id: 'q1', action: 'send' } }]);
  });

  it('asks the secretary for the queue\'s next step again once a send changes a post', async () => {
    const n = native([item('q1', 'pending')]);
    const draft = { title_fa: '۱ پیش‌نویس منتظر تأیید شماست', text_fa: 'متن', action_fa: 'ماندن در صف', route: '/queue' };
    n.on('secretary_next', () => (n.callsOf('send_post').length === 0 ? null : draft));
    await open(n);
    expect(screen.queryByRole('region', { name: 'قدم بعدی' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'ارسال پیش‌نویس' }));
    const bar = await screen.findByRole('region', { name: 'قدم بعدی' });
    expect(bar).toHaveTextContent('قدم بعدی: ۱ پیش‌نویس منتظر تأیید شماست');
    expect(new Set(n.callsOf('secretary_next').map((a) => a.page))).toEqual(new Set(['queue']));
  });

  it('keeps the error of a failed send and reloads', async () => {
    const n = native([item('q1', 'pending')]).fail('send_post', 'send.busy');
    await open(n);
    const loads = n.calls.filter((c) => c.command === 'get_queue').length;
    await userEvent.click(screen.getByRole('button', { name: 'ارسال پیش‌نویس' }));
    await screen.findByRole('alert');
    await waitFor(() => expect(n.calls.filter((c) => c.command === 'get_queue').length).toBe(loads + 1));
  });

  it('an unclear upload offers a check and a retry, and cannot be deleted', async () => {
    await open(native([item('q1', 'upload_unknown')]));
    const card = screen.getByRole('article', { name: 'عنوان q1' });
    expect(within(card).getByRole('button', { name: 'بررسی نتیجه' })).toBeEnabled();
    expect(within(card).getByRole('button', { name: 'تلاش دوباره' })).toBeEnabled();
    expect(within(card).queryByRole('button', { name: 'ارسال پیش‌نویس' })).toBeNull();
    expect(within(card).getByRole('button', { name: 'حذف از صف' })).toBeDisabled();
    expect(within(card).queryByRole('button', { name: 'بازکردن پنل' })).toBeNull();
  });

  it('sends all pending posts one after the other', async () => {
    const n = await open(native([item('q1', 'pending'), item('q2', 'pending', { format: 'carousel', extra_images: [slide(1), slide(2)] }), item('q3', 'legacy')]));
    expect(screen.getByText(/کاروسل \(۳ اسلاید\)/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'ارسال همهٔ ۲ پست به‌صورت پیش‌نویس' }));
    await screen.findByText('۲ پست به‌صورت پیش‌نویس به پلمورا رفت؛ تأیید و انتشار در پنل است.');
    expect(n.calls.filter((c) => c.command === 'send_post').length).toBe(2);
  });

  it('deletes after confirmation', async () => {
    const n = await open(native([item('q1', 'draft_ready')]));
    await userEvent.click(screen.getByRole('button', { name: 'حذف از صف' }));
    const group = screen.getByRole('group', { name: 'تأیید حذف از صف' });
    await userEvent.click(within(group).getByRole('button', { name: 'بله، از صف حذف شود' }));
    await screen.findByText('صف ارسال خالی است.');
    expect(n.calls.some((c) => c.command === 'delete_from_queue' && c.args.id === 'q1')).toBe(true);
  });

  it('shows a failed load with a retry', async () => {
    renderApp(signedInNative([b1], b1).fail('get_queue', 'workspace.db'), '/queue');
    await screen.findByRole('alert');
    expect(screen.getByRole('button', { name: 'دوباره بخوان' })).toBeInTheDocument();
  });
});

