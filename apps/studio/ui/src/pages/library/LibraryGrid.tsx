// The library's tiles, windowed: only the rows in and near the view are in the page, each at its own
// place in the grid, so a page of hundreds of photos costs what a screenful costs. A tile renders
// again only when what it shows changes, so a filter that keeps some photos leaves those alone.
import { memo, useCallback, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { formatCount } from '../../widgets/format';
import { Ltr } from '../../widgets/isolate';
import { LibraryThumb } from '../../widgets/photo/LibraryThumb';
import { libraryItemKey, photoStateLabels, type LibraryItem, type PhotoState } from '../../widgets/photo/library';
import styles from './LibraryPage.module.css';

/** The narrowest column the grid lays out (the style sheet's `minmax` width). */
export const TILE_MIN_WIDTH = 150;
/** Rows kept in the page beyond each edge of the view, so Tab and a short scroll meet rendered tiles. */
export const OVERSCAN_ROWS = 2;

export const itemKey = (i: LibraryItem) => libraryItemKey(i.folder, i.rel_path);
export const stars = (n: number) => '★'.repeat(Math.max(0, Math.min(3, n)));

/** A tile's accessible name. */
export function tileName(item: LibraryItem): string {
  let name = `${item.kind === 'document' ? 'سند ' : ''}${item.rel_path}؛ ${photoStateLabels[item.state as PhotoState] ?? item.state}`;
  if (item.priority > 0) name += `؛ اولویت ${formatCount(item.priority)}`;
  if (item.product) name += `؛ ${item.product}`;
  return name;
}

/** How many columns of at least `min` pixels fit `width` with `gap` between them (one at the least). */
export function gridColumns(width: number, gap: number, min = TILE_MIN_WIDTH): number {
  return Math.max(1, Math.floor((width + gap) / (min + gap)));
}

/**
 * The rows [first, last) to render: those crossing the view plus `overscan` on each side. `top` is
 * the grid's top edge relative to the view's (negative once scrolled past), `step` a row's height
 * with its gap. A grid still below the view renders its first rows, ready for the scroll to it.
 */
export function shownRows(rows: number, step: number, top: number, viewport: number, overscan = OVERSCAN_ROWS): [number, number] {
  if (rows <= 0) return [0, 0];
  if (step <= 0) return [0, rows];
  const clamp = (n: number) => Math.max(0, Math.min(rows, n));
  const first = clamp(Math.floor(-top / step) - overscan);
  const last = clamp(Math.ceil((viewport - top) / step) + overscan);
  if (last <= first) return top > 0 ? [0, clamp(overscan)] : [clamp(rows - overscan), rows];
  return [first, last];
}

// The grid's measured geometry: its columns and rows, and where it stood in the view. The rows to
// render follow from it and the number of items, so a page that reaches a laid-out grid renders its
// tiles in its first render.
interface Layout {
  columns: number;
  rowHeight: number;
  gap: number;
  top: number;
  viewport: number;
}

const windowOf = (layout: Layout, count: number) =>
  shownRows(Math.ceil(count / layout.columns), layout.rowHeight + layout.gap, layout.top, layout.viewport);

interface TileProps {
  item: LibraryItem;
  selected: boolean;
  index: number;
  count: number;
  row: number | undefined;
  column: number | undefined;
  onToggle: (item: LibraryItem) => void;
  onKey: (item: LibraryItem, e: KeyboardEvent<HTMLButtonElement>) => void;
  onBig: (item: LibraryItem) => void;
}

const sameShown = (a: LibraryItem, b: LibraryItem) =>
  a === b ||
  (a.folder === b.folder && a.rel_path === b.rel_path && a.kind === b.kind && a.state === b.state && a.priority === b.priority && a.product === b.product);

// A new page brings new objects for the same photos: a tile compares what it shows, not the object.
const sameTile = (a: TileProps, b: TileProps) =>
  sameShown(a.item, b.item) &&
  a.selected === b.selected &&
  a.index === b.index &&
  a.count === b.count &&
  a.row === b.row &&
  a.column === b.column &&
  a.onToggle === b.onToggle &&
  a.onKey === b.onKey &&
  a.onBig === b.onBig;

const Tile = memo(function Tile({ item, selected, index, count, row, column, onToggle, onKey, onBig }: TileProps) {
  const place = row === undefined || column === undefined ? undefined : { gridRow: row + 1, gridColumn: column + 1 };
  return (
    <div role="listitem" aria-setsize={count} aria-posinset={index + 1} className={styles.cell} style={place} data-cell>
      <button
        type="button"
        className={styles.tile}
        aria-pressed={selected}
        aria-label={tileName(item)}
        onClick={() => onToggle(item)}
        onKeyDown={(e) => onKey(item, e)}
      >
        {item.kind === 'document' ? (
          <span className={styles.doc}>
            📄 {(item.rel_path.split('.').pop() ?? '').toUpperCase()} <Ltr path>{item.rel_path.split('/').pop() ?? ''}</Ltr>
          </span>
        ) : (
          <LibraryThumb folder={item.folder} relPath={item.rel_path} />
        )}
        <span className={item.state === 'rejected' ? styles.rejected : undefined}>{photoStateLabels[item.state as PhotoState] ?? item.state}</span>
        {item.priority > 0 && <span>{stars(item.priority)}</span>}
        {item.product && <span>{item.product}</span>}
      </button>
      {item.kind !== 'document' && (
        <button type="button" aria-label={`دیدن بزرگ ${item.rel_path}`} onClick={() => onBig(item)}>
          ⤢
        </button>
      )}
    </div>
  );
}, sameTile);

export interface LibraryGridProps {
  items: LibraryItem[];
  selected: ReadonlySet<string>;
  onToggle: (item: LibraryItem) => void;
  onKey: (item: LibraryItem, e: KeyboardEvent<HTMLButtonElement>) => void;
  onBig: (item: LibraryItem) => void;
}

/**
 * The grid of tiles. Its first render is measured before it is painted: without a layout (no width to
 * measure) every tile is rendered; with one, only the rows near the view are, plus the row of the tile that holds the focus, so the
 * focus is never dropped by a scroll.
 */
export const LibraryGrid = memo(function LibraryGrid({ items, selected, onToggle, onKey, onBig }: LibraryGridProps) {
  const box = useRef<HTMLDivElement>(null);
  // Not measured yet (nothing rendered), no layout to window by (every tile rendered), or the window.
  const [layout, setLayout] = useState<Layout | null | undefined>(undefined);
  const shownLayout = useRef(layout);
  const [focused, setFocused] = useState<string | null>(null);
  // The tallest cell seen on this page at the present column width: every row takes that height.
  const tallest = useRef<{ width: number; items: LibraryItem[] | null; height: number }>({ width: 0, items: null, height: 0 });
  const count = items.length;

  const measure = useCallback(() => {
    const el = box.current;
    if (!el) return;
    const width = el.clientWidth;
    if (width <= 0) {
      if (shownLayout.current !== null) setLayout((shownLayout.current = null));
      return;
    }
    const css = getComputedStyle(el);
    const gap = parseFloat(css.rowGap) || 0;
    const columns = gridColumns(width, parseFloat(css.columnGap) || 0);
    const columnWidth = (width - (columns - 1) * (parseFloat(css.columnGap) || 0)) / columns;
    if (tallest.current.width !== columnWidth || tallest.current.items !== items) tallest.current = { width: columnWidth, items, height: 0 };
    for (const cell of el.querySelectorAll<HTMLElement>('[data-cell]')) tallest.current.height = Math.max(tallest.current.height, cell.offsetHeight);
    // Before any cell is measured, a square thumbnail and three short lines.
    const rowHeight = tallest.current.height || Math.ceil(columnWidth + 80);
    const next = { columns, rowHeight, gap, top: el.getBoundingClientRect().top, viewport: window.innerHeight };
    // A scroll that keeps the same rows in the page renders nothing.
    const old = shownLayout.current;
    if (old && old.columns === columns && old.rowHeight === rowHeight && old.gap === gap) {
      const [first, last] = windowOf(old, count);
      const [nextFirst, nextLast] = windowOf(next, count);
      if (first === nextFirst && last === nextLast) return;
    }
    shownLayout.current = next;
    setLayout(shownLayout.current);
  }, [count, items]);

  // Measured after each render, before the paint: a taller cell than expected moves the rows at once.
  useLayoutEffect(measure);
  useLayoutEffect(() => {
    const onMove = () => measure();
    window.addEventListener('scroll', onMove, { capture: true, passive: true });
    window.addEventListener('resize', onMove);
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(onMove);
    if (resized && box.current) resized.observe(box.current);
    return () => {
      window.removeEventListener('scroll', onMove, { capture: true });
      window.removeEventListener('resize', onMove);
      resized?.disconnect();
    };
  }, [measure]);

  let shown: number[];
  if (layout === undefined) shown = [];
  else if (layout === null) shown = items.map((_, i) => i);
  else {
    shown = [];
    const [first, last] = windowOf(layout, count);
    const end = Math.min(count, last * layout.columns);
    for (let i = first * layout.columns; i < end; ++i) shown.push(i);
    const held = focused === null ? -1 : items.findIndex((i) => itemKey(i) === focused);
    if (held >= 0 && !shown.includes(held)) {
      shown.push(held);
      shown.sort((a, b) => a - b);
    }
  }
  const rows = layout ? Math.ceil(count / layout.columns) : 0;
  const style = layout
    ? { gridTemplateColumns: `repeat(${layout.columns}, minmax(0, 1fr))`, gridTemplateRows: `repeat(${rows}, ${layout.rowHeight}px)` }
    : undefined;

  return (
    <div
      ref={box}
      role="list"
      aria-label="عکس‌ها"
      className={styles.grid}
      style={style}
      onFocus={(e) => {
        const cell = (e.target as HTMLElement).closest('[data-cell]');
        const item = cell ? items[Number(cell.getAttribute('aria-posinset')) - 1] : undefined;
        setFocused(item ? itemKey(item) : null);
      }}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(null);
      }}
    >
      {shown.map((i) => {
        const item = items[i] as LibraryItem;
        const key = itemKey(item);
        return (
          <Tile
            key={key}
            item={item}
            selected={selected.has(key)}
            index={i}
            count={count}
            row={layout ? Math.floor(i / layout.columns) : undefined}
            column={layout ? i % layout.columns : undefined}
            onToggle={onToggle}
            onKey={onKey}
            onBig={onBig}
          />
        );
      })}
    </div>
  );
});
