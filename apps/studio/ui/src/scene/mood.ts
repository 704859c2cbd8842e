// The companion's moods, reported by any part of the front end as a window event.
export type Mood = 'hello' | 'happy' | 'think' | 'worried' | 'sleepy' | 'celebrate';
export const MOODS: readonly Mood[] = ['hello', 'happy', 'think', 'worried', 'sleepy', 'celebrate'];
export const PET_MOOD_EVENT = 'studio-pet-mood';
export const SAYING_MS = 6000;

export const MOOD_SAYINGS: Partial<Record<Mood, string>> = {
  celebrate: 'مبارک است! خریدتان کامل شد.',
  worried: 'مشکلی پیش آمد؛ پیام را بخوانید.',
  happy: 'کار انجام شد.',
  think: 'در حال کار هستم…',
};

export const clampMoodMs = (ms: number): number => (Number.isFinite(ms) ? Math.min(60_000, Math.max(500, ms)) : SAYING_MS);

export function setPetMood(mood: Mood, ms: number = SAYING_MS): void {
  window.dispatchEvent(new CustomEvent(PET_MOOD_EVENT, { detail: { mood, ms: clampMoodMs(ms) } }));
}
