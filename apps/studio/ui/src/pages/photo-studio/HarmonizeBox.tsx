// Under a made picture: an image-editing model redraws only the light, colour and shadow around the
// product and the floor under it, so that the product no longer looks pasted on. The box hands the
// page a remake request; the page starts and follows it like any photo job.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { LimitedInput } from '../../widgets/LimitedText';
import { WhyHint } from '../../widgets/WhyHint';
import type { RemakeIn as RemakeRequest } from '../../core/commands.gen';
import type { RouteLeg } from '../settings/imageRoutes';

export const HARMONIZE_LINE_MAX = 300;

/** The `request` of `photo_remake_start`. */
export type { RemakeIn as RemakeRequest } from '../../core/commands.gen';

/** The harmonisation of the product with its backdrop, from the attempt on screen. */
export const harmonizeRequest = (sessionId: string, attempt: number, line: string, consent: boolean): RemakeRequest => ({
  session_id: sessionId,
  from: attempt,
  kind: 'harmonize',
  prompt: '',
  prompt_user: line.trim(),
  keep_seed: false,
  marks: [],
  strength: 0.6,
  placement: null,
  color: null,
  engine: null,
  consent,
  diagnosis: {},
});

export interface Made {
  session_id: string;
  attempt: number;
}

/** Why harmonising cannot start, or the empty text when it can. */
export function harmonizeBlock(route: Pick<RouteLeg, 'ready'> & { engine: string } | null, consent: boolean): string {
  if (!route?.ready) return 'هیچ مدل ویرایش تصویر آماده نیست؛ در «موتور هر مرحله» بالای صفحه یکی را انتخاب یا وصل کنید.';
  if (route.engine === 'cloud' && !consent) return 'برای فرستادن تصویر به سرویس ابری باید اجازه بدهید.';
  return '';
}

export function HarmonizeBox({ made, working, onRemake }: { made: Made; working: boolean; onRemake: (request: RemakeRequest) => void }) {
  const [consent, setConsent] = useState(false);
  const [line, setLine] = useState('');
  const sessionId = made.session_id;
  const attempt = made.attempt;
  // The route is read again for each attempt shown, and none is shown until it answered.
  const routeRead = useLoad(() => callCommand('image_route_read').then((view) => view?.route?.edit ?? null), [sessionId, attempt], {
    enabled: !!sessionId,
  });
  const route = routeRead.loading || routeRead.failed ? null : (routeRead.value ?? null);

  if (!sessionId) return null;
  const cloud = route?.engine === 'cloud';
  const block = harmonizeBlock(route, consent);

  return (
    <details className={page.box}>
      <summary>یکپارچه‌سازی محصول و پس‌زمینه (اختیاری)</summary>
      <p>
        اگر محصول روی پس‌زمینه «چسبانده» به نظر می‌رسد، یک مدل ویرایش تصویر فقط دور محصول و کف زیر آن (نور، رنگ و سایه) را دوباره می‌کشد. خود محصول عیناً
        همان می‌ماند.{' '}
        {route &&
          (cloud
            ? 'این کار با سرویس ابری انجام می‌شود و هزینه دارد؛ تصویر (شامل محصول) فقط با اجازهٔ شما فرستاده می‌شود.'
            : 'این کار روی همین رایانه انجام می‌شود و تصویر بیرون نمی‌رود.')}{' '}
        ویرایش‌های بعدی از نسخهٔ پیش از یکپارچه‌سازی شروع می‌شوند.
      </p>
      {cloud && (
        <label>
          <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} /> اجازه می‌دهم این تصویر برای یکپارچه‌سازی به سرویس ابری
          فرستاده شود
        </label>
      )}
      <label className={page.field}>
        توضیح دلخواه برای نور و فضا (اختیاری)
        <LimitedInput limit={HARMONIZE_LINE_MAX} value={line} onText={setLine} />
      </label>
      <div className={page.row}>
        <Button
          disabled={working || block !== ''}
          aria-describedby={block ? 'harmonize-why' : undefined}
          onClick={() => onRemake(harmonizeRequest(sessionId, attempt, line, cloud && consent))}
        >
          یکپارچه‌سازی
        </Button>
        <WhyHint id="harmonize-why" when={block !== ''}>
          {block}
        </WhyHint>
      </div>
    </details>
  );
}
