// Step 3 of making from a folder: for every selected product the chosen kinds of output, with
// templates, backdrops in the brand's style and suggested times; the run's progress step by step
// and its results, with a way to fix a picture in the photo studio.
import { useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { assetUrl } from '../../core/bridge';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { GpuQueueLine } from '../../widgets/gpu/GpuQueueLine';
import { GpuReleaseBox } from '../../widgets/gpu/GpuReleaseBox';
import { LimitedInput } from '../../widgets/LimitedText';
import { ScenarioPicker } from '../../widgets/ScenarioPicker';
import { scenarioKinds } from '../../widgets/scenario';
import { WhyHint } from '../../widgets/WhyHint';
import { useDeveloperMode } from '../settings/useDeveloperMode';
import type { Product } from './catalog';
import {
  backdropCountLine,
  calendarLine,
  formatScheduled,
  gpuRetry,
  KINDS,
  makeableIds,
  makeBlock,
  makeButtonText,
  photolessLine,
  postKindLabels,
  progressCountLine,
  RECIPE_NAME_LIMIT,
  recipeOption,
  resultKindLabel,
  resultFailureLines,
  resultNoteText,
  resultStateText,
  stepLines,
  templatesForKind,
  TEMPLATE_KINDS,
  type MakeResult,
  type MakeStep,
} from './making';
import { TemplatePicker } from './TemplatePicker';
import type { CatalogMaking } from './useCatalogMaking';
import styles from './CatalogPage.module.css';

const templateLabels = { post: 'قالب پست', story: 'قالب استوری' } as const;

export function MakingStep({ making: m, products, selected }: { making: CatalogMaking; products: readonly Product[]; selected: readonly string[] }) {
  const navigate = useNavigate();
  const { developer } = useDeveloperMode();
  const names = new Map(products.map((p) => [p.id, p.name]));
  const nameOf = (id: string) => names.get(id) ?? '—';
  const info = m.aiBackdrop ? m.info : null;
  // A product without a photo is left out of the make, and said so before it starts.
  const makeable = makeableIds(products, selected);
  const photoless = photolessLine(selected.filter((id) => !makeable.includes(id)).map(nameOf));
  const block = selected.length > 0 && makeable.length === 0 ? photoless : makeBlock(makeable.length, m.kinds.length, m.aiBackdrop, info, m.scenarioReady);
  const status = m.status;
  const retry = status && !m.running ? gpuRetry(status.results) : null;
  const queued = status !== null && !m.running && status.results.some((r) => r.state === 'queued');
  const selectedProducts = selected.flatMap((id) => {
    const p = products.find((x) => x.id === id);
    return p ? [{ id: p.id, name: p.name, price: p.price ?? '' }] : [];
  });
  const makes = m.scenarioItem ? scenarioKinds(m.scenarioItem) : null;

  return (
    <section className={page.box} aria-labelledby="catalog-step-3">
      <h3 id="catalog-step-3" className={page.sectionTitle}>
        <span className={styles.badge}>۳</span> ساخت محتوا
      </h3>
      <RecipeGroup making={m} />
      <ScenarioPicker
        products={selectedProducts}
        value={m.scenario}
        onChange={(choice) => m.setScenario(choice)}
        onReady={m.setScenarioReady}
        onItem={m.onScenarioItem}
      />

      <fieldset className={styles.group}>
        <legend>پس‌زمینهٔ عکس‌ها</legend>
        <label>
          <input type="checkbox" checked={m.aiBackdrop} onChange={(e) => m.setAiBackdrop(e.target.checked)} /> پس‌زمینه را با هوش مصنوعی و در سبک برند
          بساز (به‌جای رنگ ساده برند)
        </label>
        {info && info.styles.length === 0 && (
          <div className={styles.warn}>
            <p>
              دفتر برند هنوز سبکی برای پس‌زمینه ندارد؛ یک سبک با توضیح صحنه (به انگلیسی، برای مدل تصویر) در «دفتر برند ← تصویر» بنویسید.
            </p>
            <Link to="/brand-book">باز کردن دفتر برند</Link>
          </div>
        )}
        {info && info.styles.length > 0 && (
          <>
            <label className={page.field}>
              سبک پس‌زمینه
              <select value={m.styleId ?? info.style_id ?? ''} onChange={(e) => m.setStyleId(e.target.value || null)}>
                {!(m.styleId ?? info.style_id) && <option value="">—</option>}
                {info.styles.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.title_fa}
                    {s.liked ? ' (پسندیده)' : ''}
                  </option>
                ))}
              </select>
            </label>
            <label>
              <input type="checkbox" checked={m.perProduct} onChange={(e) => m.setPerProduct(e.target.checked)} /> پس‌زمینهٔ جدا برای هر محصول (بدون آن، چند
              پس‌زمینه یک بار ساخته و بین محصول‌ها می‌چرخد)
            </label>
            <p role="status">{backdropCountLine(info)}</p>
          </>
        )}
        <p className={page.hint}>
          فقط پس‌زمینه ساخته می‌شود؛ محصول واقعی بازکشیده نمی‌شود و رنگ‌بندی برند فقط روی پس‌زمینه می‌نشیند. ساخت اول روی همین رایانه است؛ اگر نشد رنگ برند به
          کار می‌رود و همین‌جا گفته می‌شود.
        </p>
      </fieldset>

      <fieldset className={styles.group}>
        <legend>چه چیز‌هایی برای هر محصول ساخته شود؟</legend>
        <div className={page.row}>
          {KINDS.map((k) => (
            <label key={k}>
              <input
                type="checkbox"
                checked={m.kinds.includes(k)}
                disabled={makes !== null && !makes.includes(k)}
                onChange={(e) => m.toggleKind(k, e.target.checked)}
              />{' '}
              {postKindLabels[k]}
            </label>
          ))}
        </div>
      </fieldset>

      {TEMPLATE_KINDS.filter((k) => m.kinds.includes(k)).map((k) => (
        <TemplatePicker
          key={k}
          label={templateLabels[k]}
          templates={templatesForKind(m.offered, k)}
          chosen={m.templates[k]}
          onChange={(ids) => m.chooseTemplates(k, ids)}
        />
      ))}

      <label>
        <input type="checkbox" checked={m.consent} onChange={(e) => m.setConsent(e.target.checked)} /> اجازه می‌دهم عکس‌های این کار برای جدا کردن پس‌زمینه و
        ویرایش به سرویس ابری تصویر فرستاده شوند (بدون آن، عکس همان‌طور که هست در قالب می‌نشیند)
      </label>
      {developer && (
        <label>
          <input type="checkbox" checked={m.autoSwitch === true} onChange={(e) => void m.switchGpu(e.target.checked)} /> اگر کارت گرافیک دست مدل متنی محلی بود،
          برای ساخت تصویر خودکار آزادش کن (بعد برمی‌گردد)
        </label>
      )}
      <label>
        <input type="checkbox" checked={m.schedule} onChange={(e) => m.setSchedule(e.target.checked)} /> زمان پیشنهادی از تقویم برند در پلمورا (روز‌های خالی؛ پست
        ساعت ۱۹، استوری ۱۳ و ۲۱)
      </label>
      <p className={page.hint}>
        متن‌ها فقط از اطلاعات محصول و توضیح شما نوشته می‌شوند. همه به صف می‌روند؛ ارسال به پلمورا و تأیید و انتشار نهایی در پنل با خودتان است.
      </p>

      <div className={page.row}>
        <Button
          disabled={m.running || block !== ''}
          aria-describedby={block ? 'catalog-make-why' : undefined}
          onClick={() => void m.startMake(makeable, m.kinds)}
        >
          {makeButtonText(makeable.length)}
        </Button>
        {m.running && (
          <Button variant="secondary" disabled={status?.stopping === true} onClick={m.cancel}>
            {status?.stopping ? 'در حال توقف…' : 'توقف'}
          </Button>
        )}
        <WhyHint id="catalog-make-why" when={block !== ''}>
          {block}
        </WhyHint>
      </div>
      {photoless && makeable.length > 0 && <p className={styles.warn}>{photoless}</p>}
      <GpuQueueLine />

      {status && (
        <div role="status" aria-live="polite" className={styles.progress}>
          {m.running &&
            (status.done > 0 ? (
              <progress aria-label="پیشرفت ساخت" max={status.total || 1} value={status.done} />
            ) : (
              <progress aria-label="پیشرفت ساخت" />
            ))}
          <p>{progressCountLine(status, m.now)}</p>
          {m.running && status.step && <StepLines step={status.step} now={m.now} />}
          {m.running && status.stopping && <p>بعد از تمام شدن همین مرحله متوقف می‌شود.</p>}
          {calendarLine(status.calendar) && <p>{calendarLine(status.calendar)}</p>}
          {status.results.length > 0 && (
            <ul className={styles.results} aria-label="نتیجه‌های ساخت">
              {status.results.map((r, i) => (
                <ResultLine key={`${r.product_id}|${r.kind}|${i}`} result={r} name={nameOf(r.product_id)} onFix={(to) => navigate(to)} />
              ))}
            </ul>
          )}
        </div>
      )}
      {retry && <GpuReleaseBox onRetry={() => void m.startMake(retry.productIds, retry.kinds)} />}
      {queued && (
        <div className={page.row}>
          <Button variant="secondary" onClick={() => navigate('/queue')}>
            رفتن به صف ارسال
          </Button>
        </div>
      )}
    </section>
  );
}

function StepLines({ step, now }: { step: MakeStep; now: number }) {
  const { line, late } = stepLines(step, now);
  return (
    <>
      <p>{line}</p>
      {late && <p className={page.hint}>{late}</p>}
    </>
  );
}

function ResultLine({ result: r, name, onFix }: { result: MakeResult; name: string; onFix: (to: string) => void }) {
  const kind = resultKindLabel(r.kind);
  const failed = r.state === 'failed';
  const notes = (Array.isArray(r.notes) ? r.notes : []).map(resultNoteText).filter((t) => t !== '');
  const failure = resultFailureLines(r);
  return (
    <li className={styles.result}>
      {r.picture && <img loading="lazy" src={assetUrl(r.picture)} alt="" />}
      <div>
        <p>
          <strong>
            {name} — {kind}
          </strong>{' '}
          <span className={failed ? page.error : undefined}>{resultStateText(r)}</span>
        </p>
        {failure && (
          <p className={page.hint}>
            {failure.where}
            {failure.next && ` ${failure.next}`}
          </p>
        )}
        {failure?.engine && (
          <Button variant="secondary" onClick={() => onFix('/setup/advanced#comfy_install')}>
            راه‌اندازی موتور تصویر
          </Button>
        )}
        {r.scheduled_at !== null && r.scheduled_at !== undefined && <p className={page.hint}>زمان پیشنهادی: {formatScheduled(r.scheduled_at)}</p>}
        {r.session_id && !failed && (
          <Button variant="secondary" aria-label={`اصلاح ایراد ${name} — ${kind}`} onClick={() => onFix(`/photo-studio?session=${encodeURIComponent(r.session_id!)}`)}>
            ایراد دارد؟
          </Button>
        )}
        {notes.map((t, i) => (
          <p key={i} className={styles.warn}>
            {t}
          </p>
        ))}
      </div>
    </li>
  );
}

function RecipeGroup({ making: m }: { making: CatalogMaking }) {
  const [name, setName] = useState('');
  const builtin = m.recipes.filter((r) => r.owner === 'builtin');
  const own = m.recipes.filter((r) => r.owner !== 'builtin');
  const chosen = m.recipes.find((r) => r.id === m.recipeId);
  const canSave = name.trim() !== '' && m.kinds.length > 0;
  return (
    <fieldset className={styles.group}>
      <legend>دستور ساخت (اختیاری)</legend>
      <label className={page.field}>
        دستور ساخت
        <select value={m.recipeId} onChange={(e) => m.chooseRecipe(e.target.value)}>
          <option value="">بدون دستور؛ تنظیم دستی</option>
          {builtin.length > 0 && (
            <optgroup label="دستور‌های آماده">
              {builtin.map((r) => (
                <option key={r.id} value={r.id} disabled={!r.runnable}>
                  {recipeOption(r)}
                </option>
              ))}
            </optgroup>
          )}
          {own.length > 0 && (
            <optgroup label="دستور‌های من">
              {own.map((r) => (
                <option key={r.id} value={r.id} disabled={!r.runnable}>
                  {recipeOption(r)}
                </option>
              ))}
            </optgroup>
          )}
        </select>
      </label>
      <p className={page.hint}>
        دستور شکل‌ها، سناریو، قالب‌ها، پس‌زمینه و زمان‌بندی را در فرم می‌گذارد؛ محصول‌ها و رضایت فرستادن عکس را هر بار خودتان می‌دهید، و تاریخ، قیمت و نقل‌قول
        مشتری هر بار دوباره پرسیده می‌شود.
      </p>
      <div className={page.row}>
        <label className={page.field}>
          نام دستور تازه
          <LimitedInput limit={RECIPE_NAME_LIMIT} value={name} onText={setName} />
        </label>
        <Button
          variant="secondary"
          disabled={!canSave}
          aria-describedby={canSave ? undefined : 'catalog-recipe-why'}
          onClick={() => void m.saveRecipe(name).then((ok) => ok && setName(''))}
        >
          ذخیرهٔ این تنظیمات به‌عنوان دستور
        </Button>
        {chosen && chosen.owner !== 'builtin' && (
          <Button variant="secondary" onClick={() => void m.deleteRecipe()}>
            حذف این دستور
          </Button>
        )}
        <WhyHint id="catalog-recipe-why" when={!canSave}>
          برای ذخیره، نام دستور را بنویسید و دست‌کم یک نوع خروجی انتخاب کنید.
        </WhyHint>
      </div>
    </fieldset>
  );
}
