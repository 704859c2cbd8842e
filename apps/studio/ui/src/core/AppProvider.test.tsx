import { StrictMode } from 'react';
import { act, render, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppProvider, REFUSED_NOTICE, useApp } from './AppProvider';
import { FakeNative, err } from '../testing/fakeNative';
import { AppProbe, appNow, baseNative, brand, signedInNative } from '../testing/render';


function mount(native: FakeNative) {
  native.install();
  render(
    <StrictMode>
      <AppProvider>
        <AppProbe />
      </AppProvider>
    </StrictMode>,
  );
}

const settled = () => waitFor(() => expect(appNow().session).not.toBe('checking'));

describe('start-up restore', () => {
  it('restores the session and the last brand of the same tenant', async () => {
    const b1 = brand('b1', 'یک');
    const b2 = brand('b2', 'دو', { tenant_id: 't2' });
    const native = signedInNative([b1, b2], b2);
    mount(native);
    await settled();
    expect(appNow().session).toBe('signed_in');
    expect(appNow().isLoggedIn).toBe(true);
    expect(appNow().selectedBrand).toEqual(b2);
    expect(native.callsOf('restore_session')[0]).toEqual({ serverUrl: 'https://cloud.test' });
    expect(native.callsOf('select_brand')).toEqual([]);
  });

  it('selects nothing when the last brand exists only in another tenant', async () => {
    const native = signedInNative([brand('b1', 'یک')]).on('last_brand', { tenant_id: 'other', brand_id: 'b1' });
    mount(native);
    await settled();
    expect(appNow().session).toBe('signed_in');
    expect(appNow().selectedBrand).toBeNull();
  });

  it('signs out quietly when nothing is stored', async () => {
    mount(baseNative());
    await settled();
    expect(appNow().session).toBe('signed_out');
    expect(appNow().sessionNotice).toBe('');
  });

  it('shows why the restore failed', async () => {
    mount(baseNative().fail('restore_session', 'server.unreachable'));
    await settled();
    expect(appNow().session).toBe('signed_out');
    expect(appNow().sessionNotice).toMatch(/^نشست قبلی بازیابی نشد: به پلمورا وصل نشدیم/);
  });

  it('tries no restore when the settings cannot be read, and logs the code', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const native = baseNative().fail('get_settings', 'workspace.db');
    mount(native);
    await settled();
    expect(appNow().sessionNotice).toBe('داده‌های محلی در دسترس نیستند. برنامه را دوباره باز کنید.');
    expect(native.callsOf('restore_session')).toEqual([]);
    expect(warn).toHaveBeenCalledWith('studio.error', 'workspace.db');
    vi.restoreAllMocks();
  });

  it('throws outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useApp())).toThrow('useApp must be used inside AppProvider');
    vi.restoreAllMocks();
  });
});

describe('a start while the cloud cannot be reached', () => {
  const b1 = brand('b1', 'یک');
  const b2 = brand('b2', 'دو');
  /** The cloud gives no answer to the restore; this PC keeps the session, both brands and the last one. */
  const awayNative = (code = 'server.unreachable') =>
    baseNative()
      .fail('restore_session', code)
      .on('stored_session', { brands: [b1, b2] })
      .on('last_brand', { tenant_id: 't1', brand_id: 'b2' });

  it.each(['server.unreachable', 'server.failed', 'server.rate_limited', 'server.invalid_response'])(
    'opens the studio on the kept session and brands after %s',
    async (code) => {
      const native = awayNative(code);
      mount(native);
      await settled();
      expect(appNow().session).toBe('signed_in');
      expect(appNow().brands).toEqual([b1, b2]);
      expect(appNow().selectedBrand).toEqual(b2);
      expect(appNow().sessionNotice).toBe('');
      expect(appNow().sessionRefused).toBe(false);
      expect(native.callsOf('stored_session')).toEqual([{ serverUrl: 'https://cloud.test' }]);
    },
  );

  const refusals: [string, (n: FakeNative) => FakeNative, RegExp][] = [
    ['the cloud refuses the account', (n) => n.fail('restore_session', 'server.forbidden'), /^نشست قبلی بازیابی نشد: /],
    ['this PC keeps no session', (n) => n.on('stored_session', null), /^نشست قبلی بازیابی نشد: به پلمورا وصل نشدیم/],
    ['the kept session cannot be read', (n) => n.fail('stored_session', 'secret.store'), /^نشست قبلی بازیابی نشد: به پلمورا وصل نشدیم/],
    ['the secret store cannot be read', (n) => n.fail('restore_session', 'secret.store'), /^نشست قبلی بازیابی نشد: /],
  ];
  it.each(refusals)('signs out with the reason when %s', async (_case, change, notice) => {
    const native = change(awayNative());
    mount(native);
    await settled();
    expect(appNow().session).toBe('signed_out');
    expect(appNow().brands).toEqual([]);
    expect(appNow().sessionNotice).toMatch(notice);
  });

  it('restores once the cloud answers, once at a time, and takes the cloud’s brand list', async () => {
    const native = awayNative();
    mount(native);
    await settled();
    act(() => appNow().noteCloudState('offline'));
    expect(native.callsOf('restore_session')).toHaveLength(1);
    native.hold('restore_session');
    act(() => appNow().noteCloudState('online'));
    act(() => appNow().noteCloudState('online'));
    expect(native.callsOf('restore_session')).toHaveLength(2);
    const renamed = { ...b2, name: 'دوی تازه' };
    await act(async () => native.resolveNext('restore_session', { brands: [renamed] }));
    expect(appNow().brands).toEqual([renamed]);
    expect(appNow().selectedBrand).toEqual(renamed);
    expect(appNow().session).toBe('signed_in');
    // Restored: later answers of the cloud restore nothing more.
    act(() => appNow().noteCloudState('online'));
    expect(native.callsOf('restore_session')).toHaveLength(2);
  });

  it('tries again at the next answer while the cloud is still away; a refused session then has ended', async () => {
    const native = awayNative();
    mount(native);
    await settled();
    await act(async () => appNow().noteCloudState('online'));
    expect(native.callsOf('restore_session')).toHaveLength(2);
    expect(appNow().brands).toEqual([b1, b2]);
    expect(appNow().sessionRefused).toBe(false);
    native.on('restore_session', null);
    await act(async () => appNow().noteCloudState('online'));
    expect(native.callsOf('restore_session')).toHaveLength(3);
    // The pages keep working; the sign-in page opens with the reason.
    expect(appNow().session).toBe('signed_in');
    expect(appNow().sessionRefused).toBe(true);
    expect(appNow().sessionNotice).toBe(REFUSED_NOTICE);
  });

  it('restores nothing after the person signed out, nor with an answer that came after it', async () => {
    const native = awayNative().on('logout', null);
    mount(native);
    await settled();
    native.hold('restore_session');
    act(() => appNow().noteCloudState('online'));
    await act(() => appNow().logout());
    await act(async () => native.resolveNext('restore_session', { brands: [b1] }));
    act(() => appNow().noteCloudState('online'));
    expect(native.callsOf('restore_session')).toHaveLength(2);
    expect(appNow().session).toBe('signed_out');
    expect(appNow().brands).toEqual([]);
  });
});

describe('actions', () => {
  it('sends no otp member for an empty second-step code', async () => {
    const native = baseNative().on('login', { brands: [brand('b1', 'یک')] });
    mount(native);
    await settled();
    await act(() => appNow().login('sara', 'pw', ''));
    await act(() => appNow().login('sara', 'pw', '123456'));
    expect(native.callsOf('login')).toEqual([
      { serverUrl: 'https://cloud.test', request: { username: 'sara', password: 'pw' } },
      { serverUrl: 'https://cloud.test', request: { username: 'sara', password: 'pw', otp: '123456' } },
    ]);
    expect(appNow().session).toBe('signed_in');
    expect(appNow().brands).toHaveLength(1);
    expect(appNow().selectedBrand).toBeNull();
  });

  it('signs out locally even when the native sign-out fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const b1 = brand('b1', 'یک');
    mount(signedInNative([b1], b1).fail('logout', 'server.unreachable'));
    await settled();
    await act(() => appNow().logout());
    expect(appNow().session).toBe('signed_out');
    expect(appNow().brands).toEqual([]);
    expect(appNow().selectedBrand).toBeNull();
    expect(appNow().sessionNotice).toMatch(/^به پلمورا وصل نشدیم/);
    expect(warn).toHaveBeenCalledWith('studio.error', 'server.unreachable');
    vi.restoreAllMocks();
  });

  it('keeps the old brand when the native side refuses a selection', async () => {
    const b1 = brand('b1', 'یک');
    const b2 = brand('b2', 'دو');
    const native = signedInNative([b1, b2], b1).fail('select_brand', 'auth.brand_unavailable');
    mount(native);
    await settled();
    await act(() => expect(appNow().selectBrand(b2)).rejects.toEqual(err('auth.brand_unavailable')));
    expect(appNow().selectedBrand).toEqual(b1);
    native.on('select_brand', null);
    await act(() => appNow().selectBrand(b2));
    expect(native.callsOf('select_brand').at(-1)).toEqual({ tenantId: 't1', brandId: 'b2', brandName: 'دو' });
    expect(appNow().selectedBrand).toEqual(b2);
  });

  it('drops a selection or brand list that answers after the person signed out', async () => {
    const b1 = brand('b1', 'یک');
    const b2 = brand('b2', 'دو');
    const native = signedInNative([b1, b2], b1).on('logout', null);
    mount(native);
    await settled();
    native.hold('select_brand').hold('restore_session');
    let selection!: Promise<void>;
    let reload!: Promise<void>;
    act(() => {
      selection = appNow().selectBrand(b2);
      reload = appNow().reloadBrands();
    });
    await act(() => appNow().logout());
    await act(async () => {
      native.resolveNext('select_brand', null);
      native.resolveNext('restore_session', { brands: [b1, b2] });
      await Promise.allSettled([selection, reload]);
    });
    expect(appNow().session).toBe('signed_out');
    expect(appNow().selectedBrand).toBeNull();
    expect(appNow().brands).toEqual([]);
  });

  it('replaces a brand in place by tenant and id only', async () => {
    const b1 = brand('b1', 'یک');
    const other = brand('b1', 'دیگر', { tenant_id: 't9' });
    mount(signedInNative([b1], b1));
    await settled();
    act(() => appNow().refreshBrand(other));
    expect(appNow().brands).toEqual([b1]);
    expect(appNow().selectedBrand).toBe(appNow().brands[0]);
    const renamed = { ...b1, name: 'یکِ تازه' };
    act(() => appNow().refreshBrand(renamed));
    expect(appNow().brands).toEqual([renamed]);
    expect(appNow().selectedBrand).toEqual(renamed);
  });

  it('sends cloud calls to the new address right after saving the settings', async () => {
    const native = baseNative().on('save_settings', null).on('restore_session', null);
    mount(native);
    await settled();
    native.on('get_settings', { server_url: 'https://other.test', language: 'fa', llm_endpoint: '', allowed_folders: [] });
    await act(() => appNow().saveSettings({ server_url: 'https://other.test', language: 'fa', llm_endpoint: '', allowed_folders: [] }));
    await act(() => appNow().reloadBrands());
    expect(native.callsOf('restore_session').at(-1)).toEqual({ serverUrl: 'https://other.test' });
  });
});

describe('identity-service sign-in', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  async function startSignedOut() {
    const native = baseNative().on('login_tolvek_begin', null).on('login_tolvek_poll', { state: 'pending' }).on('login_tolvek_cancel', null);
    mount(native);
    await settled();
    vi.useFakeTimers();
    return native;
  }

  /** Starts an identity-service sign-in; the record tells how it ended. */
  function attempt() {
    const end: { done: boolean; failure?: unknown } = { done: false };
    act(() => {
      appNow().loginWithTolvek().then(
        () => (end.done = true),
        (e) => (end.failure = e),
      );
    });
    return end;
  }

  it('polls every 2 s, first 2 s after begin, until done', async () => {
    const native = await startSignedOut();
    const sign = attempt();
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(native.callsOf('login_tolvek_poll')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(native.callsOf('login_tolvek_poll')).toHaveLength(1);
    native.on('login_tolvek_poll', { state: 'done', result: { brands: [brand('b1', 'یک')] } });
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(sign.done).toBe(true);
    expect(appNow().session).toBe('signed_in');
    expect(appNow().brands).toHaveLength(1);
  });

  it('a cancel calls the native cancel at once and ends the wait at the next wake-up without a poll', async () => {
    const native = await startSignedOut();
    const sign = attempt();
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => appNow().cancelTolvek());
    expect(native.callsOf('login_tolvek_cancel')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(sign.failure).toEqual(err('auth.tolvek_cancelled'));
    expect(native.callsOf('login_tolvek_poll')).toHaveLength(0);
  });

  it('a second attempt stops the first', async () => {
    const native = await startSignedOut();
    const first = attempt();
    await act(() => vi.advanceTimersByTimeAsync(500));
    attempt();
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(first.failure).toEqual(err('auth.tolvek_cancelled'));
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(native.callsOf('login_tolvek_poll')).toHaveLength(1);
  });

  it('a failing poll ends the wait with its error', async () => {
    const native = await startSignedOut();
    native.fail('login_tolvek_poll', 'auth.tolvek_expired');
    const sign = attempt();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(sign.failure).toEqual(err('auth.tolvek_expired'));
  });
});
