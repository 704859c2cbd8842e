// The image route record of `image_route_read` and `image_route_save`: where each picture task runs.
import { useEffect } from 'react';
import { callCommand } from '../../core/bridge';
import type { Choice2 as RoutePlace, RouteView } from '../../core/commands.gen';
import { useLoad, type Loaded } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';

export type { Choice2 as RoutePlace, Leg as RouteLeg, RouteView } from '../../core/commands.gen';
export type RouteTask = keyof RouteView['route'];

export const placeChoices: readonly { id: RoutePlace; label: string }[] = [
  { id: 'auto', label: 'خودکار' },
  { id: 'local', label: 'روی همین رایانه' },
  { id: 'cloud', label: 'ابری' },
];

export const ROUTE_SAVED = 'ثبت شد؛ از کار بعدی همین‌طور انجام می‌شود.';

/** The route record with one task's place changed. */
export const withPlace = (view: RouteView, task: RouteTask, place: RoutePlace): Record<RouteTask, RoutePlace> => ({
  ...view.choice,
  [task]: place,
});

// The page's readers of the route hear of a choice saved by another one.
const ROUTE_SAVED_EVENT = 'studio-image-route-saved';

/** Hands a saved route to every reader of `useImageRoute` on the page. */
export function announceRoute(view: RouteView): void {
  window.dispatchEvent(new CustomEvent<RouteView>(ROUTE_SAVED_EVENT, { detail: view }));
}

/**
 * The route record, read on mount and on every "image-engine" event, and replaced by every saved
 * choice the page announces; null while unread or unreadable.
 */
export function useImageRoute(): Loaded<RouteView | null> {
  const route = useLoad<RouteView | null>(() => callCommand('image_route_read').catch(() => null), []);
  useNativeEvent('image-engine', route.reload);
  const set = route.set;
  useEffect(() => {
    const saved = (e: Event) => set((e as CustomEvent<RouteView>).detail);
    window.addEventListener(ROUTE_SAVED_EVENT, saved);
    return () => window.removeEventListener(ROUTE_SAVED_EVENT, saved);
  }, [set]);
  return route;
}
