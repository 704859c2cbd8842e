// Step results about templates, posts and pictures, and about batches, the catalogue and
// production runs.
import { photolessLine } from '../pages/catalog/making';
import { captionIssueText, isBlockingIssue, type CaptionIssue } from '../widgets/post/formats';
import { persianDay, toPersianDigits } from '../widgets/format';
import {
  arr,
  formatLabel,
  labelOf,
  n,
  num,
  positive,
  postKindLabels,
  productionStateLabels,
  rec,
  recs,
  scenarioPerLabels,
  str,
  strs,
} from './resultLabels';
import { Lines, Picture, resultStyles as styles, WithLink, type ResultView } from './resultParts';

const slotKindWord = (kind: unknown): string => (kind === 'text' ? 'متن' : kind === 'image' ? 'عکس' : 'رنگ');

function slotLine(slot: Record<string, unknown>): string {
  const label = str(slot.label_fa) || str(slot.id);
  const limit = num(slot.max_chars) !== null ? `، حداکثر ${n(slot.max_chars)} نویسه` : '';
  const text = typeof slot.text === 'string' && slot.text !== '' ? `: ${slot.text}` : '';
  return `${label} (${slotKindWord(slot.kind)}${limit})${text}`;
}

export const postViews: Record<string, ResultView> = {
  templates: (r) => <Lines items={recs(r.items).map((t) => str(t.title_fa))} empty="هیچ قالب نصب‌شده‌ای نیست." />,
  reviews: (r) => (
    <Lines items={recs(r.items).map((t) => `${str(t.title_fa)}: ${str(t.status)}`)} empty="قالبی برای گزینش نیست." />
  ),
  projects: (r) => (
    <Lines
      items={recs(r.items).map((p) => str(p.title_fa) + (p.available === false ? ' (غیرفعال)' : ''))}
      empty="هنوز طرحی ساخته نشده است."
    />
  ),
  project: (r) => {
    const formats = strs(r.formats).map(formatLabel);
    return (
      <>
        <p>{`${str(r.title_fa)} — ${formats.length > 0 ? formats.join('، ') : 'بدون قالب‌بندی مناسب'}`}</p>
        <Lines items={recs(r.slots).map(slotLine)} />
      </>
    );
  },
  created: (r) => <p>{`طرح «${str(r.title_fa)}» ساخته شد.`}</p>,
  text_set: (r) => <p dir="auto">{`متن «${str(r.slot)}»: ${str(r.text)}`}</p>,
  exported: (r) => <Picture r={r} alt="تصویر نهایی ساخته‌شده" />,
  photo: (r) => <Picture r={r} alt="تصویر ساخته‌شده از عکس محصول" />,
  caption: (r) => {
    const issues = recs(r.issues).map((i) => ({ code: str(i.code), params: rec(i.params) as CaptionIssue['params'] }));
    return (
      <>
        <p dir="auto" className={styles.keep}>
          {str(r.text)}
        </p>
        <Lines
          items={issues.map((issue, i) => (
            <span key={i} className={isBlockingIssue(issue) ? styles.blocking : undefined}>
              {captionIssueText(issue)}
            </span>
          ))}
        />
      </>
    );
  },
  queue: (r) => (
    <Lines
      items={recs(r.items).map((p) => `${str(p.title) || 'بدون عنوان'} — ${formatLabel(`${str(p.network)}/${str(p.format)}`)}`)}
      empty="صف ارسال خالی است."
    />
  ),
  queued: () => <WithLink text="به صف محلی اضافه شد." to="/queue" label="مشاهدهٔ صف" />,
  photo_sessions: (r) => (
    <Lines
      items={recs(r.items).map((s) => `${str(s.rel_path)} — ${formatLabel(`${str(s.network)}/${str(s.format)}`)}`)}
      empty="هنوز عکسی در استودیوی عکس ساخته نشده است."
    />
  ),
  photo_status: (r) => {
    const c = rec(r.capabilities);
    const ready = (v: unknown) => (v === true ? 'آماده' : 'آماده نیست');
    const vram = num(c.free_vram_mb);
    return (
      <p>
        {(c.place === 'this_pc' ? 'روی همین رایانه' : 'سرویس بیرونی') +
          `؛ حذف پس‌زمینه ${ready(c.cutout)}` +
          `، ساخت پس‌زمینه ${ready(c.generate)}` +
          (vram !== null ? `، حافظهٔ گرافیک آزاد ${n(Math.round(vram / 1024))} گیگابایت` : '') +
          '.'}
      </p>
    );
  },
  page_done: () => <p>روی صفحه انجام شد.</p>,
};

/** A product's photos as the catalogue stores them (a list), or as a count. */
const photoCount = (photos: unknown): number => (Array.isArray(photos) ? photos.length : (num(photos) ?? 0));

function productParts(p: Record<string, unknown>, separator: string): string {
  const photos = photoCount(p.photos);
  const colors = strs(p.colors);
  return (
    str(p.name) +
    (str(p.category) ? ` (${str(p.category)})` : '') +
    (photos > 0 ? `${separator}${n(photos)} عکس` : '') +
    (colors.length > 0 ? (separator === '؛ ' ? `؛ رنگ‌ها: ${colors.join('، ')}` : `، ${colors.join('، ')}`) : '')
  );
}

function productView(changed: boolean): ResultView {
  return (r) => {
    const p = rec(r.product);
    const details = str(p.details);
    return (
      <p dir="auto">
        {(changed ? 'اصلاح شد: ' : '') + productParts(p, '؛ ') + (details ? `؛ ${details}` : '')}
      </p>
    );
  };
}

function visionPlace(vision: Record<string, unknown>): string {
  if (vision.place === 'cloud') return `توصیف در ${str(vision.service)} (با رضایت شما)`;
  if (vision.place === 'local') return 'توصیف روی همین رایانه';
  return 'مدلی برای توصیف عکس در دسترس نیست';
}

const MAX_PLAN_OUTPUTS = 8;

function CampaignPlan({ plan }: { plan: Record<string, unknown> }) {
  const est = rec(plan.estimates);
  const outputs = recs(plan.outputs);
  const rest = outputs.length - MAX_PLAN_OUTPUTS;
  return (
    <>
      <p>
        {`برنامهٔ «${str(plan.title)}» از ${persianDay(plan.from)} تا ${persianDay(plan.to)}: ` +
          `${n(est.outputs)} خروجی برای ${n(est.products)} محصول، ${n(est.text_calls)} درخواست متنی به مدل زبانی (یکی برای هر محصول).` +
          (plan.ready === true ? ' آماده است؛ تأیید در صفحهٔ کمپین‌ها با شماست.' : ' هنوز آماده نیست.')}
      </p>
      {positive(plan.unplaced) && <p>{`${n(plan.unplaced)} خروجی در این روز‌ها و ساعت‌ها جا نشد.`}</p>}
      <Lines items={recs(plan.questions).map((q) => str(q.ask_fa))} />
      <Lines
        items={outputs
          .slice(0, MAX_PLAN_OUTPUTS)
          .map(
            (o) =>
              `${persianDay(o.date)} ساعت ${toPersianDigits(str(o.time))}: ${labelOf(postKindLabels, o.kind)} «${str(o.product_name)}»`,
          )}
      />
      {rest > 0 && <p>{`و ${n(rest)} خروجی دیگر…`}</p>}
      <WithLink text="" to="/campaigns" label="رفتن به کمپین‌ها" />
    </>
  );
}

export const productionViews: Record<string, ResultView> = {
  batches: (r) => (
    <Lines
      items={recs(r.items).map(
        (b) => `${str(b.name)}: ${n(b.item_count)} کالا، ${n(b.done_count)} ساخته‌شده، ${n(b.queued_count)} در صف`,
      )}
      empty="هنوز دسته‌ای ساخته نشده است."
    />
  ),
  batch: (r) => <p>{`${n(arr(r.items).length)} کالا در این دسته است.`}</p>,
  batch_started: () => <WithLink text="اجرای دسته شروع شد." to="/batch" label="پیشرفت در کار گروهی" />,
  products: (r) => (
    <Lines
      items={recs(r.items).map((p) => {
        const note = str(p.note);
        return productParts(p, ' — ') + (note ? ` — بازبینی: ${note}` : '');
      })}
      empty="هنوز محصولی در کاتالوگ نیست."
    />
  ),
  folders: (r) => (
    <Lines
      items={recs(r.items).map((f) => {
        const scan = rec(f.scan);
        return (
          `${str(f.name)}: ${n(scan.described ?? 0)} عکس برای توصیف` +
          (positive(scan.over_limit) ? `، ${n(scan.over_limit)} عکس بیش از حد یک بار` : '') +
          (positive(scan.not_product) ? `، ${n(scan.not_product)} تصویر صفحه یا فایل طراحی کنار گذاشته` : '') +
          `؛ ${visionPlace(rec(scan.vision))}`
        );
      })}
      empty="هنوز پوشهٔ عکسی به استودیو داده نشده است."
    />
  ),
  product: productView(false),
  product_changed: productView(true),
  // A campaign's run names the products it left out for having no photo, as the campaigns page does.
  make_started: (r) => {
    const photoless = photolessLine(recs(r.without_photo).map((p) => str(p.name)));
    return (
      <>
        <WithLink text="ساخت محتوا برای محصولات شروع شد." to="/catalog" label="پیشرفت در کار گروهی" />
        {photoless && <p>{photoless}</p>}
      </>
    );
  },
  production_jobs: (r) => (
    <Lines
      items={recs(r.items).map(
        (j) =>
          `${labelOf(productionStateLabels, j.state)}: ${n(j.done)} از ${n(j.total)} خروجی` +
          (positive(j.failed) ? `، ${n(j.failed)} ناموفق` : '') +
          (positive(j.text_calls) ? `، ${n(j.text_calls)} درخواست متنی` : ''),
      )}
      empty="هنوز کار تولیدی ثبت نشده است."
    />
  ),
  scenarios: (r) => (
    <Lines
      items={recs(r.items).map(
        (s) =>
          `${str(s.title_fa)} — ${labelOf(scenarioPerLabels, s.per)}` + (s.available === false ? ' (هنوز اجرا نمی‌شود)' : ''),
      )}
    />
  ),
  recipes: (r) => (
    <Lines
      items={recs(r.items).map(
        (e) =>
          `${str(e.title_fa)} — ${strs(e.kinds)
            .map((k) => labelOf(postKindLabels, k))
            .join('، ')}` +
          (positive(e.runs) ? `؛ ${n(e.runs)} بار اجرا شده` : '') +
          (e.runnable === false ? ' (فعلاً اجرا نمی‌شود)' : ''),
      )}
      empty="دستوری نیست."
    />
  ),
  recipe_saved: (r) => <p>{`دستور «${str(rec(r.recipe).title_fa)}» ذخیره شد.`}</p>,
  occasions: (r) => (
    <Lines
      items={recs(rec(r.view).items).map(
        (o) =>
          `${str(o.title_fa)} — ${persianDay(o.date)}، ` +
          (num(o.days_left) === 0 ? 'امروز' : `${n(o.days_left)} روز دیگر`) +
          (o.approx === true ? ' (تاریخ تقریبی)' : ''),
      )}
      empty="مناسبتی در پیش نیست."
    />
  ),
  campaign_plan: (r) => <CampaignPlan plan={rec(r.plan)} />,
};
