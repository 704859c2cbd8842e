import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { baseNative, brand, pathNow, renderApp } from '../../testing/render';

const signInButton = () => screen.getByRole('button', { name: 'ورود' });

async function openLogin(native = baseNative()) {
  renderApp(native, '/login');
  await screen.findByRole('heading', { name: 'ورود به پلمورا' });
  return native;
}

describe('sign-in page', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('asks for the second step, then sends the trimmed code with the untrimmed username', async () => {
    const user = userEvent.setup();
    const native = await openLogin(baseNative().fail('login', 'auth.second_step_required'));
    await user.type(screen.getByLabelText('نام کاربری'), ' sara ');
    await user.type(screen.getByLabelText('رمز عبور'), 'secret-pass');
    await user.click(signInButton());
    const code = await screen.findByLabelText('کد دومرحله‌ای');
    expect(code).toBeRequired();
    expect(screen.getByText('این حساب کد دومرحله‌ای دارد. کد را از برنامهٔ تأیید هویت خود بخوانید.')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();

    native.onUntyped('login', { brands: [brand('b1', 'یک')] });
    await user.type(code, ' 123456 ');
    await user.click(signInButton());
    await waitFor(() => expect(pathNow()).toBe('/brand-select'));
    expect(native.callsOf('login').at(-1)).toEqual({
      serverUrl: 'https://cloud.test',
      request: { username: ' sara ', password: 'secret-pass', otp: '123456' },
    });
  });

  it('speaks Persian when the browser refuses an empty field, and clears it on input', async () => {
    const user = userEvent.setup();
    const native = await openLogin();
    const name = screen.getByLabelText('نام کاربری');
    expect(name).toHaveAttribute('dir', 'auto');
    await user.click(signInButton());
    expect((name as HTMLInputElement).validationMessage).toBe('این بخش را پر کنید.');
    expect(native.callsOf('login')).toEqual([]);
    await user.type(name, 'sara');
    expect((name as HTMLInputElement).validity.valid).toBe(true);
  });

  it('shows a wrong password as its sentence, in place of the session notice', async () => {
    const user = userEvent.setup();
    await openLogin(baseNative().fail('restore_session', 'server.unreachable').fail('login', 'auth.invalid_credentials'));
    expect(screen.getByText(/^نشست قبلی بازیابی نشد: /)).toBeInTheDocument();
    await user.type(screen.getByLabelText('نام کاربری'), 'sara');
    await user.type(screen.getByLabelText('رمز عبور'), 'x');
    await user.click(signInButton());
    expect(await screen.findByRole('alert')).toHaveTextContent('نام کاربری یا رمز درست نیست. آن‌ها را بررسی کنید.');
    expect(screen.queryByText(/^نشست قبلی بازیابی نشد: /)).toBeNull();
  });

  it('sets a new password with a reset code and comes back with an empty password', async () => {
    const user = userEvent.setup();
    const native = await openLogin(baseNative().onUntyped('auth_redeem_reset', null).fail('login', 'auth.invalid_credentials'));
    await user.type(screen.getByLabelText('رمز عبور'), 'old');
    await user.click(screen.getByRole('button', { name: 'رمزم را فراموش کرده‌ام؛ کد بازنشانی دارم' }));
    await user.type(screen.getByLabelText('نام کاربری'), '  sara ');
    await user.type(screen.getByLabelText('کد بازنشانی'), ' ABCDEFGHIJKL ');
    await user.type(screen.getByLabelText('رمز تازه (دست‌کم ۱۲ نویسه)'), 'new-password-1');
    await user.click(screen.getByRole('button', { name: 'ثبت رمز تازه' }));
    expect(await screen.findByText('رمز تازه ثبت شد. با آن وارد شوید.')).toBeInTheDocument();
    expect(native.callsOf('auth_redeem_reset')).toEqual([
      { serverUrl: 'https://cloud.test', request: { username: 'sara', code: 'ABCDEFGHIJKL', new_password: 'new-password-1' } },
    ]);
    expect(screen.getByLabelText('نام کاربری')).toHaveValue('  sara ');
    expect(screen.getByLabelText('رمز عبور')).toHaveValue('');

    await user.type(screen.getByLabelText('رمز عبور'), 'wrong');
    await user.click(signInButton());
    await screen.findByRole('alert');
    expect(screen.queryByText('رمز تازه ثبت شد. با آن وارد شوید.')).toBeNull();
  });

  it('makes an account and signs in with the name the service answered', async () => {
    const user = userEvent.setup();
    const native = await openLogin(baseNative().onUntyped('auth_signup', 'sara.k').onUntyped('login', { brands: [] }));
    await user.click(screen.getByRole('button', { name: 'حساب ندارم؛ ساخت حساب تازه' }));
    await user.type(screen.getByLabelText('نام کاربری (حروف انگلیسی کوچک، عدد و . _ -)'), ' Sara.K ');
    await user.type(screen.getByLabelText('رمز (دست‌کم ۱۲ نویسه)'), 'a-long-password');
    await user.type(screen.getByLabelText('نام کسب‌وکار یا برند'), ' گل ');
    await user.click(screen.getByRole('button', { name: 'ساخت حساب و ورود' }));
    await waitFor(() => expect(pathNow()).toBe('/brand-select'));
    expect(native.callsOf('auth_signup')).toEqual([
      {
        serverUrl: 'https://cloud.test',
        request: { username: 'Sara.K', password: 'a-long-password', business_name: 'گل', contact: '' },
      },
    ]);
    expect(native.callsOf('login')).toEqual([
      { serverUrl: 'https://cloud.test', request: { username: 'sara.k', password: 'a-long-password' } },
    ]);
  });

  it('cancelling the identity-service sign-in shows the cancelled sentence within 2 s', async () => {
    vi.useFakeTimers();
    const native = baseNative().onUntyped('login_tolvek_begin', { flow: 'f' }).onUntyped('login_tolvek_poll', { state: 'pending' }).onUntyped('login_tolvek_cancel', null);
    renderApp(native, '/login');
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(screen.getByRole('button', { name: 'ادامه با حساب تولوک' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText('مرورگر باز شد؛ ورود را در آنجا کامل کنید…')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /منتظر تولوک…/ })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'انصراف' }));
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByRole('alert')).toHaveTextContent('ورود یا اتصال لغو شد؛ هر وقت خواستید دوباره شروع کنید.');
    expect(screen.queryByText('مرورگر باز شد؛ ورود را در آنجا کامل کنید…')).toBeNull();
    expect(native.callsOf('login_tolvek_poll')).toHaveLength(0);
  });

  it('ends a waiting identity-service sign-in when the page is left by a password sign-in', async () => {
    vi.useFakeTimers();
    const native = baseNative()
      .onUntyped('login_tolvek_begin', { flow: 'f' })
      .onUntyped('login_tolvek_poll', { state: 'pending' })
      .onUntyped('login_tolvek_cancel', null)
      .onUntyped('login', { brands: [brand('b1', 'یک')] });
    renderApp(native, '/login');
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(screen.getByRole('button', { name: 'ادامه با حساب تولوک' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.change(screen.getByLabelText('نام کاربری'), { target: { value: 'sara' } });
    fireEvent.change(screen.getByLabelText('رمز عبور'), { target: { value: 'pw' } });
    fireEvent.click(signInButton());
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(pathNow()).toBe('/brand-select');
    expect(native.callsOf('login_tolvek_cancel')).toHaveLength(1);
    // The attempt stops at its next wake-up: no poll, and no later sign-in or navigation from it.
    native.onUntyped('login_tolvek_poll', { state: 'done', result: { brands: [] } });
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(native.callsOf('login_tolvek_poll')).toHaveLength(0);
    expect(pathNow()).toBe('/brand-select');
  });

  it('shows the server address it signs in to', async () => {
    await openLogin();
    expect(screen.getByText('https://cloud.test')).toHaveAttribute('dir', 'ltr');
  });

  it('in developer mode offers the address, saves it as the settings and signs in there', async () => {
    const user = userEvent.setup();
    const native = baseNative()
      .onUntyped('studio_mode', { developer: true })
      .onUntyped('save_settings', null)
      .onUntyped('login', { brands: [brand('b1', 'یک')] });
    await openLogin(native);
    const field = await screen.findByLabelText('آدرس سرور پلمورا (حالت سازنده)');
    expect(field).toHaveValue('https://cloud.test');
    const use = screen.getByRole('button', { name: 'استفاده از این نشانی' });
    expect(use).toBeDisabled();
    await user.clear(field);
    await user.type(field, ' http://127.0.0.1:8443 ');
    native.onUntyped('get_settings', { server_url: 'http://127.0.0.1:8443', language: 'fa', llm_endpoint: '', allowed_folders: [] });
    await user.click(use);
    expect(await screen.findByRole('status')).toHaveTextContent('نشانی ذخیره شد ✓');
    expect(native.callsOf('save_settings')).toEqual([
      { settings: { server_url: 'http://127.0.0.1:8443', language: 'fa', llm_endpoint: '', allowed_folders: [] } },
    ]);
    await user.type(screen.getByLabelText('نام کاربری'), 'sara');
    await user.type(screen.getByLabelText('رمز عبور'), 'x');
    await user.click(signInButton());
    await waitFor(() => expect(native.callsOf('login').at(-1)).toMatchObject({ serverUrl: 'http://127.0.0.1:8443' }));
  });

  it('in developer mode the address is not saved while the settings are unread, which would drop the allowed folders', async () => {
    const user = userEvent.setup();
    const native = baseNative().onUntyped('studio_mode', { developer: true }).fail('get_settings', 'workspace.db').onUntyped('save_settings', null);
    await openLogin(native);
    const field = await screen.findByLabelText('آدرس سرور پلمورا (حالت سازنده)');
    await user.type(field, 'http://127.0.0.1:8443{Enter}');
    const use = screen.getByRole('button', { name: 'استفاده از این نشانی' });
    expect(use).toBeDisabled();
    expect(use).toHaveAccessibleDescription('تنظیمات خوانده نشد؛ نشانی را پس از باز کردن دوبارهٔ برنامه عوض کنید.');
    expect(native.callsOf('save_settings')).toEqual([]);
  });

  it('outside developer mode the address is only shown', async () => {
    await openLogin(baseNative().onUntyped('studio_mode', { developer: false }));
    expect(screen.getByText('https://cloud.test')).toBeInTheDocument();
    expect(screen.queryByLabelText('آدرس سرور پلمورا (حالت سازنده)')).toBeNull();
  });

  it('in developer mode a refused address is said', async () => {
    const user = userEvent.setup();
    await openLogin(baseNative().onUntyped('studio_mode', { developer: true }).fail('save_settings', 'settings.invalid_server_url'));
    await user.type(await screen.findByLabelText('آدرس سرور پلمورا (حالت سازنده)'), '/x');
    await user.click(screen.getByRole('button', { name: 'استفاده از این نشانی' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(/^خطا در ذخیره: /);
  });

  it('an unreachable cloud names its address and sends no one to the settings page, which needs a session', async () => {
    const user = userEvent.setup();
    await openLogin(baseNative().fail('restore_session', 'server.unreachable').fail('login', 'server.unreachable'));
    const notice = screen.getByText(/^نشست قبلی بازیابی نشد: /);
    expect(notice).toHaveTextContent('به پلمورا وصل نشدیم.');
    expect(notice).not.toHaveTextContent('تنظیمات');
    fireEvent.change(screen.getByLabelText('نام کاربری'), { target: { value: 'sara' } });
    fireEvent.change(screen.getByLabelText('رمز عبور'), { target: { value: 'x' } });
    await user.click(signInButton());
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent('نشانی پلمورا (\u2066https://cloud.test\u2069)');
    expect(alert).not.toHaveTextContent('تنظیمات');
  });
});
