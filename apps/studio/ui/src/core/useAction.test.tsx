import { StrictMode, type ReactNode } from 'react';
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { errorText } from './errors';
import { useAction } from './useAction';

/** Calls whose answers the test gives by hand, in any order. */
function calls<T>() {
  const pending: { args: unknown[]; resolve: (v: T) => void; reject: (e: unknown) => void }[] = [];
  const work = (...args: unknown[]) =>
    new Promise<T>((resolve, reject) => {
      pending.push({ args, resolve, reject });
    });
  const at = (i: number) => {
    const p = pending[i];
    if (!p) throw new Error(`call ${i} was not made`);
    return p;
  };
  return { work, pending, at };
}

const strict = ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode>;

describe('useAction', () => {
  it('is busy while it runs, then hands the answer and the arguments on and reloads', async () => {
    const { work, at } = calls<string>();
    const done = vi.fn();
    const load = { reload: vi.fn() };
    const { result } = renderHook(() => useAction((id: number) => work(id), { done, reloads: [load] }), {
      wrapper: strict,
    });
    expect(result.current.busy).toBe(false);
    let finished: Promise<void> | undefined;
    act(() => {
      finished = result.current.run(7);
    });
    expect(result.current.busy).toBe(true);
    expect(at(0).args).toEqual([7]);
    expect(done).not.toHaveBeenCalled();
    await act(async () => {
      at(0).resolve('ok');
      await finished;
    });
    expect(result.current).toMatchObject({ busy: false, failed: false, message: '' });
    expect(done).toHaveBeenCalledWith('ok', 7);
    expect(load.reload).toHaveBeenCalledTimes(1);
  });

  it('keeps a failure with its sentence, reloads nothing, and clears it when the next run starts', async () => {
    const { work, at } = calls<void>();
    const failed = vi.fn();
    const load = { reload: vi.fn() };
    const { result } = renderHook(() => useAction(work, { failed, reloads: [load] }));
    const failure = { code: 'app.unknown' };
    await act(async () => {
      const p = result.current.run();
      at(0).reject(failure);
      await p;
    });
    expect(result.current).toMatchObject({ busy: false, failed: true, error: failure, message: errorText(failure) });
    expect(result.current.message).not.toBe('');
    expect(failed).toHaveBeenCalledWith(failure);
    expect(load.reload).not.toHaveBeenCalled();
    act(() => void result.current.run());
    expect(result.current).toMatchObject({ busy: true, failed: false, error: undefined, message: '' });
  });

  it('counts work that throws before its promise as a failure, and clear forgets it', async () => {
    const { result } = renderHook(() =>
      useAction(() => {
        throw new Error('no bridge');
      }),
    );
    await act(() => result.current.run());
    expect(result.current).toMatchObject({ busy: false, failed: true });
    act(() => result.current.clear());
    expect(result.current).toMatchObject({ failed: false, error: undefined, message: '' });
  });

  it('does nothing after unmount, whether the work answers or fails', async () => {
    for (const ending of ['resolve', 'reject'] as const) {
      const { work, at } = calls<string>();
      const done = vi.fn();
      const failed = vi.fn();
      const load = { reload: vi.fn() };
      const errors = vi.spyOn(console, 'error');
      const { result, unmount } = renderHook(() => useAction(work, { done, failed, reloads: [load] }));
      let finished: Promise<void> | undefined;
      act(() => {
        finished = result.current.run();
      });
      unmount();
      if (ending === 'resolve') at(0).resolve('late');
      else at(0).reject(new Error('late'));
      await expect(finished).resolves.toBeUndefined();
      expect(done).not.toHaveBeenCalled();
      expect(failed).not.toHaveBeenCalled();
      expect(load.reload).not.toHaveBeenCalled();
      expect(errors).not.toHaveBeenCalled();
      errors.mockRestore();
    }
  });

  it('runs again while busy and stays busy until every run settled', async () => {
    const { work, pending, at } = calls<number>();
    const done = vi.fn();
    const { result } = renderHook(() => useAction(work, { done }));
    act(() => {
      void result.current.run();
      void result.current.run();
    });
    expect(pending).toHaveLength(2);
    await act(async () => at(1).resolve(2));
    expect(result.current.busy).toBe(true);
    await act(async () => at(0).resolve(1));
    expect(result.current.busy).toBe(false);
    expect(done.mock.calls.map((c) => c[0])).toEqual([2, 1]);
  });

  it('follows a run with the callbacks of the render that started it', async () => {
    const { work, at } = calls<string>();
    const seen: string[] = [];
    const { result, rerender } = renderHook(
      ({ tag }) => useAction(() => work(tag), { done: (answer) => seen.push(`${tag}:${answer}`) }),
      { initialProps: { tag: 'a' } },
    );
    rerender({ tag: 'b' });
    act(() => void result.current.run());
    rerender({ tag: 'c' });
    await act(async () => at(0).resolve('x'));
    expect(at(0).args).toEqual(['b']);
    expect(seen).toEqual(['b:x']);
  });
});
