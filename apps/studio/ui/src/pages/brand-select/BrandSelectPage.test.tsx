import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { IpcError } from '../../core/commands.gen';
import { brandKey } from '../../core/types';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';
import { normalizeSearch, readRecent, recentKey, rememberRecent } from './brandSearch';

async function open(native: ReturnType<typeof signedInNative>) {
  renderApp(native, '/brand-select');
  await screen.findByRole('heading', { name: 'انتخاب برند' });
  await waitFor(() => expect(native.callsOf('current_account').length).toBeGreaterThan(0));
  return native;
}

const mainList = () => screen.getByRole('list', { name: 'برند‌ها' });
const names = (list: HTMLElement) => within(list).getAllByRole('button').map((b) => b.firstChild?.textContent);

describe('brand search text', () => {
  it.each([
    ['كيك', 'کیک'],
    ['خانۀ گل', 'خانه گل'],
    ['۱۲۳ ٤٥', '123 45'],
    ['می\u200cخواهم', 'میخواهم'],
    ['  Big\t Shop  ', 'big shop'],
    ['سَلام', 'سلام'],
  ])('%j → %j', (input, out) => expect(normalizeSearch(input)).toBe(out));

  it('keeps at most five recent keys, each once, newest first, and survives a broken value', () => {
    window.localStorage.setItem(recentKey('sara'), 'not json');
    expect(readRecent('sara')).toEqual([]);
    window.localStorage.setItem(recentKey('sara'), JSON.stringify(['a', 3, 'b']));
    expect(readRecent('sara')).toEqual(['a', 'b']);
    for (const k of ['c', 'd', 'e', 'f', 'b']) rememberRecent('sara', k);
    expect(readRecent('sara')).toEqual(['b', 'f', 'e', 'd', 'c']);
  });
});

describe('brand selection page', () => {
  it('finds brands across spelling variants and needs every word', async () => {
    const user = userEvent.setup();
    const brands = [
      brand('1', 'کافه کیک', { tenant_name: 'گروه ۱۲' }),
      brand('2', 'کیک خانگی', { tenant_name: 'شهر' }),
      brand('3', 'گل سرخ', { tenant_name: 'گروه 12' }),
    ];
    await open(signedInNative(brands));
    const search = screen.getByRole('searchbox', { name: 'جست‌وجوی برند' });
    await waitFor(() => expect(search).toHaveFocus());
    await user.type(search, 'كيك');
    expect(names(mainList())).toEqual(['کافه کیک', 'کیک خانگی']);
    expect(screen.getByText('۲ نتیجه از ۳ برند')).toBeInTheDocument();
    await user.clear(search);
    await user.type(search, '12 كيك');
    expect(names(mainList())).toEqual(['کافه کیک']);
    await user.clear(search);
    await user.type(search, 'نیست');
    expect(screen.getByText(/برندی با این نام پیدا نشد/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'پاک کردن جست‌وجو' }));
    expect(search).toHaveValue('');
    expect(search).toHaveFocus();
  });

  it('lists recent brands first, ignores stale keys, and moves the chosen brand to the front', async () => {
    const user = userEvent.setup();
    const a = brand('a', 'الف');
    const b = brand('b', 'ب');
    const c = brand('c', 'پ');
    window.localStorage.setItem(recentKey('sara'), JSON.stringify([brandKey(c), 't1:gone']));
    const native = await open(signedInNative([a, b, c]).on('select_brand', null));
    const recent = await screen.findByRole('list', { name: 'اخیراً' });
    expect(names(recent)).toEqual(['پ']);
    expect(screen.getByRole('heading', { name: 'برند‌های دیگر' })).toBeInTheDocument();
    expect(names(mainList())).toEqual(['الف', 'ب']);
    await user.click(within(mainList()).getByRole('button', { name: /^ب/ }));
    await waitFor(() => expect(pathNow()).toBe('/dashboard'));
    expect(native.callsOf('select_brand')).toEqual([{ tenantId: 't1', brandId: 'b', brandName: 'ب' }]);
    expect(readRecent('sara')).toEqual([brandKey(b), brandKey(c), 't1:gone']);
  });

  it('shows sixty brands at a time', async () => {
    const user = userEvent.setup();
    const many = Array.from({ length: 130 }, (_, i) => brand(`b${i}`, `برند ${String(i).padStart(3, '0')}`));
    await open(signedInNative(many));
    expect(within(mainList()).getAllByRole('button')).toHaveLength(60);
    expect(screen.getByRole('heading', { name: 'همهٔ برند‌ها' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'نمایش بیشتر (۷۰ برند دیگر)' }));
    expect(within(mainList()).getAllByRole('button')).toHaveLength(120);
    await user.click(screen.getByRole('button', { name: 'نمایش بیشتر (۱۰ برند دیگر)' }));
    expect(screen.queryByRole('button', { name: /نمایش بیشتر/ })).toBeNull();
  });

  it('chooses the only result with Enter and shows a refusal in the error line', async () => {
    const user = userEvent.setup();
    const native = await open(signedInNative([brand('a', 'الف'), brand('b', 'ب')]).fail('select_brand', 'auth.brand_unavailable'));
    await user.type(screen.getByRole('searchbox'), 'الف{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('این برند در فهرست برند‌های شما نیست.');
    expect(pathNow()).toBe('/brand-select');
    expect(native.callsOf('select_brand')).toHaveLength(1);
  });

  it('writes each brand\'s accounts note', async () => {
    await open(
      signedInNative([
        brand('a', 'الف', { accounts: [{ id: '1', platform: 'x', label: 'x', ready: true }, { id: '2', platform: 'y', label: 'y', ready: true }] }),
        brand('b', 'ب', { accounts: [{ id: '3', platform: 'x', label: 'x', ready: false }] }),
        brand('c', 'پ', { accounts_error: { code: 'brand.accounts_unavailable', params: {} } }),
        // a code the native side does not have: the note falls back to the general sentence
        brand('d', 'ت', { accounts_error: { code: 'made.up', params: {} } as unknown as IpcError, tenant_name: 'ت' }),
      ]),
    );
    expect(screen.getByRole('button', { name: /الف/ })).toHaveTextContent('مجموعهٔ یک · ۲ حساب شبکه متصل');
    expect(screen.getByRole('button', { name: /^ب/ })).toHaveTextContent('بدون حساب شبکهٔ متصل');
    expect(screen.getByRole('button', { name: /^پ/ })).toHaveTextContent('حساب‌های این برند خوانده نشد.');
    expect(screen.getByRole('button', { name: /^ت/ })).toHaveTextContent(/^تاین کار انجام نشد/);
  });

  it('lets an owner make a brand in a chosen organisation', async () => {
    const user = userEvent.setup();
    const owned = [
      brand('a', 'الف', { role: 'owner', tenant_id: 't1', tenant_name: 'یک' }),
      brand('b', 'ب', { role: 'owner', tenant_id: 't2', tenant_name: '' }),
    ];
    const native = await open(signedInNative(owned).on('brand_create', 'new-id'));
    await user.click(screen.getByRole('button', { name: 'برند تازه' }));
    const form = screen.getByRole('form', { name: 'برند تازه' });
    const make = within(form).getByRole('button', { name: 'ساخت برند' });
    expect(make).toBeDisabled();
    await user.selectOptions(within(form).getByLabelText('سازمان'), 't2');
    expect(within(form).getByRole('option', { name: 'ب' })).toBeInTheDocument();
    await user.type(within(form).getByLabelText('نام برند تازه'), '  تازه  ');
    await user.click(make);
    expect(await screen.findByText('برند «تازه» ساخته شد؛ در فهرست است.')).toBeInTheDocument();
    expect(native.callsOf('brand_create')).toEqual([{ tenantId: 't2', name: 'تازه' }]);
    expect(native.callsOf('restore_session').length).toBeGreaterThan(1);
    expect(screen.queryByRole('form', { name: 'برند تازه' })).toBeNull();
  });

  it('runs one choice or one creation at a time', async () => {
    const user = userEvent.setup();
    const native = await open(signedInNative([brand('a', 'الف', { role: 'owner' }), brand('b', 'ب')]));
    native.hold('brand_create').hold('select_brand');
    await user.click(screen.getByRole('button', { name: 'برند تازه' }));
    const form = screen.getByRole('form', { name: 'برند تازه' });
    await user.type(within(form).getByLabelText('نام برند تازه'), 'تازه');
    const make = within(form).getByRole('button', { name: 'ساخت برند' });
    fireEvent.click(make);
    fireEvent.click(make);
    fireEvent.click(screen.getByRole('button', { name: /^الف/ }));
    fireEvent.click(screen.getByRole('button', { name: /^ب/ }));
    expect(native.callsOf('brand_create')).toHaveLength(1);
    expect(native.callsOf('select_brand')).toHaveLength(0);
    expect(make).toBeDisabled();
  });

  it('offers no new brand to a person who owns no organisation, and says when there are no brands', async () => {
    await open(signedInNative([]).on('logout', null));
    expect(screen.getByText(/برای این حساب برندی پیدا نشد/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'برند تازه' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'خروج' }));
    await waitFor(() => expect(pathNow()).toBe('/login'));
  });
});
