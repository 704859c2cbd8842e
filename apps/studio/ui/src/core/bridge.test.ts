import { describe, expect, it, vi } from 'vitest';
import { assetUrl, callCommand, listenEvent, setTransport } from './bridge';
import { FakeNative, err, takeStrayCalls } from '../testing/fakeNative';

describe('bridge', () => {
  it('passes the command and its arguments, and hands back result and error as they came', async () => {
    const native = new FakeNative().on('get_settings', (args) => ({ got: args })).fail('logout', 'auth.expired').install();
    await expect(callCommand('get_settings', { brandId: 'b1' })).resolves.toEqual({ got: { brandId: 'b1' } });
    await expect(callCommand('get_settings')).resolves.toEqual({ got: {} });
    await expect(callCommand('logout')).rejects.toEqual(err('auth.expired'));
    expect(native.calls.map((c) => c.command)).toEqual(['get_settings', 'get_settings', 'logout']);
  });

  it('the test transport keeps apart each call of a name outside the command set', async () => {
    new FakeNative().install();
    for (const name of ['get_settings', 'plugin:dialog|open', 'get_setting', 'no_such_command']) await callCommand(name).catch(() => {});
    expect(takeStrayCalls()).toEqual(['get_setting', 'no_such_command']);
  });

  it('rejects with a record when no bridge is present', async () => {
    setTransport(null);
    await expect(callCommand('anything')).rejects.toEqual({ code: 'app.unknown', params: {} });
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
      await expect(callCommand('n', { a: 1 })).resolves.toBe(7);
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
