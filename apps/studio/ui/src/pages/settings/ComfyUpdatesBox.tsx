// What the studio suggests for its ComfyUI: a newer build of its own installation and the model
// sets worth adding, each with its button.
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { toPersianDigits } from '../../widgets/format';
import { formatBytes, type ComfyUpdates, type UpdateStep } from './comfyInstall';

export interface ComfyUpdatesBoxProps {
  updates: ComfyUpdates;
  installed: boolean;
  busy: boolean;
  onUpdate: (step: UpdateStep) => void;
  onDownload: (set: string) => void;
}

export function ComfyUpdatesBox({ updates, installed, busy, onUpdate, onDownload }: ComfyUpdatesBoxProps) {
  const { comfyui } = updates;
  return (
    <section className={page.box} aria-labelledby="comfy-updates-title">
      <h3 id="comfy-updates-title">به‌روزرسانی و پیشنهاد</h3>
      {comfyui ? (
        <p>
          {`نسخهٔ تازهٔ ComfyUI استودیو: ${comfyui.to} (اکنون ${comfyui.from})، ${formatBytes(comfyui.bytes)}؛ گردش‌کار‌های استودیو با همین نسخه آزموده شده‌اند.`}{' '}
          <Button disabled={busy} onClick={() => onUpdate({ from: comfyui.from, to: comfyui.to })}>
            به‌روزرسانی ComfyUI استودیو
          </Button>
        </p>
      ) : (
        installed && <p>ComfyUI استودیو به‌روز است.</p>
      )}
      {updates.adopted_fa && <p>{updates.adopted_fa}</p>}
      {updates.recommendations.length > 0 ? (
        <ul aria-label="مدل‌های پیشنهادی">
          {updates.recommendations.map((r) => (
            <li key={r.set}>
              <strong>{r.title_fa}</strong>{' '}
              <span className={`${page.badge} ${page.badgeOk}`}>{r.kind === 'recommended' ? 'پیشنهادی' : 'بهبود'}</span>
              <p>{r.why_fa}</p>
              <p>{`${r.benefit_fa} · دانلود: ${formatBytes(r.bytes)}`}</p>
              <Button variant="secondary" disabled={busy} onClick={() => onDownload(r.set)}>
                {`دانلود «${r.title_fa}»`}
              </Button>
            </li>
          ))}
        </ul>
      ) : (
        <p>پیشنهاد تازه‌ای نیست؛ مدل‌های پیشنهادی این رایانه که مجوزشان برای شما برقرار است نصب شده‌اند.</p>
      )}
      <p>
        {`این بررسی از فهرست مدل‌ها و نسخه‌هایی است که با همین نسخهٔ استودیو آمده (نسخهٔ ${toPersianDigits(String(updates.catalog_version))})؛ چیزی بی‌اجازهٔ شما دانلود نمی‌شود و با هر به‌روزرسانی استودیو فهرست هم تازه می‌شود.`}
      </p>
    </section>
  );
}
