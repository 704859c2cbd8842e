// The image route record of `image_route_read` and `image_route_save`: where each picture task runs.
export type RouteTask = 'generate' | 'edit' | 'cutout';
export type RoutePlace = 'auto' | 'local' | 'cloud';

export interface RouteLeg {
  engine: string;
  ready: boolean;
  fallback?: boolean;
}

export interface RouteView {
  choice: Record<RouteTask, RoutePlace>;
  route: Record<RouteTask, RouteLeg>;
}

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
