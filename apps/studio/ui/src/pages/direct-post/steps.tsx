// The steps of the direct-post wizard after the photo: size and crop, caption, accounts and time.
import { useRef, type MouseEvent } from 'react';
import { assetUrl } from '../../core/bridge';
import { errorText } from '../../core/errors';
import type { GeneratedCaption, PreparedImage } from '../../core/commands.gen';
import type { Account, Brand } from '../../core/types';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { fitCodePoints } from '../../widgets/codePoints';
import { persianDateText } from '../../widgets/format';
import {
  captionIssueText,
  captionLimit,
  charCount,
  colourNote,
  formatKey,
  formatPersianNumber,
  isBlockingIssue,
  networkName,
  sizeText,
  type CaptionIssue,
  type PostFormat,
} from '../../widgets/post/formats';
import { LimitedInput, LimitedTextArea } from '../../widgets/LimitedText';
import {
  angleName,
  BRIEF_MAX,
  captionBoxLimit,
  KEYWORDS_MAX,
  focusFromClick,
  focusPresets,
  formatNote,
  isPresetFocus,
  postGoals,
  structureLines,
  type Focus,
} from './post';
import styles from './DirectPostPage.module.css';

export function StepIndicator({ steps, current }: { steps: readonly string[]; current: number }) {
  return (
    <ol className={styles.steps} aria-label="مراحل ساخت پست">
      {steps.map((name, i) => (
        <li key={name} aria-current={i === current ? 'step' : undefined} className={i < current ? styles.done : i === current ? styles.current : ''}>
          <span className={styles.stepNumber}>{formatPersianNumber(i + 1)}</span> {name}
          {i < current && <span className="sr-only"> (انجام شد)</span>}
        </li>
      ))}
    </ol>
  );
}

export type { PreparedImage };

export function CropStep(props: {
  formats: readonly PostFormat[];
  format: PostFormat | undefined;
  onFormat: (key: string) => void;
  photoUrl: string;
  focus: Focus;
  onFocus: (focus: Focus) => void;
  cropping: boolean;
  crop: PreparedImage | null;
  error: string;
}) {
  const { format, focus } = props;
  const img = useRef<HTMLImageElement>(null);
  const pick = (e: MouseEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const natural = { width: img.current?.naturalWidth ?? 0, height: img.current?.naturalHeight ?? 0 };
    props.onFocus(focusFromClick(box, natural, { x: e.clientX - box.left, y: e.clientY - box.top }));
  };
  const bands = !!format && ((format.safe_top ?? 0) > 0 || (format.safe_bottom ?? 0) > 0);
  return (
    <section aria-labelledby="crop-title">
      <h3 id="crop-title">اندازه و برش</h3>
      <p className={page.hint}>
        اندازه‌ها از جدول مشخصات پلمورا آمده‌اند. برش روی همین رایانه ساخته می‌شود؛ روی عکس کلیک کنید تا نقطهٔ مهم (مثلاً صورت یا محصول) داخل کادر بماند.
      </p>
      <fieldset className={styles.formats}>
        <legend>شکل پست</legend>
        {props.formats.map((f) => (
          <label key={formatKey(f)} className={styles.formatOption}>
            <input type="radio" name="post-format" checked={format ? formatKey(f) === formatKey(format) : false} onChange={() => props.onFormat(formatKey(f))} />
            {f.label_fa}{' '}
            <small className={page.hint}>{formatNote(f)}</small>
          </label>
        ))}
      </fieldset>
      <div className={styles.cropRow}>
        <div>
          <div role="group" aria-label="نقطهٔ مهم" className={page.row}>
            {focusPresets.map(([label, preset]) => (
              <button key={label} type="button" className={page.secondary} aria-pressed={isPresetFocus(preset, focus)} onClick={() => props.onFocus(preset)}>
                {label}
              </button>
            ))}
          </div>
          <div className={styles.focusBox}>
            <div className={styles.focusFrame} onClick={pick} data-testid="focus-box">
              <img ref={img} src={props.photoUrl} alt="عکس اصلی؛ برای انتخاب نقطهٔ مهم کلیک کنید" className={styles.focusPicture} />
              <span className={styles.focusDot} style={{ left: `${focus.x * 100}%`, top: `${focus.y * 100}%` }} aria-hidden="true" />
            </div>
          </div>
        </div>
        <div className={styles.preview}>
          {props.cropping && <p role="status">در حال ساختن برش روی این رایانه...</p>}
          {props.crop && (
            <div className={styles.previewFrame}>
              <img
                src={`${assetUrl(props.crop.output.path)}?v=${props.crop.output.sha256.slice(0, 12)}`}
                alt="پیش‌نمایش برش"
                className={styles.previewPicture}
              />
              {bands && (
                <>
                  <span className={styles.safeTop} style={{ height: `${(format!.safe_top ?? 0) * 100}%` }} aria-hidden="true" />
                  <span className={styles.safeBottom} style={{ height: `${(format!.safe_bottom ?? 0) * 100}%` }} aria-hidden="true" />
                </>
              )}
            </div>
          )}
          {props.error && (
            <p role="alert" className={page.error}>
              {props.error}
            </p>
          )}
          {props.crop && !props.cropping && (
            <>
              {bands && (
                <p className={page.hint}>
                  نوار‌های هاشورخورده «محدودهٔ امن» هستند: متن و چیز‌های مهم را آنجا نگذارید، چون زیر دکمه‌ها و نام صفحه می‌روند.
                </p>
              )}
              {props.crop.output.upscaled && (
                <p className={page.hint}>این عکس از اندازهٔ خروجی کوچک‌تر است و بزرگ شده؛ ممکن است کیفیتش در شبکه کم دیده شود.</p>
              )}
              {colourNote(props.crop.output.color) && <p className={page.hint}>{colourNote(props.crop.output.color)}</p>}
            </>
          )}
        </div>
      </div>
    </section>
  );
}

/** A written caption with its variants, as the native side answers it. */
export type Written = GeneratedCaption;

export function CaptionStep(props: {
  format: PostFormat;
  brief: string;
  onBrief: (v: string) => void;
  goal: string;
  onGoal: (v: string) => void;
  keywords: string;
  onKeywords: (v: string) => void;
  caption: string;
  onCaption: (v: string) => void;
  writing: boolean;
  onWrite: () => void;
  writeError: string;
  changedNote: boolean;
  written: Written | null;
  chosen: number;
  onChoose: (i: number) => void;
  checking: boolean;
  issues: CaptionIssue[] | null;
}) {
  const { format } = props;
  const limit = captionLimit(format);
  const n = charCount(props.caption.trim());
  const blocking = (props.issues ?? []).filter(isBlockingIssue);
  const warnings = (props.issues ?? []).filter((i) => !isBlockingIssue(i));
  const seo = props.written?.seo[props.chosen];
  return (
    <section aria-labelledby="caption-title" className={page.controls}>
      <h3 id="caption-title">متن</h3>
      <label className={page.field}>
        این پست دربارهٔ چیست؟ (برای نوشتن با دستیار)
        <LimitedTextArea
          id="post-brief"
          rows={3}
          limit={BRIEF_MAX}
          value={props.brief}
          placeholder="مثلاً: مانتوی پاییزی تازه، سه رنگ، ارسال به همهٔ شهر‌ها"
          onText={props.onBrief}
        />
      </label>
      <label className={page.field}>
        هدف پست
        <select value={props.goal} onChange={(e) => props.onGoal(e.target.value)}>
          {postGoals.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label className={page.field}>
        کلیدواژه‌ها (اختیاری؛ با ویرگول جدا کنید و مهم‌ترین را اول بنویسید)
        <LimitedInput
          type="text"
          limit={KEYWORDS_MAX}
          value={props.keywords}
          placeholder="مثلاً: مانتو پاییزی، مانتو بژ"
          onText={props.onKeywords}
        />
      </label>
      <div>
        <Button variant="secondary" disabled={!props.brief.trim() || props.writing} onClick={props.onWrite}>
          {props.writing ? 'در حال نوشتن...' : 'نوشتن با دستیار'}
        </Button>
        <p className={page.hint}>
          دستیار بر اساس همین توضیح و سیاست نوشتن برند سه پیشنهاد با زاویهٔ متفاوت می‌نویسد. متن پیشنهادی، به‌ویژه قیمت و عدد‌ها را بررسی کنید؛ ممکن است اشتباه باشد.
        </p>
        {props.writeError && (
          <p role="alert" className={page.error}>
            {props.writeError}
          </p>
        )}
        {props.changedNote && (
          <p role="status">هنگام نوشتن دستیار، متن یا انتخاب شما تغییر کرد. متن شما حفظ شد؛ برای پیشنهاد تازه دوباره بنویسید.</p>
        )}
      </div>
      {props.written && props.written.variants.length > 0 && (
        <fieldset>
          <legend>سه پیشنهاد؛ یکی را انتخاب کنید</legend>
          {props.written.variants.map((v, i) => (
            <label key={i} className={styles.variant}>
              <input type="radio" name="caption-variant" checked={props.chosen === i} onChange={() => props.onChoose(i)} />
              <strong>{angleName(v.angle)}</strong>
              {` — ${formatPersianNumber(charCount(v.text))} نویسه`}
              <span className={page.hint}>{v.hook}</span>
            </label>
          ))}
        </fieldset>
      )}
      <label className={page.field}>
        کپشن
        <LimitedTextArea id="post-caption" rows={8} limit={captionBoxLimit(format)} value={props.caption} onText={props.onCaption} />
      </label>
      {limit !== undefined && (
        <p className={n > limit ? page.error : page.hint} data-over={n > limit || undefined}>
          {`${formatPersianNumber(n)} از ${formatPersianNumber(limit)} نویسه`}
        </p>
      )}
      {props.checking && <p role="status">در حال بررسی متن با سیاست برند...</p>}
      {blocking.length > 0 && (
        <ul role="alert" className={styles.blocking}>
          {blocking.map((issue, i) => (
            <li key={i}>{captionIssueText(issue)}</li>
          ))}
        </ul>
      )}
      {warnings.length > 0 && (
        <ul className={styles.warnings} aria-label="هشدار‌های متن">
          {warnings.map((issue, i) => (
            <li key={i}>{captionIssueText(issue)}</li>
          ))}
        </ul>
      )}
      {seo && (
        <ul aria-label="بررسی ساختار و سئوی کپشن" className={styles.structure}>
          {structureLines(props.caption, seo, limit).map((line) => (
            <li key={line.text}>{`${line.done ? 'انجام شده: ' : 'نیاز به بازبینی: '}${line.text}`}</li>
          ))}
        </ul>
      )}
      {props.written?.alt_text && (
        <label className={page.field}>
          متن جایگزین تصویر (برای دسترس‌پذیری و جست‌وجوی تصویر؛ هنگام انتشار در شبکه برای تصویر بگذارید)
          <textarea readOnly rows={2} value={props.written.alt_text} />
        </label>
      )}
    </section>
  );
}

/** The brand's ready accounts on the format's network. */
export const postAccounts = (brand: Brand, network: string): Account[] =>
  (brand.accounts ?? []).filter((a) => a.ready && a.platform === network);

const persianDateTime = new Intl.DateTimeFormat('fa-IR-u-ca-persian', { dateStyle: 'long', timeStyle: 'short' });

export function AccountsStep(props: {
  brand: Brand;
  format: PostFormat;
  pictureUrl: string;
  caption: string;
  fromTemplate: boolean;
  title: string;
  onTitle: (v: string) => void;
  limit: number;
  accountIds: string[];
  onAccounts: (ids: string[]) => void;
  scheduled: string;
  onScheduled: (v: string) => void;
  addError: string;
}) {
  const { brand, format } = props;
  const accounts = postAccounts(brand, format.network);
  const network = networkName(format.network);
  const when = props.scheduled ? new Date(props.scheduled) : null;
  const shownWhen = when && Number.isFinite(when.getTime()) ? persianDateText(persianDateTime, when) : '';
  // A time already gone is kept as typed, but not without a word.
  const past = !!shownWhen && when!.getTime() < Date.now();
  const head = fitCodePoints(props.caption, 140);
  const shortCaption = props.caption ? (head.length < props.caption.length ? `${head}…` : props.caption) : 'بدون کپشن';
  // A title past its limit says so at the field, as the caption's length does.
  const titleLength = charCount(props.title.trim());
  const titleTooLong = titleLength > props.limit;
  return (
    <section aria-labelledby="accounts-title" className={page.controls}>
      <h3 id="accounts-title">حساب و زمان</h3>
      <div className={page.field}>
        <label htmlFor="post-title">عنوان پیش‌نویس (الزامی)</label>
        <input
          id="post-title"
          type="text"
          value={props.title}
          onChange={(e) => props.onTitle(e.target.value)}
          aria-describedby={titleTooLong ? 'post-title-hint post-title-error' : 'post-title-hint'}
          aria-invalid={titleTooLong || undefined}
        />
        <span id="post-title-hint" className={page.hint}>{`عنوان مستقل از کپشن است؛ حداکثر ${formatPersianNumber(props.limit)} نویسه.`}</span>
        {titleTooLong && (
          <span id="post-title-error" className={page.error}>
            {`عنوان ${formatPersianNumber(titleLength)} نویسه است؛ حداکثر ${formatPersianNumber(props.limit)} نویسه می‌پذیرد. آن را کوتاه‌تر کنید.`}
          </span>
        )}
      </div>
      {props.pictureUrl && <img src={props.pictureUrl} alt="تصویر پست" className={styles.summaryPicture} />}
      <dl className={styles.summary}>
        <dt>برند</dt>
        <dd>{brand.name}</dd>
        <dt>شکل</dt>
        <dd>{`${format.label_fa} · ${sizeText(format)}`}</dd>
        <dt>کپشن</dt>
        <dd>{shortCaption}</dd>
        {props.fromTemplate && (
          <>
            <dt>منبع</dt>
            <dd>تصویر طرح (آماده)</dd>
          </>
        )}
      </dl>
      {brand.accounts_error && (
        <p role="alert" className={page.error}>
          {errorText(brand.accounts_error)}
        </p>
      )}
      {accounts.length === 0 ? (
        <p>{`این برند حساب متصل ${network} ندارد. ابتدا از پنل پلمورا یک حساب ${network} وصل کنید.`}</p>
      ) : (
        <fieldset>
          <legend>انتشار در کدام حساب‌ها؟</legend>
          {accounts.map((a) => (
            <label key={a.id} className={styles.account}>
              <input
                type="checkbox"
                checked={props.accountIds.includes(a.id)}
                onChange={(e) =>
                  props.onAccounts(e.target.checked ? [...props.accountIds, a.id] : props.accountIds.filter((id) => id !== a.id))
                }
              />
              {/* A label such as "@cafe" keeps its "@" in front inside the right-to-left line. */}
              <bdi>{a.label || a.platform}</bdi> ({network})
            </label>
          ))}
        </fieldset>
      )}
      <div className={page.field}>
        <label htmlFor="post-scheduled">زمان پیشنهادی انتشار (اختیاری)</label>
        {/* The field writes a Gregorian date in Latin digits: left to right, with the Solar Hijri line beside it. */}
        <div className={styles.when}>
          <input
            id="post-scheduled"
            type="datetime-local"
            dir="ltr"
            value={props.scheduled}
            aria-describedby={shownWhen ? (past ? 'post-scheduled-persian post-scheduled-past' : 'post-scheduled-persian') : undefined}
            onChange={(e) => props.onScheduled(e.target.value)}
          />
          {shownWhen && (
            <span id="post-scheduled-persian" className={page.hint}>
              {shownWhen}
            </span>
          )}
        </div>
        {past && (
          <span id="post-scheduled-past" className={page.error}>
            این زمان گذشته است؛ زمانی در آینده بگذارید یا خانه را خالی بگذارید.
          </span>
        )}
      </div>
      <p className={page.hint}>
        «افزودن به صف» فقط روی همین رایانه ذخیره می‌کند. ارسال به پلمورا و تأیید انتشار، کار‌های جدا هستند و هیچ‌چیز خودکار منتشر نمی‌شود.
      </p>
      {props.addError && (
        <p role="alert" className={page.error}>
          {props.addError}
        </p>
      )}
    </section>
  );
}
