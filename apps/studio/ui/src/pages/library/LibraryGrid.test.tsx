import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { brand, renderApp, signedInNative } from '../../testing/render';
import type { LibraryItem } from '../../widgets/photo/library';
import { LibraryGrid, gridColumns, shownRows } from './LibraryGrid';
import { folder, item } from './testItems';

// Counts the thumbnails rendered: a memoised tile renders its thumbnail again only when it renders.
const thumbRenders = vi.hoisted(() => new Map<string, number>());
vi.mock('../../widgets/photo/LibraryThumb', () => ({
  LibraryThumb: ({ relPath }: { relPath: string }) => {
    thumbRenders.set(relPath, (thumbRenders.get(relPath) ?? 0) + 1);
    return <div />;
  },
}));

// A laid-out page the test moves: the grid is 800 px wide (five columns), each cell 200 px tall, and
// its top edge `gridTop` px from the view's (jsdom's view is 768 px tall).
let gridTop = 100;
function stubLayout() {
  const isGrid = (el: Element) => el.getAttribute('aria-label') === 'عکس‌ها';
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return isGrid(this) ? 800 : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute('data-cell') ? 200 : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const top = isGrid(this) ? gridTop : 0;
    return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
  });
}
const scrollTo = (top: number) =>
  act(() => {
    gridTop = top;
    window.dispatchEvent(new Event('scroll'));
  });

const many = (n: number, extra: Record<string, unknown> = {}) => Array.from({ length: n }, (_, i) => item(`p${i}.jpg`, extra) as LibraryItem);
const cellsOf = () => within(screen.getByRole('list', { name: 'عکس‌ها' })).getAllByRole('listitem');
const names = () => cellsOf().map((c) => within(c).getAllByRole('button')[0]?.getAttribute('aria-label'));
const noop = () => {};

describe('library grid windowing', () => {
  it('counts columns and the rows in and near the view', () => {
    const columns: [number, number, number][] = [
      [0, 10, 1],
      [149, 10, 1],
      [310, 10, 2],
      [800, 9.6, 5],
    ];
    for (const [width, gap, n] of columns) expect(gridColumns(width, gap), `${width}px`).toBe(n);
    // rows, step, top, viewport -> [first, last)
    const rows: [number, number, number, number, [number, number]][] = [
      [0, 200, 0, 768, [0, 0]],
      [60, 200, 100, 768, [0, 6]],
      [60, 200, -2000, 768, [8, 16]],
      [60, 200, -11_900, 768, [57, 60]],
      [60, 200, 5000, 768, [0, 2]],
      [60, 200, -50_000, 768, [58, 60]],
      [60, 0, 0, 768, [0, 60]],
      [3, 200, 100, 768, [0, 3]],
    ];
    for (const [n, step, top, viewport, want] of rows) expect(shownRows(n, step, top, viewport), `top ${top}`).toEqual(want);
  });

  describe('on a laid-out page', () => {
    beforeEach(() => {
      gridTop = 100;
      thumbRenders.clear();
      stubLayout();
    });
    afterEach(() => vi.restoreAllMocks());

    it('renders the rows near the view in their places, follows the scroll and keeps the focused tile', () => {
      render(<LibraryGrid items={many(300)} selected={new Set()} onToggle={noop} onKey={noop} onBig={noop} />);
      // Six rows of five: the four crossing the view and two beyond it.
      expect(names()).toHaveLength(30);
      const cells = cellsOf();
      expect(cells.at(-1)).toHaveAttribute('aria-posinset', '30');
      expect(cells.at(-1)).toHaveAttribute('aria-setsize', '300');
      expect(cells[7]?.style.gridRow).toBe('2');
      expect(cells[7]?.style.gridColumn).toBe('3');
      expect(screen.getByRole('list', { name: 'عکس‌ها' }).style.gridTemplateRows).toBe('repeat(60, 200px)');

      within(cells[0] as HTMLElement).getAllByRole('button')[0]?.focus();
      scrollTo(-2000);
      // Rows 8 to 15 and, ahead of them in the page's order, the focused first tile at its own place.
      const shown = names();
      expect(shown).toHaveLength(41);
      expect(shown.slice(0, 2)).toEqual(['p0.jpg؛ خام', 'p40.jpg؛ خام']);
      expect(shown.at(-1)).toBe('p79.jpg؛ خام');
      expect(cellsOf()[0]?.style.gridRow).toBe('1');
      expect(document.activeElement?.getAttribute('aria-label')).toBe('p0.jpg؛ خام');

      // Once the focus leaves, only the window is left.
      act(() => (document.activeElement as HTMLElement).blur());
      expect(names()[0]).toBe('p40.jpg؛ خام');
    });

    it('renders the tiles of the first page that reaches an empty laid-out grid in its first render', () => {
      const { rerender } = render(<LibraryGrid items={[]} selected={new Set()} onToggle={noop} onKey={noop} onBig={noop} />);
      const measures = () => vi.mocked(HTMLElement.prototype.getBoundingClientRect).mock.calls.length;
      const before = measures();
      rerender(<LibraryGrid items={many(300)} selected={new Set()} onToggle={noop} onKey={noop} onBig={noop} />);
      expect(names()).toHaveLength(30);
      // The first measurement reads the rendered tiles' height (the empty grid could only guess it)
      // and the second finds the rows unchanged: no pass without tiles before them.
      expect(measures() - before).toBe(2);
      expect(thumbRenders.get('p0.jpg')).toBe(1);
    });

    it('renders again only the tiles whose photo changed when a new page brings the same photos', () => {
      const { rerender } = render(<LibraryGrid items={many(10)} selected={new Set()} onToggle={noop} onKey={noop} onBig={noop} />);
      const before = new Map(thumbRenders);
      const next = many(10);
      next[3] = { ...next[3], state: 'selected' } as LibraryItem;
      rerender(<LibraryGrid items={next} selected={new Set([`${folder}\u0000p5.jpg`])} onToggle={noop} onKey={noop} onBig={noop} />);
      const again = [...thumbRenders].filter(([k, n]) => n !== before.get(k)).map(([k]) => k);
      expect(again.sort()).toEqual(['p3.jpg', 'p5.jpg']);
      expect(screen.getByRole('button', { name: 'p3.jpg؛ نگه‌داشته' })).toBeInTheDocument();
      expect(screen.getByRole('button', { name: 'p5.jpg؛ خام' })).toHaveAttribute('aria-pressed', 'true');
    });

    it('selects every shown photo, not only the rendered tiles, and keys act on the tile', async () => {
      const b1 = brand('b1', 'کافه');
      const n = signedInNative([b1], b1)
        .onUntyped('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: [folder] })
        .onUntyped('library_overview', { shoots: [], counts: { total: 300 }, products: [], campaigns: [], tags: [] })
        .onUntyped('library_items', { items: many(300), total: 300 })
        .onUntyped('library_triage', (args) => (args.keys as unknown[]).length);
      renderApp(n, '/library');
      fireEvent.keyDown(await screen.findByRole('button', { name: 'p2.jpg؛ خام' }), { key: 'x' });
      await waitFor(() => expect(n.callsOf('library_triage')).toHaveLength(1));
      expect(n.callsOf('library_triage')[0]).toEqual({ keys: [{ folder, rel_path: 'p2.jpg' }], patch: { state: 'rejected' } });
      expect(names().length).toBeLessThan(300);
      await userEvent.click(screen.getByRole('button', { name: 'انتخاب همهٔ نمایش‌داده‌شده' }));
      expect(screen.getByText('۳۰۰ عکس انتخاب شده از ۳۰۰')).toBeInTheDocument();
    });
  });
});
