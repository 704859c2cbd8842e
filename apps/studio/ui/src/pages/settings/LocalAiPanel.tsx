// The two AI features that can run on this PC (describing product photos, removing backgrounds):
// one box of the settings page's AI tab where each is switched on, downloaded, stopped and removed.
// The box mirrors the native status and its "local-ai" events.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { formatBytes } from '../../widgets/format';
import { labelOf, verdictReasonText, verdictStatusLabels } from '../capability/capability';
import type { LocalAiView as LocalAiStatus, LocalFeatureView as LocalFeature } from '../../core/commands.gen';
import { nowSentence } from './ImageRouteChooser';
import { useImageRoute, type RouteLeg, type RoutePlace } from './imageRoutes';

export type { LocalAiView as LocalAiStatus, LocalFeatureView as LocalFeature } from '../../core/commands.gen';


interface FeatureTexts {
  title: string;
  what: string;
  saves: string;
  switchLabel: string;
}

const FEATURE_TEXTS: Readonly<Record<string, FeatureTexts>> = {
  vision: {
    title: 'توصیف عکس محصول روی همین رایانه (بینایی ماشین)',
    what: 'کار گروهی عکس‌ها را برای شناختن محصول، رنگ و نما به مدل همین رایانه می‌دهد، نه به سرویس ابری.',
    saves: 'عکسی برای توصیف از رایانه بیرون نمی‌رود و هزینهٔ سرویس ابری برای آن پرداخت نمی‌شود. روی این رایانه هر عکس جدا توصیف می‌شود.',
    switchLabel: 'توصیف عکس روی همین رایانه',
  },
  cutout: {
    title: 'حذف پس‌زمینه روی همین رایانه',
    what: 'پس‌زمینهٔ عکس محصول برای قالب‌ها و استودیوی عکس روی همین رایانه جدا می‌شود.',
    saves: 'عکس برای جدا کردن پس‌زمینه بیرون نمی‌رود و رضایت نمی‌خواهد؛ فقط ساختن پس‌زمینهٔ تازه با هوش مصنوعی همچنان ابری است.',
    switchLabel: 'حذف پس‌زمینه روی همین رایانه',
  },
};

// With ComfyUI removing backgrounds, the switch turns on the studio's own small model in its place.
const COMFY_CUTOUT_SWITCH = 'مدل کوچک حذف پس‌زمینه به‌جای ComfyUI';

const textsOf = (feature: string): FeatureTexts =>
  FEATURE_TEXTS[feature] ?? { title: feature, what: '', saves: '', switchLabel: feature };

const secondsFormat = new Intl.NumberFormat('fa-IR', { maximumFractionDigits: 1 });

/** A test's duration: under a second in words, else seconds with at most one decimal. */
export function formatDuration(ms: number): string {
  if (ms < 1000) return 'کمتر از یک ثانیه';
  return `${secondsFormat.format(Math.round(ms / 100) / 10)} ثانیه`;
}

/**
 * Background removal given to the ComfyUI of this PC by the image route: the item tells that, not
 * the state of the studio's own small model, which the route then does not use.
 */
interface ComfyCutout {
  leg: RouteLeg;
  choice: RoutePlace;
}

/** The studio's own model is neither on its way nor failed: what the item says is ComfyUI's. */
const ownModelIdle = (f: LocalFeature) => f.state !== 'installing' && f.state !== 'failed';

function badgeOf(f: LocalFeature, comfy: ComfyCutout | null): { text: string; className: string } {
  const state = f.state;
  if (state === 'ready' || (comfy?.leg.ready && ownModelIdle(f))) return { text: 'روشن', className: page.badgeOk ?? '' };
  if (state === 'installing') return { text: 'در حال آماده‌سازی', className: '' };
  if (state === 'failed') return { text: 'آماده نشد', className: page.badgeWarn ?? '' };
  return { text: 'خاموش', className: '' };
}

function capabilityLine(f: LocalFeature, comfy: ComfyCutout | null): string {
  if (comfy) return nowSentence(comfy.leg, comfy.choice);
  let line = `توان این رایانه: ${labelOf(verdictStatusLabels, f.verdict.status)}`;
  if (f.verdict.reason) line += ` — ${verdictReasonText(f.verdict)}`;
  if (f.feature === 'vision' && f.verdict.status !== 'unavailable')
    line += f.gpu ? ' با کارت گرافیک اجرا می‌شود.' : ' فقط با پردازنده اجرا می‌شود (کند‌تر).';
  return line;
}

function stateSentence(f: LocalFeature, comfy: ComfyCutout | null): string {
  if (comfy && ownModelIdle(f))
    return comfy.leg.ready
      ? 'آماده است؛ پس‌زمینه با ComfyUI همین رایانه جدا می‌شود.'
      : 'هنوز آماده نیست؛ ComfyUI همین رایانه برای این کار کامل نشده است.';
  if (f.state === 'ready' && f.paused)
    return 'برای یک کار تصویر موقتاً خاموش شد تا کارت گرافیک آزاد شود؛ چند دقیقه پس از پایان کار تصویر خودش دوباره روشن می‌شود.';
  if (f.state === 'ready')
    return f.test_ms != null ? `آماده است؛ آزمون روی عکس نمونه ${formatDuration(f.test_ms)} طول کشید.` : 'آماده است.';
  if (f.state === 'installing') return 'در حال آماده‌سازی…';
  if (f.state === 'failed') return 'آماده نشد.';
  return f.missing_bytes === 0
    ? 'خاموش است؛ فایل‌ها روی رایانه هستند و روشن کردن فوری است.'
    : 'خاموش است؛ سرویس ابری با رضایت شما به کار می‌رود.';
}

export function LocalAiPanel() {
  const statusRead = useLoad<LocalAiStatus>(() => callCommand('local_ai_status'), []);
  const route = useImageRoute().value ?? null;
  const cutoutLeg = route?.route.cutout;
  const comfyCutout: ComfyCutout | null =
    route && cutoutLeg?.engine === 'comfy' ? { leg: cutoutLeg, choice: route.choice.cutout } : null;
  const status = statusRead.value ?? null;
  const setStatus = statusRead.set;
  const unreadable = statusRead.failed;
  const [actingFeature, setActing] = useState<string | null>(null);
  const [asking, setAsking] = useState<string | null>(null);

  useNativeEvent('local-ai', (e) => setStatus(e.payload));

  // One feature's step at a time is shown as running: the one started last.
  const step = useAction(
    (feature: string, call: (feature: string) => Promise<LocalAiStatus>) => {
      setActing(feature);
      return call(feature);
    },
    { done: setStatus },
  );
  const act = step.run;
  const acting = step.busy ? actingFeature : null;
  const failure = step.message || null;

  return (
    <section id="local-ai" className={page.box} aria-labelledby="local-ai-title">
      <h2 id="local-ai-title">هوش روی همین رایانه</h2>
      <p>
        این دو کار می‌توانند روی همین رایانه انجام شوند تا عکس‌ها بیرون نروند و هزینهٔ سرویس ابری کم شود. با روشن کردن هر
        کدام، استودیو اول توان رایانه را می‌سنجد و بعد آنچه لازم است را یک‌بار دانلود می‌کند. با خاموش کردن، کار دوباره ابری
        می‌شود.
      </p>
      {status === null && !unreadable && <p>در حال سنجیدن این رایانه…</p>}
      {unreadable && <p role="alert">وضعیت این بخش خوانده نشد؛ برنامه را دوباره باز کنید.</p>}
      {failure && <p role="alert">{failure}</p>}
      {status !== null && (
        <ul>
          {status.features.map((f) => {
            const t = textsOf(f.feature);
            const comfy = f.feature === 'cutout' ? comfyCutout : null;
            const badge = badgeOf(f, comfy);
            const installing = f.state === 'installing';
            const busy = acting === f.feature;
            const done = f.progress?.done ?? 0;
            const total = f.progress?.total ?? 0;
            return (
              <li key={f.feature}>
                <h3>{t.title}</h3>
                <span className={`${page.badge} ${badge.className}`}>{badge.text}</span>
                <p>{`${t.what} ${t.saves}`}</p>
                <p className={page.hint}>{capabilityLine(f, comfy)}</p>
                <p className={page.hint}>
                  {f.missing_bytes > 0
                    ? `دانلود یک‌باره: ${formatBytes(f.missing_bytes)}`
                    : `فایل‌ها (${formatBytes(f.download_bytes)}) روی همین رایانه هستند`}
                  {'؛ مدل: '}
                  <span dir="ltr">{f.model}</span>
                  {'؛ مجوز: '}
                  <span dir="ltr">{f.licences.join('، ')}</span>
                </p>
                <label>
                  <input
                    type="checkbox"
                    role="switch"
                    checked={f.on}
                    disabled={busy || installing || (f.verdict.status === 'unavailable' && !f.on)}
                    onChange={(e) => void act(f.feature, (feature) => callCommand('local_ai_set', { feature, on: e.target.checked }))}
                  />
                  {comfy ? COMFY_CUTOUT_SWITCH : t.switchLabel}
                </label>
                <p role="status">{stateSentence(f, comfy)}</p>
                {installing && (
                  <>
                    <progress max={total > 0 ? total : 1} value={done} aria-label={`پیشرفت آماده‌سازی ${t.title}`} />
                    <p>{`${formatBytes(done)} از ${formatBytes(total)}؛ اگر قطع شود، از همان‌جا ادامه می‌یابد.`}</p>
                    <Button variant="secondary" disabled={busy} onClick={() => void act(f.feature, (feature) => callCommand('local_ai_cancel', { feature }))}>
                      توقف دانلود
                    </Button>
                  </>
                )}
                {f.state === 'failed' && f.error && <p role="alert">{errorText({ code: f.error, params: {} })}</p>}
                {f.missing_bytes < f.download_bytes && !installing && asking !== f.feature && (
                  <Button variant="secondary" disabled={busy} onClick={() => setAsking(f.feature)}>
                    حذف فایل‌های دانلود‌شده
                  </Button>
                )}
                {asking === f.feature && !installing && (
                  <div role="group" aria-label={`تأیید حذف فایل‌های ${t.title}`}>
                    <p>فایل‌ها پاک می‌شوند و این کار خاموش می‌شود؛ برای روشن کردن دوباره باید از نو دانلود شوند.</p>
                    <Button
                      variant="danger"
                      disabled={busy}
                      onClick={() => {
                        setAsking(null);
                        void act(f.feature, (feature) => callCommand('local_ai_remove', { feature }));
                      }}
                    >
                      بله، حذف شود
                    </Button>
                    <Button variant="secondary" onClick={() => setAsking(null)}>
                      انصراف
                    </Button>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
