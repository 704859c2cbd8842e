// The day's scene and the desk companion's settings, one store for the whole front end: read from
// and changed in the cloud service through the native commands; components subscribe to it.
import { useSyncExternalStore } from 'react';
import { callCommand } from '../core/bridge';
import type { PetSettings, TodayScene } from '../core/commands.gen';

export type Corner = 'bottom-start' | 'bottom-end' | 'top-start' | 'top-end';
export const CORNERS: readonly Corner[] = ['bottom-start', 'bottom-end', 'top-start', 'top-end'];

export type { Greeting, PetSettings, SceneBrand, SceneMoment as Moment, SceneNotice, TodayScene } from '../core/commands.gen';

/** A corner as the native side wrote it; one it does not name is the default corner. */
export const asCorner = (text: string): Corner => (CORNERS as readonly string[]).includes(text) ? (text as Corner) : 'bottom-start';

export type PetChange = Partial<Pick<PetSettings, 'on' | 'look' | 'name' | 'collapsed'>> & { corner?: Corner };

export interface SceneState {
  today: TodayScene | null;
  pet: PetSettings | null;
  open: boolean;
  loaded: boolean;
}

const EMPTY: SceneState = { today: null, pet: null, open: false, loaded: false };
let state: SceneState = EMPTY;
const listeners = new Set<() => void>();

function set(change: Partial<SceneState>): void {
  state = { ...state, ...change };
  listeners.forEach((l) => l());
}

async function loadScene(): Promise<TodayScene | null> {
  const [today, pet] = await Promise.allSettled([
    callCommand('scene_today'),
    callCommand('pet_get'),
  ]);
  const petValue = pet.status === 'fulfilled' ? pet.value : null;
  if (today.status !== 'fulfilled') {
    set({ pet: petValue, loaded: true });
    return null;
  }
  set({ today: today.value, pet: petValue, loaded: true });
  return today.value;
}

async function updatePet(change: PetChange): Promise<void> {
  const before = state.pet;
  if (before) set({ pet: { ...before, ...change } });
  try {
    const answered = await callCommand('pet_set', { change });
    set({ pet: answered });
  } catch (e) {
    set({ pet: before });
    throw e;
  }
}

async function setSceneChoice(choice: string): Promise<void> {
  const answered = await callCommand('scene_set_choice', { scene: choice });
  if (state.today) set({ today: { ...state.today, scene: answered.scene } });
}

async function markMoment(id: string, action: 'shown' | 'acted' | 'dismiss'): Promise<void> {
  await callCommand('scene_mark', { id, action });
  if (action !== 'shown' && state.today)
    set({ today: { ...state.today, moments: state.today.moments.filter((m) => m.id !== id) } });
}

export const sceneStore = {
  get: (): SceneState => state,
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  loadScene,
  openScene: () => set({ open: true }),
  closeScene: () => set({ open: false }),
  updatePet,
  setSceneChoice,
  markMoment,
  /** Back to the empty store (a new front end; tests). */
  reset: () => set(EMPTY),
};

export function useScene(): SceneState {
  return useSyncExternalStore(sceneStore.subscribe, sceneStore.get);
}
