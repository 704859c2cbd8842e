// Where each picture task runs: one choice per task among "auto", this PC and the cloud, with a
// sentence of what serves it right now.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import {
  announceRoute,
  placeChoices,
  ROUTE_SAVED,
  useImageRoute,
  withPlace,
  type RouteLeg,
  type RoutePlace,
  type RouteTask,
  type RouteView,
} from './imageRoutes';

const routeTasks: readonly { id: RouteTask; title: string; note: string }[] = [
  { id: 'generate', title: 'ساخت پس‌زمینه', note: 'فقط توضیح متنی فرستاده می‌شود؛ عکس شما در آن نیست.' },
  { id: 'edit', title: 'اصلاح بخشی از پس‌زمینه', note: 'فقط پس‌زمینهٔ ساخته‌شده فرستاده می‌شود، نه عکس محصول.' },
  {
    id: 'cutout',
    title: 'جدا کردن محصول از عکس',
    note: 'عکس محصول لازم است؛ برای سرویس ابری هر بار رضایت شما پرسیده می‌شود و خودکار به ابر نمی‌رود.',
  },
];

/** What serves a task now, from its route and the person's choice. */
export function nowSentence(leg: RouteLeg | undefined, choice: RoutePlace): string {
  switch (leg?.engine) {
    case 'onnx':
      return 'الان: حذف پس‌زمینهٔ همین رایانه (بخش «هوش روی همین رایانه»).';
    case 'cloud':
      return 'الان: سرویس ابری انتخاب‌شده در «سرویس‌های ابری»؛ هزینه به ازای هر تصویر.';
    case 'comfy':
      if (!leg.ready)
        return 'الان: ComfyUI همین رایانه، ولی مدل‌های این کار در پوشه‌هایش پیدا نشد؛ با «دانلود مدل‌ها» یا انتخاب ComfyUI کاملش کنید.';
      return leg.fallback
        ? 'الان: ComfyUI همین رایانه؛ اگر کارت گرافیک مشغول بود یا ComfyUI روشن نشد، همین کار با سرویس ابری انجام می‌شود.'
        : 'الان: ComfyUI همین رایانه؛ اگر خاموش باشد، استودیو برای همین کار روشنش می‌کند.';
    default:
      return choice === 'cloud'
        ? 'الان: مدل ابری این کار در «سرویس‌های ابری» انتخاب نشده است.'
        : 'الان: هیچ موتوری برای این کار آماده نیست.';
  }
}

export function ImageRouteChooser() {
  const view = useImageRoute().value ?? null;
  const [saved, setSaved] = useState(false);
  const save = useAction(
    (current: RouteView, task: RouteTask, place: RoutePlace) => {
      setSaved(false);
      return callCommand('image_route_save', { choice: withPlace(current, task, place) });
    },
    {
      done: (next) => {
        announceRoute(next);
        setSaved(true);
      },
    },
  );
  const error = save.message;

  if (!view) return null;

  const choose = (task: RouteTask, place: RoutePlace) => save.run(view, task, place);

  return (
    <fieldset id="image-route">
      <legend>هر کار کجا انجام شود</legend>
      <p className={page.hint}>
        «خودکار» هر کار را روی همین رایانه انجام می‌دهد وقتی آماده است، وگرنه با سرویس ابری. هر وقت خواستید همین‌جا عوضش کنید؛
        کار‌هایی که روی ComfyUI انجام می‌شوند آن را در صورت نیاز روشن می‌کنند.
      </p>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {routeTasks.map((t) => (
        <fieldset key={t.id}>
          <legend>{t.title}</legend>
          {placeChoices.map((p) => (
            <label key={p.id}>
              <input
                type="radio"
                name={`route-${t.id}`}
                value={p.id}
                checked={view.choice[t.id] === p.id}
                onChange={() => void choose(t.id, p.id)}
              />{' '}
              {p.label}
            </label>
          ))}
          <p className={page.hint}>
            {t.note} {nowSentence(view.route[t.id], view.choice[t.id])}
          </p>
        </fieldset>
      ))}
      {saved && <p role="status">{ROUTE_SAVED}</p>}
    </fieldset>
  );
}
