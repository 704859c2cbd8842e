import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { Notice, NoticeSettings } from '../../core/commands.gen';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';

const b1 = brand('b1', 'کافه');
const notice = (id: string, extra: Partial<Notice> = {}): Notice => ({
  id,
  title: `عنوان ${id}`,
  body: 'متن',
  category: 'billing',
  severity: 'warn',
  created: 1_800_000_000,
  read: false,
  link: '',
  sticky: false,
  from_announcement: false,
  ...extra,
});

function native(items = [notice('n1', { link: '/wallet' }), notice('n2', { link: 'https://panel/x', read: true })]) {
  let list = items;
  const settings: NoticeSettings = {
    contact: { email: 'a@b.co', email_set: true, email_verified: false, phone: '', phone_set: false, phone_verified: false, connected: ['email'] },
    prefs: [
      { category: 'billing', email: true, sms: true, locked: true },
      { category: 'work', email: true, sms: false, locked: false },
    ],
  };
  return signedInNative([b1], b1)
    .on('notices_list', () => ({ items: list, unread: list.filter((n) => !n.read).length, next: null }))
    .on('notices_banner', [])
    .on('notices_read', (args) => {
      const { ids } = args;
      list = list.map((n) => (ids.length === 0 || ids.includes(n.id) ? { ...n, read: true } : n));
      return null;
    })
    .on('notice_settings', settings)
    .on('sms_notices_get', { enabled: true, linked: false, available: true })
    .on('notice_contact_set', settings)
    .on('notice_pref_set', settings)
    .on('notice_email_code_send', { kind: 'sent' })
    .on('notice_email_code_confirm', { kind: 'confirmed', settings: { ...settings, contact: { ...settings.contact, email_verified: true } } });
}

describe('notices page', () => {
  it('handles a wallet notice by marking it read first', async () => {
    const n = native();
    renderApp(n, '/notices');
    const list = await screen.findByRole('list', { name: 'هشدار‌ها' });
    const items = within(list).getAllByRole('listitem');
    expect(items[0]).toHaveTextContent('● عنوان n1');
    expect(within(items[1]!).queryByRole('button', { name: 'رسیدگی' })).toBeNull();
    await userEvent.click(within(items[0]!).getByRole('button', { name: 'رسیدگی' }));
    await waitFor(() => expect(pathNow()).toBe('/wallet'));
    expect(n.callsOf('notices_read')).toEqual([{ ids: ['n1'] }]);
  });

  it('sends a phone in Latin digits and keeps a locked row fixed', async () => {
    const n = native();
    renderApp(n, '/notices');
    await userEvent.click(await screen.findByText('تنظیم ایمیل و پیامک'));
    const phone = await screen.findByRole('form', { name: 'شمارهٔ تلفن' });
    await userEvent.type(within(phone).getByLabelText('شمارهٔ تلفن تازه'), '۰۹۱۲۳۴۵۶۷۸۹');
    await userEvent.click(within(phone).getByRole('button', { name: 'ذخیرهٔ شمارهٔ تلفن' }));
    await screen.findByText('شمارهٔ تلفن ذخیره شد.');
    expect(n.callsOf('notice_contact_set')).toEqual([{ phone: '09123456789' }]);
    expect(screen.getByLabelText('ایمیل برای اعتبار و مالی')).toBeDisabled();
    await userEvent.click(screen.getByLabelText('پیامک برای کار‌ها'));
    await waitFor(() => expect(n.callsOf('notice_pref_set')).toEqual([{ category: 'work', channel: 'sms', enabled: true }]));
  });

  it('confirms an e-mail with six digits only', async () => {
    const n = native();
    renderApp(n, '/notices');
    await userEvent.click(await screen.findByText('تنظیم ایمیل و پیامک'));
    await userEvent.click(await screen.findByRole('button', { name: 'ارسال کد تأیید' }));
    const field = await screen.findByLabelText('کد شش‌رقمی');
    await userEvent.type(field, '12a345');
    expect(field).toHaveValue('12345');
    expect(screen.getByRole('button', { name: 'تأیید' })).toBeDisabled();
    await userEvent.type(field, '6');
    await userEvent.click(screen.getByRole('button', { name: 'تأیید' }));
    await screen.findByText('ایمیل شما تأیید شد.');
    expect(n.callsOf('notice_email_code_confirm')).toEqual([{ code: '123456' }]);
  });
});
