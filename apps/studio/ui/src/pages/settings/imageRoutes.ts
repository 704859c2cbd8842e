// The image route record of `image_route_read` and `image_route_save`: where each picture task runs.
import type { Choice2 as RoutePlace, RouteView } from '../../core/commands.gen';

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
