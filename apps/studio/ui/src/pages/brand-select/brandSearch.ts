// Search over brand names that tolerates the usual Persian spelling variants, and the per-person
// list of brands chosen last on this PC.
import { latinDigits } from '../../widgets/format';
import { readLocal, writeLocal } from '../../core/storage';

export const RECENT_LIMIT = 5;

export function normalizeSearch(text: string): string {
  return latinDigits(text)
    .replace(/ي/g, 'ی')
    .replace(/ك/g, 'ک')
    .replace(/[ۀة]/g, 'ه')
    .replace(/[\u200c\u200d\u064b-\u065f]/g, '')
    .replace(/\s+/g, ' ')
    .trim()
    .toLowerCase();
}

export const searchTerms = (query: string) => normalizeSearch(query).split(' ').filter((t) => t !== '');

export const recentKey = (username: string) => `studio.recent-brands.${username}`;

export function readRecent(username: string): string[] {
  const raw = readLocal(recentKey(username));
  if (raw === null) return [];
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

export function rememberRecent(username: string, key: string): string[] {
  const next = [key, ...readRecent(username).filter((k) => k !== key)].slice(0, RECENT_LIMIT);
  writeLocal(recentKey(username), JSON.stringify(next));
  return next;
}
