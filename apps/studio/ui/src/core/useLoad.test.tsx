import { StrictMode, type ReactNode } from 'react';
import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useLoad } from './useLoad';

/** Reads whose answers the test gives by hand, in any order. */
function reads<T>() {
  const pending: { resolve: (v: T) => void; reject: (e: unknown) => void }[] = [];
  const read = () =>
    new Promise<T>((resolve, reject) => {
      pending.push({ resolve, reject });
    });
  const at = (i: number) => {
    const p = pending[i];
    if (!p) throw new Error(`read ${i} was not made`);
    return p;
  };
  return { read, pending, at };
}

const strict = ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode>;

describe('useLoad', () => {
  it('reads on mount and keeps the answer', async () => {
    const { read, at } = reads<string>();
    const { result } = renderHook(() => useLoad(read, []));
    expect(result.current).toMatchObject({ value: undefined, loading: true, failed: false });
    await act(async () => at(0).resolve('a'));
    expect(result.current).toMatchObject({ value: 'a', loading: false, failed: false });
  });

  it('keeps only the latest read when answers come out of order', async () => {
    const { read, pending, at } = reads<string>();
    const { result, rerender } = renderHook(({ id }) => useLoad(read, [id]), { initialProps: { id: 1 } });
    rerender({ id: 2 });
    act(() => result.current.reload());
    expect(pending).toHaveLength(3);
    await act(async () => at(2).resolve('third'));
    await act(async () => at(0).resolve('first'));
    await act(async () => at(1).reject(new Error('second')));
    expect(result.current).toMatchObject({ value: 'third', failed: false, loading: false });
  });

  it('keeps the last value through a failure and clears the failure on the next answer', async () => {
    const { read, at } = reads<number>();
    const { result } = renderHook(() => useLoad(read, []));
    await act(async () => at(0).resolve(1));
    act(() => result.current.reload());
    expect(result.current).toMatchObject({ value: 1, loading: true });
    const failure = { code: 'app.unknown' };
    await act(async () => at(1).reject(failure));
    expect(result.current).toMatchObject({ value: 1, failed: true, error: failure, loading: false });
    act(() => result.current.reload());
    await act(async () => at(2).resolve(2));
    expect(result.current).toMatchObject({ value: 2, failed: false, error: undefined });
  });

  it('counts a read that throws before its promise as a failure', async () => {
    const { result } = renderHook(() =>
      useLoad<number>(() => {
        throw new Error('no bridge');
      }, []),
    );
    await waitFor(() => expect(result.current.failed).toBe(true));
    expect(result.current.loading).toBe(false);
  });

  it('reads nothing while disabled and drops a read that was in flight', async () => {
    const { read, pending, at } = reads<string>();
    const { result, rerender } = renderHook(({ on }) => useLoad(read, [], { enabled: on }), {
      initialProps: { on: true },
    });
    rerender({ on: false });
    expect(result.current.loading).toBe(false);
    act(() => result.current.reload());
    expect(pending).toHaveLength(1);
    await act(async () => at(0).resolve('late'));
    expect(result.current.value).toBeUndefined();
    rerender({ on: true });
    await act(async () => at(1).resolve('now'));
    expect(result.current.value).toBe('now');
  });

  it('lands its answer under the double mount of strict mode', async () => {
    const { read, pending } = reads<string>();
    const { result } = renderHook(() => useLoad(read, []), { wrapper: strict });
    await act(async () => pending.forEach((p, i) => p.resolve(`read ${i}`)));
    expect(result.current.value).toBe(`read ${pending.length - 1}`);
    expect(result.current.loading).toBe(false);
  });

  it('lets a change set the value, and the next read replaces it', async () => {
    const { read, at } = reads<string[]>();
    const { result } = renderHook(() => useLoad(read, []));
    await act(async () => at(0).resolve(['a']));
    act(() => result.current.set((list) => [...(list ?? []), 'b']));
    expect(result.current.value).toEqual(['a', 'b']);
    act(() => result.current.reload());
    await act(async () => at(1).resolve(['c']));
    expect(result.current.value).toEqual(['c']);
  });

  it('follows only a kept answer or failure with done and failed', async () => {
    const { read, at } = reads<string>();
    const done = vi.fn();
    const failed = vi.fn();
    const { result, unmount } = renderHook(() => useLoad(read, [], { done, failed }));
    act(() => result.current.reload());
    await act(async () => at(0).resolve('stale'));
    await act(async () => at(1).reject('refused'));
    expect(done).not.toHaveBeenCalled();
    expect(failed).toHaveBeenCalledWith('refused');
    act(() => result.current.reload());
    await act(async () => at(2).resolve('fresh'));
    expect(done).toHaveBeenCalledWith('fresh');
    act(() => result.current.reload());
    act(() => result.current.reload());
    unmount();
    await act(async () => {
      at(3).resolve('after unmount');
      at(4).reject('after unmount');
    });
    expect(done).toHaveBeenCalledTimes(1);
    expect(failed).toHaveBeenCalledTimes(1);
  });
});
