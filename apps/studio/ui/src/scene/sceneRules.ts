// What the scene panel and the companion decide from the day's scene: the greeting, the important
// items and messages, each brand's status line, the automatic opening and the corner geometry.
import { toPersianDigits } from '../widgets/format';
import type { Corner, TodayScene, SceneBrand } from './sceneStore';

export const COMPANION_PX = 64;
export const EDGE_PX = 12;
export const DRAG_THRESHOLD_PX = 6;
export const DEFAULT_NAME = 'منشی';

const GREETINGS: Record<string, string> = { morning: 'صبح بخیر', noon: 'ظهر بخیر', evening: 'عصر بخیر', night: 'شب بخیر' };
export const greetingText = (part: string): string => GREETINGS[part] ?? 'سلام';

const digits = (n: number) => toPersianDigits(String(Math.trunc(n)));

export interface SceneItem {
  title: string;
  route: string;
}

export function importantItems(today: TodayScene): SceneItem[] {
  const items: SceneItem[] = [];
  for (const m of today.moments) if (m.priority === 'high') items.push({ title: m.title, route: m.route });
  for (const n of today.notices)
    if (n.severity === 'warn' || n.severity === 'critical') items.push({ title: n.title, route: n.link || '/notices' });
  if (today.waiting_customer > 0)
    items.push({ title: `پاسخ شما در ${digits(today.waiting_customer)} تیکت پشتیبانی منتظر است`, route: '/support' });
  return items.slice(0, 3);
}

export function messageItems(today: TodayScene): SceneItem[] {
  const items: SceneItem[] = [];
  if (today.unread > 0) items.push({ title: `${digits(today.unread)} پیام نخوانده در «هشدار‌ها و پیام‌ها»`, route: '/notices' });
  if (today.waiting_customer > 0)
    items.push({ title: `${digits(today.waiting_customer)} تیکت منتظر پاسخ شماست`, route: '/support' });
  return items;
}

export type Tone = 'ok' | 'warn' | 'bad';
export const TONE_LABEL: Record<Tone, string> = { ok: '', warn: 'نیاز به توجه', bad: 'نیاز به اقدام' };

export function brandLine(b: SceneBrand): { text: string; tone: Tone } {
  if (!b.plan && !b.status) return { text: 'بدون اشتراک فعال', tone: 'bad' };
  const parts = [b.plan || 'اشتراک'];
  let tone: Tone = 'ok';
  if (b.status === 'grace') {
    parts.push('مهلت پرداخت');
    tone = 'warn';
  } else if (b.status === 'expired') {
    parts.push('اشتراک تمام شده');
    tone = 'bad';
  } else if (b.days_left !== null && b.days_left !== undefined) {
    parts.push(`${digits(b.days_left)} روز مانده`);
    if (b.days_left <= 3) tone = 'warn';
  }
  if (b.used_pct !== null && b.used_pct !== undefined) {
    parts.push(`${digits(b.used_pct)}٪ از اشتراک مصرف شده`);
    if (b.used_pct >= 80 && tone === 'ok') tone = 'warn';
  }
  if (b.posts_next_7_days > 0) parts.push(`${digits(b.posts_next_7_days)} پست در هفتهٔ آینده`);
  return { text: parts.join(' · '), tone };
}

export function sceneNote(today: TodayScene): string {
  if (today.greeting.first) return 'به پلمورا خوش آمدید؛ من منشی شما هستم و هر روز می‌گویم چه کار‌هایی منتظر شماست.';
  const gone = today.greeting.gone_days;
  if (gone !== null && gone >= 5) return `خوشحالم که برگشتید؛ ${digits(gone)} روز نبودید و این‌ها در نبودتان رخ داد.`;
  return '';
}

export function closingLine(today: TodayScene): string {
  const n = importantItems(today).length;
  if (n > 0) return `امروز ${digits(n)} خبر مهم دارید`;
  if (today.moments.length > 0) return `${digits(today.moments.length)} پیام برای شما دارم`;
  return 'همه‌چیز آرام است';
}

/** The local date as year-month-day. */
export function localDate(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}
export const lastOpenKey = (username: string) => `studio.scene.last.${username}`;
export const hiddenKey = (username: string) => `studio.scene.hidden.${username}`;

export function opensByItself(today: TodayScene, lastDate: string | null, hiddenDate: string | null, date: string): boolean {
  if (lastDate === date || hiddenDate === date || today.scene === 'never') return false;
  return today.scene === 'daily' || importantItems(today).length > 0;
}

export const HIDDEN_PATHS = ['/photo-studio', '/templates/projects/'];
export const hiddenOnPath = (path: string): boolean => HIDDEN_PATHS.some((p) => path.startsWith(p));

export const nextCorner = (c: Corner): Corner => {
  const order: Corner[] = ['bottom-start', 'bottom-end', 'top-start', 'top-end'];
  return order[(order.indexOf(c) + 1) % order.length]!;
};

/** The corner nearest to a point of the window: its vertical half, then its side in reading order. */
export function nearestCorner(x: number, y: number, width: number, height: number, rtl: boolean): Corner {
  const top = y < height / 2;
  const right = x >= width / 2;
  const start = rtl ? right : !right;
  return `${top ? 'top' : 'bottom'}-${start ? 'start' : 'end'}` as Corner;
}

export const isDrag = (dx: number, dy: number): boolean => Math.abs(dx) >= DRAG_THRESHOLD_PX || Math.abs(dy) >= DRAG_THRESHOLD_PX;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The companion's box at a corner of a window. */
export function cornerBox(c: Corner, width: number, height: number, sceneTop: number, rtl: boolean): Box {
  const start = c.endsWith('start');
  const onRight = rtl ? start : !start;
  const left = onRight ? width - EDGE_PX - COMPANION_PX : EDGE_PX;
  const top = c.startsWith('top') ? sceneTop : height - EDGE_PX - COMPANION_PX;
  return { left, top, right: left + COMPANION_PX, bottom: top + COMPANION_PX };
}

export const overlaps = (a: Box, b: Box): boolean => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** Where the companion goes for now so as not to cover `target`: the first free corner, the same half first. */
export function dodgeCorner(current: Corner, target: Box, at: (c: Corner) => Box): Corner | null {
  if (!overlaps(at(current), target)) return null;
  const half = current.split('-')[0];
  const order: Corner[] = ['bottom-start', 'bottom-end', 'top-start', 'top-end'];
  const others = order.filter((c) => c !== current);
  const tried = [...others.filter((c) => c.startsWith(half!)), ...others.filter((c) => !c.startsWith(half!))];
  return tried.find((c) => !overlaps(at(c), target)) ?? null;
}
