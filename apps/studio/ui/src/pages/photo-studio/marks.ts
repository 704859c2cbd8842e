// The marks a person draws on a made picture to show what is wrong: boxes and pins in fractions of
// the picture, named by the colour the studio draws them in, with the checks the native side makes.
import { codePointCount } from '../../widgets/codePoints';

export interface RectMark {
  kind: 'rect';
  x: number;
  y: number;
  w: number;
  h: number;
  note: string;
}
export interface PinMark {
  kind: 'pin';
  x: number;
  y: number;
  size: number;
  note: string;
}
export type Mark = RectMark | PinMark;

export const MAX_MARKS = 12;
export const MARK_NOTE_MAX = 200;
export const MIN_BOX = 0.005;
export const PIN_SIZE = 0.04;

/** The colours by the mark's place, as the studio draws them and the models read them. */
export const markColors = [
  { name: 'red', label: 'قرمز', css: '#dc2828' },
  { name: 'blue', label: 'آبی', css: '#2864dc' },
  { name: 'green', label: 'سبز', css: '#28b43c' },
  { name: 'yellow', label: 'زرد', css: '#f0c800' },
  { name: 'magenta', label: 'ارغوانی', css: '#d228c8' },
  { name: 'cyan', label: 'فیروزه‌ای', css: '#00bed2' },
] as const;
export const markColor = (index: number) => markColors[((index % 6) + 6) % 6] ?? markColors[0];

// Not a number fails every range check.
const inUnit = (v: number): boolean => Number.isFinite(v) && v >= 0 && v <= 1;
const clampUnit = (v: number): number => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

/** A box from two corners given as fractions (either order), clamped to the picture; null when
 * it is smaller than the smallest box the studio takes. */
export function boxFromCorners(ax: number, ay: number, bx: number, by: number, note = ''): RectMark | null {
  if (![ax, ay, bx, by].every(Number.isFinite)) return null;
  const x0 = clampUnit(Math.min(ax, bx));
  const y0 = clampUnit(Math.min(ay, by));
  const x1 = clampUnit(Math.max(ax, bx));
  const y1 = clampUnit(Math.max(ay, by));
  if (x1 - x0 < MIN_BOX || y1 - y0 < MIN_BOX) return null;
  return { kind: 'rect', x: x0, y: y0, w: x1 - x0, h: y1 - y0, note };
}

/** A pointer position in an element's box as fractions of its width and height. */
export function fractionIn(clientX: number, clientY: number, box: { left: number; top: number; width: number; height: number }) {
  if (!(box.width > 0) || !(box.height > 0) || !Number.isFinite(clientX) || !Number.isFinite(clientY)) return null;
  return { x: clampUnit((clientX - box.left) / box.width), y: clampUnit((clientY - box.top) / box.height) };
}

/** The check the studio makes of a mark. */
export function isValidMark(m: Mark): boolean {
  if (codePointCount(m.note) > MARK_NOTE_MAX) return false;
  if (m.kind === 'pin') return inUnit(m.x) && inUnit(m.y) && Number.isFinite(m.size) && m.size >= MIN_BOX && m.size <= 0.3;
  return inUnit(m.x) && inUnit(m.y) && inUnit(m.w) && inUnit(m.h) && m.w >= MIN_BOX && m.h >= MIN_BOX && m.x + m.w <= 1.0001 && m.y + m.h <= 1.0001;
}

/** The box drawn for a mark on the picture, in percent of its size. */
export function markBoxPercent(m: Mark): { left: number; top: number; width: number; height: number } {
  if (m.kind === 'rect') return { left: m.x * 100, top: m.y * 100, width: m.w * 100, height: m.h * 100 };
  const l = Math.max(0, m.x - m.size), t = Math.max(0, m.y - m.size);
  const r = Math.min(1, m.x + m.size), b = Math.min(1, m.y + m.size);
  return { left: l * 100, top: t * 100, width: (r - l) * 100, height: (b - t) * 100 };
}
