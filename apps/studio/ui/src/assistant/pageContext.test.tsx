import { act, render } from '@testing-library/react';
import { StrictMode, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import {
  notifyAssistantChanged,
  pageSnapshot,
  PageAssistantProvider,
  useAssistantChanged,
  useCurrentPageContext,
  usePageSummary,
} from './pageContext';

let read: () => ReturnType<ReturnType<typeof useCurrentPageContext>>;
function Reader() {
  read = useCurrentPageContext();
  return null;
}
function Page({ id, summary }: { id: string; summary: string }) {
  usePageSummary(id, 'عنوان', summary);
  return null;
}

describe('page context', () => {
  it('reads the latest context and keeps a newer page\'s registration when an older one unmounts', () => {
    let setSummary: (s: string) => void = () => {};
    function Home() {
      const [summary, set] = useState('یک');
      setSummary = set;
      return <Page id="home" summary={summary} />;
    }
    const { rerender } = render(
      <StrictMode>
        <PageAssistantProvider>
          <Reader />
          <Home />
        </PageAssistantProvider>
      </StrictMode>,
    );
    expect(pageSnapshot(read())).toEqual({ page: 'home', title: 'عنوان', summary: 'یک', fields: [], actions: [] });
    act(() => setSummary('دو'));
    expect(read()?.summary).toBe('دو');
    rerender(
      <StrictMode>
        <PageAssistantProvider>
          <Reader />
          <Page id="queue" summary="صف" />
        </PageAssistantProvider>
      </StrictMode>,
    );
    expect(read()?.page).toBe('queue');
    expect(read()?.fill?.('x', 'y')).toBe(false);
  });

  it('a context with an empty id counts as none', () => {
    expect(pageSnapshot({ page: '', title: 't' })).toBeNull();
    expect(pageSnapshot(null)).toBeNull();
  });

  it('calls the latest callback on every assistant change until unmounted', () => {
    const first = vi.fn();
    const second = vi.fn();
    function Listener({ cb }: { cb: () => void }) {
      useAssistantChanged(cb);
      return null;
    }
    const { rerender, unmount } = render(<Listener cb={first} />);
    rerender(<Listener cb={second} />);
    act(() => notifyAssistantChanged());
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    unmount();
    notifyAssistantChanged();
    expect(second).toHaveBeenCalledTimes(1);
  });
});
