// What feeds the frame's message slot and its notifications menu: the fixed order of the message
// kinds, which one takes the slot, and which the menu lists.
import type { Notice } from '../widgets/format';

export type MessageKind = 'money' | 'setup' | 'update' | 'secretary' | 'sync';

export const MESSAGE_KINDS: readonly MessageKind[] = ['money', 'setup', 'update', 'secretary', 'sync'];

export const MESSAGE_LABELS: Readonly<Record<MessageKind, string>> = {
  money: 'هشدار‌های مهم',
  setup: 'راه‌اندازی تمام نشده',
  update: 'نسخهٔ تازهٔ استودیو',
  secretary: 'خبر مهم منشی',
  sync: 'خبر‌های پلمورا',
};

export interface SecretaryNotice {
  id: string;
  title_fa: string;
  route: string;
}

export interface SlotState {
  path: string;
  money: Notice | null;
  setupUnfinished: boolean;
  update: string | null;
  secretary: SecretaryNotice | null;
  sync: readonly string[];
}

function applies(kind: MessageKind, s: SlotState, inMenu: boolean): boolean {
  switch (kind) {
    case 'money':
      return s.money !== null;
    case 'setup':
      return s.setupUnfinished && (inMenu ? !s.path.startsWith('/setup') : s.path === '/dashboard');
    case 'update':
      return !!s.update && s.path !== '/settings';
    case 'secretary':
      return s.secretary !== null;
    case 'sync':
      return s.sync.length > 0;
  }
}

/** The kind the slot shows: the first that applies, or null. */
export function pickMessageSlot(s: SlotState): MessageKind | null {
  return MESSAGE_KINDS.find((k) => applies(k, s, false)) ?? null;
}

/** The kinds the menu lists: every kind that applies there, less the slot's and "money". */
export function menuSlots(s: SlotState): MessageKind[] {
  const slot = pickMessageSlot(s);
  return MESSAGE_KINDS.filter((k) => k !== slot && k !== 'money' && applies(k, s, true));
}

export const SYNC_LINES_MAX = 6;

/** New sync lines go in front; earlier equal lines are dropped; at most six are kept. */
export function addSyncLines(old: readonly string[], payload: unknown): string[] {
  if (!Array.isArray(payload)) return [...old];
  const fresh = payload.filter((l): l is string => typeof l === 'string' && l !== '');
  if (fresh.length === 0) return [...old];
  const unique = [...new Set(fresh)];
  return [...unique, ...old.filter((l) => !unique.includes(l))].slice(0, SYNC_LINES_MAX);
}
