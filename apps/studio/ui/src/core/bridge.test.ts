import { describe, expect, it, vi } from 'vitest';
import { assetUrl, callCommand, listenEvent, onSessionRefused, setTransport } from './bridge';
import { FakeNative, err, takeStrayCalls } from '../testing/fakeNative';

/** The typed call with its name and arguments unchecked, to send what the page never sends. */
const callCommandUntyped = callCommand as unknown as (name: string, args?: Record<string, unknown>) => Promise<unknown>;

describe('bridge', () => {
  it('passes the command and its arguments, and hands back result and error as they came', async () => {
    const native = new FakeNative().onUntyped('get_settings', (args) => ({ got: args })).fail('logout', 'auth.expired').install();
    await expect(callCommandUntyped('get_settings', { brandId: 'b1' })).resolves.toEqual({ got: { brandId: 'b1' } });
    await expect(callCommandUntyped('get_settings')).resolves.toEqual({ got: {} });
    await expect(callCommandUntyped('logout')).rejects.toEqual(err('auth.expired'));
    expect(native.calls.map((c) => c.command)).toEqual(['get_settings', 'get_settings', 'logout']);
  });

  it('tells the listeners of every call that found the session ended, its failure handed on as it came', async () => {
    const native = new FakeNative()
      .fail('get_session', 'auth.expired')
      .fail('account_me', 'auth.required')
      .fail('logout', 'server.unreachable')
      .onUntyped('get_settings', () => {
        throw 'auth.expired';
      })
      .install();
    const heard = vi.fn();
    const stop = onSessionRefused(heard);
    await expect(callCommandUntyped('get_session')).rejects.toEqual(err('auth.expired'));
    await expect(callCommandUntyped('account_me')).rejects.toEqual(err('auth.required'));
    expect(heard).toHaveBeenCalledTimes(2);
    // Other failures, and values that are not error records, are not the session's.
    await expect(callCommandUntyped('logout')).rejects.toEqual(err('server.unreachable'));
    await expect(callCommandUntyped('get_settings')).rejects.toBe('auth.expired');
    expect(heard).toHaveBeenCalledTimes(2);
    stop();
    await expect(callCommandUntyped('get_session')).rejects.toEqual(err('auth.expired'));
    expect(heard).toHaveBeenCalledTimes(2);
    expect(native.calls).toHaveLength(5);
  });

  it('types a call by the command table: its arguments, its reply, and a name outside it', async () => {
    const native = new FakeNative()
      .on('fonts_install', (args) => [{ id: args.fontId, family: 'Vazirmatn', purpose_fa: '', licence: 'OFL', state: 'installed', installable: false }])
      .on('fonts_status', [])
      .install();
    const rows = await callCommand('fonts_install', { fontId: 'vazirmatn' });
    expect(rows.map((r) => r.family)).toEqual(['Vazirmatn']);
    await expect(callCommand('fonts_status')).resolves.toEqual([]);
    // The checks below are the type checker's; the calls are never made.
    const never = (): void => {
      // @ts-expect-error a name outside the command set
      void callCommand('fonts_instal', { fontId: 'x' });
      // @ts-expect-error a missing argument
      void callCommand('fonts_install', {});
      // @ts-expect-error an argument of the wrong type
      void callCommand('fonts_install', { fontId: 3 });
      // @ts-expect-error a command that takes arguments needs them
      void callCommand('fonts_install');
      // @ts-expect-error an answer the reply type does not allow
      native.on('fonts_status', [{ id: 'x' }]);
    };
    expect(typeof never).toBe('function');
  });

  it('the test transport keeps apart each call of a name outside the command set', async () => {
    new FakeNative().install();
    for (const name of ['get_settings', 'plugin:dialog|open', 'get_setting', 'no_such_command']) await callCommandUntyped(name).catch(() => {});
    expect(takeStrayCalls()).toEqual(['get_setting', 'no_such_command']);
  });

  it('rejects with a record when no bridge is present', async () => {
    setTransport(null);
    await expect(callCommandUntyped('anything')).rejects.toEqual({ code: 'app.unknown', params: {} });
  });

  it('uses the shell-injected bridge', async () => {
    const invoke = vi.fn().mockResolvedValue(7);
    const handlers = new Map<number, (e: { event: string; payload: unknown }) => void>();
    const unlisten = vi.fn((_event: string, id: number) => void handlers.delete(id));
    window.__pelmora = {
      invoke,
      listen: (_event, handler) => {
        handlers.set(9, handler);
        return 9;
      },
      unlisten,
    };
    try {
      await expect(callCommandUntyped('n', { a: 1 })).resolves.toBe(7);
      expect(invoke).toHaveBeenCalledWith('n', { a: 1 });
      const seen: unknown[] = [];
      const stop = await listenEvent('account', (e) => seen.push(e));
      handlers.get(9)!({ event: 'account', payload: { n: 1 } });
      expect(seen).toEqual([{ event: 'account', id: 9, payload: { n: 1 } }]);
      await stop();
      expect(unlisten).toHaveBeenCalledWith('account', 9);
    } finally {
      delete window.__pelmora;
    }
  });

  it('delivers events with their payload until unsubscribed', async () => {
    const native = new FakeNative().install();
    const seen: unknown[] = [];
    const stop = await listenEvent('deep-link', (e) => seen.push([e.event, e.payload]));
    native.emit('deep-link', '/tasks');
    expect(native.listenerCount('deep-link')).toBe(1);
    await stop();
    native.emit('deep-link', '/later');
    expect(seen).toEqual([['deep-link', '/tasks']]);
    expect(native.listenerCount('deep-link')).toBe(0);
  });

  it('builds local-asset addresses with the path percent-encoded', () => {
    expect(assetUrl('/home/sara/عکس ها/a#1?.png')).toBe(
      `pelmora-asset://localhost/home/sara/${encodeURIComponent('عکس ها')}/a%231%3F.png`,
    );
    expect(new URL(assetUrl('/tmp/a b.png')).pathname).toBe('/tmp/a%20b.png');
  });
});
