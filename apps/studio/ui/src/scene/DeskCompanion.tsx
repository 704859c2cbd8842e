// The desk companion: a fox in a corner of the window that opens the day's scene, says short lines,
// can be dragged to another corner, collapsed or turned off, and steps aside from what the person
// is about to use.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import {
  cornerBox,
  DEFAULT_NAME,
  dodgeCorner,
  hiddenOnPath,
  isDrag,
  nearestCorner,
  nextCorner,
  type Box,
} from './sceneRules';
import { asCorner, type Corner, type PetChange, type PetSettings } from './sceneStore';
import type { Mood } from './mood';
import styles from './Scene.module.css';

const MODAL_SELECTOR = '[aria-modal="true"], dialog[open], [data-modal]';
const HOVER_MS = 500;

const isRtl = () => (document.documentElement.dir || getComputedStyle(document.documentElement).direction) === 'rtl';
const sceneTopPx = () => parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--scene-top')) || 80;
const boxAt = (c: Corner): Box => cornerBox(c, window.innerWidth, window.innerHeight, sceneTopPx(), isRtl());

function useCovered(): boolean {
  const [covered, setCovered] = useState(false);
  useEffect(() => {
    const check = () => setCovered(document.querySelector(MODAL_SELECTOR) !== null || document.fullscreenElement != null);
    check();
    const watch = new MutationObserver(check);
    watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['open', 'aria-modal', 'data-modal'] });
    document.addEventListener('fullscreenchange', check);
    return () => {
      watch.disconnect();
      document.removeEventListener('fullscreenchange', check);
    };
  }, []);
  return covered;
}

export interface DeskCompanionProps {
  pet: PetSettings;
  pathname: string;
  mood: Mood;
  saying: string;
  onPicture: () => void;
  onChange: (change: PetChange) => void;
}

export function DeskCompanion({ pet, pathname, mood, saying, onPicture, onChange }: DeskCompanionProps) {
  const covered = useCovered();
  const [dodge, setDodge] = useState<Corner | null>(null);
  const [dragAt, setDragAt] = useState<{ x: number; y: number } | null>(null);
  const press = useRef<{ x: number; y: number; dragging: boolean } | null>(null);
  const swallowClick = useRef(false);
  const root = useRef<HTMLDivElement>(null);
  const saved = asCorner(pet.corner);
  const corner = dodge ?? saved;
  const name = pet.name || DEFAULT_NAME;

  // A saved corner that changes drops the corner taken for now.
  useEffect(() => setDodge(null), [saved]);

  // Stepping aside from the element that takes the keyboard focus.
  useEffect(() => {
    const onFocus = (e: FocusEvent) => {
      const target = e.target;
      if (!(target instanceof Element) || root.current?.contains(target) || target.closest('[data-scene]')) return;
      const r = target.getBoundingClientRect();
      const moved = dodgeCorner(saved, { left: r.left, top: r.top, right: r.right, bottom: r.bottom }, boxAt);
      if (moved) setDodge(moved);
    };
    document.addEventListener('focusin', onFocus);
    return () => document.removeEventListener('focusin', onFocus);
  }, [saved]);

  // The pointer resting on the picture: the element under the companion's centre decides.
  const hover = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const onEnter = () => {
    clearTimeout(hover.current);
    hover.current = setTimeout(() => {
      const box = boxAt(corner);
      const x = (box.left + box.right) / 2;
      const y = (box.top + box.bottom) / 2;
      const under = (document.elementsFromPoint?.(x, y) ?? []).find(
        (el) => !el.closest('[data-scene]') && el.matches('a[href], button, input, select, textarea, [tabindex]'),
      );
      if (!under) return;
      const r = under.getBoundingClientRect();
      const moved = dodgeCorner(corner, { left: r.left, top: r.top, right: r.right, bottom: r.bottom }, boxAt);
      if (moved) setDodge(moved);
    }, HOVER_MS);
  };
  useEffect(() => () => clearTimeout(hover.current), []);

  if (!pet.on || covered || hiddenOnPath(pathname)) return null;

  if (pet.collapsed) {
    return (
      <button
        type="button"
        data-scene=""
        data-corner={saved}
        className={styles.tab}
        aria-label={`باز کردن ${name}`}
        onClick={() => onChange({ collapsed: false })}
      >
        {isRtl() ? '‹' : '›'}
      </button>
    );
  }

  const onDown = (e: ReactPointerEvent<HTMLButtonElement>) => {
    press.current = { x: e.clientX, y: e.clientY, dragging: false };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onMove = (e: ReactPointerEvent<HTMLButtonElement>) => {
    const p = press.current;
    if (!p) return;
    if (!p.dragging && !isDrag(e.clientX - p.x, e.clientY - p.y)) return;
    p.dragging = true;
    setDragAt({ x: e.clientX, y: e.clientY });
  };
  const onUp = (e: ReactPointerEvent<HTMLButtonElement>) => {
    const p = press.current;
    press.current = null;
    setDragAt(null);
    if (!p?.dragging) return;
    swallowClick.current = true;
    const dropped = nearestCorner(e.clientX, e.clientY, window.innerWidth, window.innerHeight, isRtl());
    if (dropped !== saved) onChange({ corner: dropped });
  };

  // While dragged the companion follows the pointer and sits in no corner.
  const dragStyle = dragAt ? { left: dragAt.x - 32, top: dragAt.y - 32 } : undefined;
  return (
    <div ref={root} className={styles.companion} data-scene="" data-corner={dragAt ? undefined : corner} style={dragStyle}>
      {saying && (
        <p role="status" className={styles.bubble}>
          {saying}
        </p>
      )}
      <div className={styles.controls} role="group" aria-label={`کنترل ${DEFAULT_NAME}`}>
        <button type="button" aria-label="رفتن به گوشهٔ بعدی" onClick={() => onChange({ corner: nextCorner(saved) })}>
          ⇄
        </button>
        <button type="button" aria-label={`جمع کردن ${name}`} onClick={() => onChange({ collapsed: true })}>
          –
        </button>
        <button type="button" aria-label={`پنهان‌کردن ${name} (از تنظیمات دوباره برمی‌گردد)`} onClick={() => onChange({ on: false })}>
          ×
        </button>
      </div>
      <button
        type="button"
        className={styles.picture}
        aria-label={`${name}؛ باز کردن پیام‌های امروز`}
        onPointerDown={onDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerEnter={onEnter}
        onPointerLeave={() => clearTimeout(hover.current)}
        onClick={() => {
          if (swallowClick.current) {
            swallowClick.current = false;
            return;
          }
          onPicture();
        }}
      >
        <img key={`${pet.look}-${mood}`} src={`/pet/${pet.look}/${mood}.webp`} alt="" width={64} height={64} draggable={false} />
      </button>
    </div>
  );
}
