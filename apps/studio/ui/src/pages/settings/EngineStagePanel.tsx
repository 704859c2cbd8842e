// Where each image stage of a making page runs: the place chosen per task, what serves it now and,
// for the tasks the cloud can do, the cloud model. Shared by the pages that make pictures.
import { useState } from 'react';
import { Link } from 'react-router';
import { useAssistantChanged } from '../../assistant/pageContext';
import { callCommand } from '../../core/bridge';
import type { CloudView, ModelRef, Task } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import { ComfyStatusLine } from '../capability/ComfyStatusLine';
import { ComfyRepairBanner } from './ComfyRepairBanner';
import { placeChoices, ROUTE_SAVED, withPlace, type RouteLeg, type RoutePlace, type RouteTask, type RouteView } from './imageRoutes';
import page from '../../style/page.module.css';

/** The error with which image work fails while the local text model holds the GPU. */
export const gpuHeldCode = 'imageai.gpu_held_by_text_model';

export const imageTasks: readonly { id: RouteTask; title: string; cloudTask: Task | null }[] = [
  { id: 'generate', title: 'ساخت پس‌زمینه', cloudTask: 'image_generate' },
  { id: 'edit', title: 'اصلاح بخشی از تصویر', cloudTask: 'image_edit' },
  { id: 'cutout', title: 'جدا کردن محصول از عکس', cloudTask: null },
];

export function engineLabel(leg: RouteLeg | undefined): string {
  switch (leg?.engine) {
    case 'onnx':
      return 'همین رایانه (مدل کوچک حذف پس‌زمینه)';
    case 'comfy':
      return leg.ready ? 'همین رایانه (ComfyUI)' : 'همین رایانه (ComfyUI)، ولی مدل‌هایش هنوز کامل نیست';
    case 'cloud':
      return 'سرویس ابری';
    default:
      return 'هیچ موتوری آماده نیست';
  }
}

export const modelKey = (ref: ModelRef) => `${ref.provider}|${ref.model}`;
const splitKey = (key: string): ModelRef => {
  const at = key.indexOf('|');
  return at < 0 ? { provider: '', model: '' } : { provider: key.slice(0, at), model: key.slice(at + 1) };
};

function modelText(cloud: CloudView, cloudTask: Task, ref: ModelRef): string {
  const name = cloud.providers.find((p) => p.id === ref.provider)?.name ?? ref.provider;
  const detail = cloud.details?.[cloudTask]?.find((d) => d.provider === ref.provider && d.model === ref.model);
  const quality = detail?.quality != null ? ` — کیفیت ${Math.round(detail.quality * 100)}٪` : '';
  return `${ref.model} — ${name}${quality}`;
}

export function EngineStagePanel({ hideRepair = false }: { hideRepair?: boolean }) {
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');

  // Either half may be missing; the panel shows what it could read.
  const stages = useLoad(async () => {
    const route = await callCommand('image_route_read').catch(() => null);
    const cloud = await callCommand('cloud_status').catch(() => null);
    return { route, cloud };
  }, []);
  const route: RouteView | null = stages.value?.route ?? null;
  const cloud: CloudView | null = stages.value?.cloud ?? null;
  const setStages = stages.set;
  const setRoute = (next: RouteView | null) => setStages((s) => ({ cloud: s?.cloud ?? null, route: next }));
  const setCloud = (next: CloudView | null) => setStages((s) => ({ route: s?.route ?? null, cloud: next }));
  const load = stages.reload;
  useNativeEvent('image-engine', load);
  useAssistantChanged(load);

  // A step may hand back what to show of its answer, applied only while the panel is open.
  const step = useAction(
    (work: () => Promise<(() => void) | void>, _done: string) => {
      setError('');
      setNotice('');
      return work();
    },
    {
      done: (show, _work, done) => {
        show?.();
        setNotice(done);
      },
      failed: (e) => setError(errorText(e)),
    },
  );
  const act = step.run;

  if (!route) return null;

  const choosePlace = (task: RouteTask, place: RoutePlace) =>
    act(async () => {
      const next = await callCommand('image_route_save', { choice: withPlace(route, task, place) });
      return () => setRoute(next);
    }, ROUTE_SAVED);
  const pin = (cloudTask: Task, key: string) =>
    act(async () => {
      const next = await callCommand('cloud_pin', { task: cloudTask, ...splitKey(key) });
      return () => setCloud(next);
    }, 'مدل ثبت شد.');

  const connected = !!cloud?.providers.some((p) => p.enabled && p.key_saved);
  const cloudCell = (task: (typeof imageTasks)[number]) => {
    if (!task.cloudTask) return 'فقط روی همین رایانه (عکس محصول لازم است)';
    const options = cloud?.options?.[task.cloudTask] ?? [];
    if (!cloud || !connected || options.length === 0)
      return (
        <>
          هنوز سرویس ابری وصل نیست. <Link to="/settings#cloud-providers">اتصال سرویس ابری</Link>
        </>
      );
    const first = cloud.tasks?.[task.cloudTask]?.[0];
    const pinned = cloud.pinned?.[task.cloudTask];
    return (
      <select
        aria-label={`مدل ابری: ${task.title}`}
        value={pinned ? modelKey(pinned) : ''}
        onChange={(e) => void pin(task.cloudTask!, e.target.value)}
      >
        <option value="">{first ? `خودکار (الان ${modelText(cloud, task.cloudTask, first)})` : 'خودکار'}</option>
        {options.map((o) => (
          <option key={modelKey(o)} value={modelKey(o)}>
            {modelText(cloud, task.cloudTask!, o)}
          </option>
        ))}
      </select>
    );
  };

  return (
    <section className={page.box} aria-labelledby="engine-stage-title">
      <h3 id="engine-stage-title">موتور هر مرحله</h3>
      {!hideRepair && <ComfyRepairBanner />}
      <p className={page.hint}>
        هر مرحله روی همین رایانه یا با سرویس ابری انجام می‌شود. «خودکار» وقتی همین رایانه آماده است از آن استفاده می‌کند، وگرنه ابری؛
        عکس محصول فقط با رضایت شما به سرویس ابری می‌رود.
      </p>
      <table>
        <thead>
          <tr>
            <th>مرحله</th>
            <th>کجا انجام شود</th>
            <th>الان</th>
            <th>مدل ابری</th>
          </tr>
        </thead>
        <tbody>
          {imageTasks.map((t) => (
            <tr key={t.id}>
              <td>{t.title}</td>
              <td>
                <select
                  aria-label={`کجا انجام شود: ${t.title}`}
                  value={route.choice[t.id]}
                  onChange={(e) => void choosePlace(t.id, e.target.value as RoutePlace)}
                >
                  {placeChoices.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.label}
                    </option>
                  ))}
                </select>
              </td>
              <td>{engineLabel(route.route[t.id])}</td>
              <td>{cloudCell(t)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <ComfyStatusLine />
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      <p role="status" aria-live="polite">
        {notice}
      </p>
      <p className={page.hint}>
        مدل‌های روی همین رایانه، مجوزشان و نصب ComfyUI را در <Link to="/settings#image-engines">تنظیمات ← ساخت و ویرایش تصویر</Link> ببینید.
      </p>
    </section>
  );
}
