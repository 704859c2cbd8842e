import type { BrandAccountView, CurrencyOption, Notice } from '../core/commands.gen';
import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode, type FormEvent, type ReactNode } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../testing/fakeNative';
import { Button } from './Button';
import { HeaderMenu } from './HeaderMenu';
import { RetryButton } from './RetryButton';
import { RetryContext } from './retry';
import { persianValidity, TextField } from './TextField';
import { WhyHint } from './WhyHint';
import {
  newChecklistItems,
  useAccess,
  useAccountBrand,
  useAccountLocales,
  useNotices,
  useCollabChanges,
  useCollabUnread,
  useScrollToHash,
  useSetupChecklist,
} from './hooks';

const strict = ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode>;

describe('widgets', () => {
  it('a loading button ignores clicks and shows the turning mark', async () => {
    const onClick = vi.fn();
    render(
      <Button loading onClick={onClick}>
        ذخیره
      </Button>,
    );
    const button = screen.getByRole('button', { name: /ذخیره/ });
    expect(button).toBeDisabled();
    expect(button).toHaveTextContent('⟳');
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it('a text field binds its label and shows its error', () => {
    render(<TextField label="نام" error="خالی است" value="" onText={() => {}} />);
    const input = screen.getByLabelText('نام');
    expect(input.id).toMatch(/^input-[0-9a-z]{9}$/);
    expect(input).toHaveAttribute('aria-invalid', 'true');
    expect(input).toHaveAccessibleDescription('خالی است');
  });

  it.each([
    [{ valueMissing: true, tooShort: false }, 'این بخش را پر کنید.'],
    [{ valueMissing: false, tooShort: true }, 'دست‌کم ۱۲ نویسه بنویسید.'],
    [{ valueMissing: false, tooShort: false }, ''],
  ])('a refused field %j says %j', (validity, text) => {
    const setCustomValidity = vi.fn();
    const field = { validity, minLength: 12, setCustomValidity };
    persianValidity.onInvalid({ currentTarget: field } as unknown as FormEvent<HTMLInputElement>);
    expect(setCustomValidity).toHaveBeenLastCalledWith(text);
  });

  it('the reason beside a disabled button shows only when it holds', () => {
    const { rerender } = render(<WhyHint id="why-1" when={false}>اول برند را انتخاب کنید</WhyHint>);
    expect(screen.queryByText('اول برند را انتخاب کنید')).toBeNull();
    rerender(<WhyHint id="why-1" when>اول برند را انتخاب کنید</WhyHint>);
    expect(screen.getByText('اول برند را انتخاب کنید')).toHaveClass('why');
  });

  it('the retry button uses its handler, else the frame\'s, else nothing', () => {
    const frame = vi.fn();
    const own = vi.fn();
    render(
      <RetryContext.Provider value={frame}>
        <RetryButton />
        <RetryButton onRetry={own} />
      </RetryContext.Provider>,
    );
    const [first, second] = screen.getAllByRole('button', { name: 'دوباره بخوان' });
    fireEvent.click(first!);
    fireEvent.click(second!);
    expect(frame).toHaveBeenCalledTimes(1);
    expect(own).toHaveBeenCalledTimes(1);
  });

  it('a header menu opens, closes on Escape with the focus back, and shows no badge for 0', async () => {
    const user = userEvent.setup();
    const { rerender } = render(
      <HeaderMenu label="اعلان‌ها" ariaLabel="اعلان‌ها" count={0}>
        {(close) => <button onClick={close}>بستن</button>}
      </HeaderMenu>,
    );
    const toggle = screen.getByRole('button', { name: 'اعلان‌ها' });
    expect(toggle.textContent).toBe('اعلان‌ها');
    await user.click(toggle);
    expect(toggle).toHaveAttribute('aria-expanded', 'true');
    await user.click(screen.getByRole('button', { name: 'بستن' }));
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    await user.click(toggle);
    await user.keyboard('{Escape}');
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    expect(toggle).toHaveFocus();
    rerender(
      <HeaderMenu label="اعلان‌ها" ariaLabel="اعلان‌ها" count={12}>
        {() => null}
      </HeaderMenu>,
    );
    expect(toggle).toHaveTextContent('۱۲');
    await user.click(toggle);
    fireEvent.pointerDown(document.body);
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
  });
});

describe('hooks', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('useAccess answers false before the first answer and after a failed read', async () => {
    const native = new FakeNative().hold('access_view').install();
    const { result } = renderHook(() => useAccess(), { wrapper: strict });
    expect(result.current.can('brand.members.manage')).toBe(false);
    act(() => {
      for (const c of native.pendingCalls('access_view')) c.resolve({ access: { permissions: ['brand.members.manage'] } });
    });
    await waitFor(() => expect(result.current.can('brand.members.manage')).toBe(true));
    native.release('access_view').fail('access_view', 'server.unreachable');
    act(() => native.emit('access'));
    await waitFor(() => expect(result.current.can('brand.members.manage')).toBe(false));
  });

  it('useAccountBrand with an empty id answers null without a native call', () => {
    const native = new FakeNative().install();
    const { result } = renderHook(() => useAccountBrand('t1', ''), { wrapper: strict });
    expect(result.current).toBeNull();
    expect(native.callsOf('account_brand')).toEqual([]);
  });

  it('useAccountBrand re-reads on wallet changes and unsubscribes after unmount', async () => {
    const account = (active: boolean, ai_total_n: number): BrandAccountView => ({
      business_id: 'b1', active, subscription: null, plan_code: '', plan_title: '', ai_total_n, plan_n: 0, bought_n: 0, other_n: 0,
      plan_ends: null, can_buy: false, payer_is_me: false, rule_on: false,
    });
    const native = new FakeNative().on('account_brand', account(true, 5)).install();
    const { result, unmount } = renderHook(() => useAccountBrand('t1', 'b1'), { wrapper: strict });
    await waitFor(() => expect(result.current).toEqual(account(true, 5)));
    expect(native.callsOf('account_brand')[0]).toEqual({ tenant: 't1', business: 'b1' });
    await waitFor(() => expect(native.listenerCount('wallet-changed')).toBe(1));
    native.on('account_brand', account(false, 0));
    act(() => native.emit('wallet-changed'));
    await waitFor(() => expect(result.current).toEqual(account(false, 0)));
    unmount();
    await waitFor(() => expect(native.listenerCount()).toBe(0));
  });

  it('useAccountBrand keeps the account of the brand asked last when an earlier answer comes later', async () => {
    const account = (business_id: string): BrandAccountView => ({
      business_id, active: true, subscription: null, plan_code: '', plan_title: '', ai_total_n: 0, plan_n: 0, bought_n: 0, other_n: 0,
      plan_ends: null, can_buy: false, payer_is_me: false, rule_on: false,
    });
    const native = new FakeNative().hold('account_brand').install();
    const { result, rerender } = renderHook(({ brand }) => useAccountBrand('t1', brand), { wrapper: strict, initialProps: { brand: 'b1' } });
    rerender({ brand: 'b2' });
    const calls = native.pendingCalls('account_brand');
    act(() => calls.filter((c) => c.args.business === 'b2').forEach((c) => c.resolve(account('b2'))));
    await waitFor(() => expect(result.current?.business_id).toBe('b2'));
    await act(async () => calls.filter((c) => c.args.business === 'b1').forEach((c) => c.resolve(account('b1'))));
    expect(result.current?.business_id).toBe('b2');
  });

  it('useCollabChanges passes only the wanted kinds of list payloads', async () => {
    const native = new FakeNative().install();
    const handler = vi.fn();
    renderHook(() => useCollabChanges(handler, ['comment']), { wrapper: strict });
    await waitFor(() => expect(native.listenerCount('collab-changes')).toBe(1));
    // Payloads that are not a list of changes, or hold a null, must be passed over: they stay unchecked.
    act(() => {
      native.emitUntyped('collab-changes', { kind: 'comment' });
      native.emitUntyped('collab-changes', [{ kind: 'task' }]);
      native.emitUntyped('collab-changes', [{ kind: 'task' }, { kind: 'comment', id: 1 }, null]);
    });
    expect(handler.mock.calls).toEqual([[[{ kind: 'comment', id: 1 }]]]);
  });

  it('useCollabUnread never goes below 0', async () => {
    const native = new FakeNative().on('collab_notifications', { items: [], unread: 4 }).install();
    const { result } = renderHook(() => useCollabUnread(), { wrapper: strict });
    await waitFor(() => expect(result.current).toBe(4));
    await waitFor(() => expect(native.listenerCount('collab-notifications')).toBe(1));
    act(() => native.emit('collab-notifications', -3));
    expect(result.current).toBe(0);
    // A count that is not a number is passed over: the payload stays unchecked on purpose.
    act(() => native.emitUntyped('collab-notifications', 'x'));
    expect(result.current).toBe(0);
  });

  it('the setup checklist without a provider is ready and empty', () => {
    const { result } = renderHook(() => useSetupChecklist());
    expect(result.current.view).toBeNull();
    expect(result.current.ready).toBe(true);
    expect(newChecklistItems({ first_run: true, items: [{ id: 'a', title: 'a', new: true }] })).toEqual([]);
    expect(newChecklistItems({ first_run: false, items: [{ id: 'a', title: 'a', new: true }, { id: 'b', title: 'b' }] })).toEqual([
      { id: 'a', title: 'a', new: true },
    ]);
  });

  it('scrolls to and flashes the section named in the address 150 ms later', async () => {
    vi.useFakeTimers();
    const section = document.createElement('section');
    section.id = 'about';
    section.scrollIntoView = vi.fn();
    document.body.appendChild(section);
    renderHook(() => useScrollToHash(), {
      wrapper: ({ children }) => <MemoryRouter initialEntries={['/settings#about']}>{children}</MemoryRouter>,
    });
    act(() => {
      vi.advanceTimersByTime(149);
    });
    expect(section.scrollIntoView).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(section.scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth', block: 'start' });
    expect(section).toHaveClass('assistant-flash');
    act(() => {
      vi.advanceTimersByTime(1600);
    });
    expect(section).not.toHaveClass('assistant-flash');
    section.remove();
  });

  it('useAccountLocales finds the preferred currency and rate, and empties everything when a read fails', async () => {
    const toman: CurrencyOption = { code: 'IRT', name_fa: 'تومان', name_en: 'Toman', symbol: 'ت', decimals: 0 };
    const native = new FakeNative()
      .on('account_locales', { languages: [], currencies: [toman], suggested_language: 'fa', suggested_currency: 'IRT' })
      .on('account_prefs', { language: 'fa', currency: 'IRT', chosen: true })
      .fail('account_rate', 'server.unreachable')
      .install();
    const { result } = renderHook(() => useAccountLocales(), { wrapper: strict });
    expect(result.current.ready).toBe(false);
    await waitFor(() => expect(result.current.ready).toBe(true));
    expect(result.current.currency).toEqual(toman);
    expect(result.current.rate).toBeNull();
    expect(native.callsOf('account_rate')[0]).toEqual({ currency: 'IRT' });
    native.fail('account_prefs', 'server.unreachable');
    await waitFor(() => expect(native.listenerCount('account-changed')).toBe(1));
    act(() => native.emit('account-changed'));
    await waitFor(() => expect(result.current.currencies).toEqual([]));
    expect(result.current.currency).toBeNull();
  });

  it('useNotices reads every 120 s and on focus, and keeps the last values when a read fails', async () => {
    vi.useFakeTimers();
    const notice: Notice = { id: 'n1', title: 't', body: '', link: '', sticky: false, severity: 'warn', category: 'system', created: 1, read: false, from_announcement: false };
    const native = new FakeNative().on('notices_list', { items: [], next: null, unread: 3 }).on('notices_banner', [notice]).install();
    const { result } = renderHook(() => useNotices(), { wrapper: strict });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.unread).toBe(3);
    expect(result.current.banner).toEqual([notice]);
    expect(native.callsOf('notices_list')[0]).toEqual({ unreadOnly: true, before: null });
    const reads = native.callsOf('notices_list').length;
    native.fail('notices_list', 'server.unreachable').fail('notices_banner', 'server.unreachable');
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(native.callsOf('notices_list').length).toBe(reads + 1);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(native.callsOf('notices_list').length).toBe(reads + 2);
    expect(result.current.unread).toBe(3);
    expect(result.current.banner).toEqual([notice]);
  });
});
