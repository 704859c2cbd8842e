// The five form tabs of the brand book. Each edits the page's working copy through the edit step.
import type { ReactNode } from 'react';
import type { OccasionRow as CatalogOccasion } from '../../core/commands.gen';
import { formatCount } from '../../widgets/format';
import { LimitedInput, LimitedTextArea } from '../../widgets/LimitedText';
import { formatBookDate, LIMITS, newEntryId, OFFER_KINDS, todayUtc, WEEKDAYS, type BrandBook } from './book';
import { BrandContactEditor } from './BrandContactEditor';
import { BookChoiceField, BookListField, BookTextField, FIELD_MAX } from './fields';
import styles from './BrandBookPage.module.css';

export type Edit = (change: (book: BrandBook) => void) => void;

export interface TabProps {
  book: BrandBook;
  edit: Edit;
  disabled: boolean;
  /** The ids of the fields marked in error (`bookProblems`). */
  invalid?: ReadonlySet<string>;
}

const NONE: ReadonlySet<string> = new Set();
/** The id and the error mark of the field with that id. */
const mark = (invalid: ReadonlySet<string>, id: string) => ({ id, 'aria-invalid': invalid.has(id) || undefined });

const PALETTE_ROLES: readonly (readonly [string, string])[] = [
  ['primary', 'اصلی'],
  ['secondary', 'دوم'],
  ['accent', 'تأکیدی'],
  ['background', 'پس‌زمینه'],
  ['text', 'متن'],
];

const GRADE: readonly (readonly ['warmth' | 'contrast' | 'saturation' | 'brightness', string])[] = [
  ['warmth', 'گرمی'],
  ['contrast', 'کنتراست'],
  ['saturation', 'اشباع'],
  ['brightness', 'روشنایی'],
];

/** Tags typed into a hashtag set: split on runs of white space, empty pieces dropped. */
export const splitTags = (text: string) => text.split(/\s+/).filter((t) => t !== '');

/** Days off with one day ticked or unticked, kept sorted. */
export function toggleDay(days: readonly number[], day: number, on: boolean): number[] {
  const rest = days.filter((d) => d !== day);
  return (on ? [...rest, day] : rest).sort((a, b) => a - b);
}

/** A whole number within bounds (an empty or unreadable input counts as the lower bound). */
export function clampWhole(text: string, min: number, max: number): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) ? Math.min(max, Math.max(min, n)) : min;
}

function Group({ legend, hint, children, className }: { legend: string; hint?: string; children: ReactNode; className?: string }) {
  return (
    <fieldset className={className ?? styles.fieldset}>
      <legend>{legend}</legend>
      {hint && <p className={styles.hint}>{hint}</p>}
      {children}
    </fieldset>
  );
}

function Remove({ onClick, label = 'حذف' }: { onClick: () => void; label?: string }) {
  return (
    <button type="button" className={styles.remove} onClick={onClick}>
      {label}
    </button>
  );
}

function Add({ show, onClick, label = 'افزودن' }: { show: boolean; onClick: () => void; label?: string }) {
  if (!show) return null;
  return (
    <button type="button" className={styles.add} onClick={onClick}>
      {label}
    </button>
  );
}

export function VoiceTab({ book, edit, disabled, invalid = NONE }: TabProps) {
  const v = book.voice;
  return (
    <fieldset className={styles.tabFields} disabled={disabled}>
      <BookTextField id="persona" label="برند چه کسی است؟ (یکی دو جمله)" lines={2} value={v.persona} onChange={(t) => edit((b) => void (b.voice.persona = t))} />
      <BookListField label="همیشه" hint="مثلاً «کوتاه و گرم بنویس»." values={v.do} onChange={(l) => edit((b) => void (b.voice.do = l))} />
      <BookListField label="هرگز" hint="مثلاً «از وعدهٔ اغراق‌آمیز دوری کن»." values={v.dont} onChange={(l) => edit((b) => void (b.voice.dont = l))} />
      <Group legend="واژه‌های ترجیحی">
        {v.preferred_terms.map((p, i) => (
          <div key={i} className={styles.entry}>
            <label>
              بگو
              <LimitedInput
                dir="auto"
                limit={FIELD_MAX}
                {...mark(invalid, `term-use-${i}`)}
                value={p.use}
                onText={(t) => edit((b) => void (b.voice.preferred_terms[i]!.use = t))}
              />
            </label>
            <label>
              به‌جای
              <LimitedInput
                dir="auto"
                limit={FIELD_MAX}
                {...mark(invalid, `term-instead-${i}`)}
                value={p.instead_of}
                onText={(t) => edit((b) => void (b.voice.preferred_terms[i]!.instead_of = t))}
              />
            </label>
            <Remove onClick={() => edit((b) => void b.voice.preferred_terms.splice(i, 1))} />
          </div>
        ))}
        <Add show onClick={() => edit((b) => void b.voice.preferred_terms.push({ use: '', instead_of: '' }))} />
      </Group>
      <BookListField label="عبارت‌های دعوت به اقدام" values={v.cta_phrases} onChange={(l) => edit((b) => void (b.voice.cta_phrases = l))} />
      <BookChoiceField
        name="emoji"
        label="شکلک"
        value={v.emoji}
        options={[
          ['none', 'بی‌شکلک'],
          ['few', 'کم'],
          ['many', 'زیاد'],
        ]}
        onChange={(c) => edit((b) => void (b.voice.emoji = c))}
      />
      <BookChoiceField
        name="length"
        label="طول کپشن"
        value={v.length}
        options={[
          ['short', 'کوتاه'],
          ['medium', 'متوسط'],
          ['long', 'بلند'],
        ]}
        onChange={(c) => edit((b) => void (b.voice.length = c))}
      />
      <BookChoiceField
        name="address"
        label="خطاب به مخاطب"
        value={v.address_form}
        options={[
          ['formal', 'رسمی'],
          ['friendly', 'صمیمی'],
        ]}
        onChange={(c) => edit((b) => void (b.voice.address_form = c))}
      />
      <Group legend="کپشن‌های نمونه (استودیو نمونه‌های پسندیده را به مدل نشان می‌دهد)">
        {v.sample_captions.map((s, i) => (
          <div key={i} className={styles.entry}>
            <LimitedTextArea
              dir="auto"
              rows={2}
              limit={LIMITS.sampleCaptionChars}
              {...mark(invalid, `sample-${i}`)}
              aria-label={`کپشن نمونه ${formatCount(i + 1)}`}
              value={s.text}
              onText={(t) => edit((b) => void (b.voice.sample_captions[i]!.text = t))}
            />
            <Remove onClick={() => edit((b) => void b.voice.sample_captions.splice(i, 1))} />
          </div>
        ))}
        <Add
          show={v.sample_captions.length < LIMITS.sampleCaptions}
          onClick={() => edit((b) => void b.voice.sample_captions.push({ text: '', network: '', format: '' }))}
        />
      </Group>
      <Group legend="مجموعه‌های هشتگ">
        {v.hashtag_sets.map((set, i) => (
          <div key={i} className={styles.entry}>
            <label>
              نام
              <LimitedInput
                dir="auto"
                limit={FIELD_MAX}
                {...mark(invalid, `tags-name-${i}`)}
                value={set.name}
                onText={(t) => edit((b) => void (b.voice.hashtag_sets[i]!.name = t))}
              />
            </label>
            <LimitedInput
              dir="auto"
              limit={FIELD_MAX}
              placeholder="#هشتگ‌ها با فاصله"
              aria-label={`هشتگ‌های ${set.name || formatCount(i + 1)}`}
              value={set.tags.join(' ')}
              onText={(t) => edit((b) => void (b.voice.hashtag_sets[i]!.tags = splitTags(t)))}
            />
            <Remove onClick={() => edit((b) => void b.voice.hashtag_sets.splice(i, 1))} />
          </div>
        ))}
        <Add show onClick={() => edit((b) => void b.voice.hashtag_sets.push({ name: '', tags: [], use_for: [] }))} />
      </Group>
    </fieldset>
  );
}

export function VisualTab({ book, edit, disabled, invalid = NONE }: TabProps) {
  const v = book.visual;
  return (
    <fieldset className={styles.tabFields} disabled={disabled}>
      <Group legend="رنگ‌های برند">
        {v.palette.map((c, i) => (
          <div key={i} className={styles.entry}>
            <input
              type="color"
              aria-label={`رنگ ${formatCount(i + 1)}`}
              value={c.hex}
              onChange={(e) => edit((b) => void (b.visual.palette[i]!.hex = e.target.value))}
            />
            <select
              aria-label={`نقش رنگ ${formatCount(i + 1)}`}
              value={c.role}
              onChange={(e) => edit((b) => void (b.visual.palette[i]!.role = e.target.value))}
            >
              {PALETTE_ROLES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
            <Remove onClick={() => edit((b) => void b.visual.palette.splice(i, 1))} />
          </div>
        ))}
        <Add
          show={v.palette.length < LIMITS.palette}
          label="افزودن رنگ"
          onClick={() => edit((b) => void b.visual.palette.push({ hex: '#7a1f3d', role: 'primary' }))}
        />
      </Group>
      <Group legend="سبک‌های پس‌زمینه" hint="سبک‌هایی که برند دوست دارد (علامت‌دار) در ساختن پس‌زمینه به مدل تصویر داده می‌شود.">
        {v.backdrop_styles.map((s, i) => (
          <div key={s.id || i} className={styles.card}>
            <BookTextField label="نام سبک" value={s.title_fa} onChange={(t) => edit((b) => void (b.visual.backdrop_styles[i]!.title_fa = t))} />
            <BookTextField
              label="توصیف صحنه به انگلیسی (برای مدل تصویر)"
              lines={2}
              id={`style-prompt-${i}`}
              invalid={invalid.has(`style-prompt-${i}`)}
              value={s.prompt_en}
              onChange={(t) => edit((b) => void (b.visual.backdrop_styles[i]!.prompt_en = t))}
            />
            <BookTextField label="آنچه نباید باشد (انگلیسی)" value={s.negative} onChange={(t) => edit((b) => void (b.visual.backdrop_styles[i]!.negative = t))} />
            <label className={styles.check}>
              <input type="checkbox" checked={s.liked} onChange={(e) => edit((b) => void (b.visual.backdrop_styles[i]!.liked = e.target.checked))} />
              این سبک را دوست دارم
            </label>
            <Remove label="حذف سبک" onClick={() => edit((b) => void b.visual.backdrop_styles.splice(i, 1))} />
          </div>
        ))}
        <Add
          show={v.backdrop_styles.length < LIMITS.backdropStyles}
          label="افزودن سبک"
          onClick={() =>
            edit((b) => void b.visual.backdrop_styles.push({ id: newEntryId('s'), title_fa: '', prompt_en: '', negative: '', seeds: [], liked: true }))
          }
        />
      </Group>
      <BookListField label="پس‌زمینه‌هایی که برند دوست ندارد" values={v.disliked} onChange={(l) => edit((b) => void (b.visual.disliked = l))} />
      <BookTextField label="نور" hint="مثلاً «نور نرم از سمت چپ»." value={v.lighting} onChange={(t) => edit((b) => void (b.visual.lighting = t))} />
      <BookTextField
        label="چیدمان"
        hint="مثلاً «محصول پایین وسط، فضای خالی بالا»."
        value={v.composition}
        onChange={(t) => edit((b) => void (b.visual.composition = t))}
      />
      <Group legend="پردازش رنگ پس‌زمینه (فقط پس‌زمینه؛ محصول هرگز)">
        {GRADE.map(([key, name]) => (
          <label key={key} className={styles.slider}>
            {name}: {formatCount(v.grade[key])}
            <input
              type="range"
              min={-100}
              max={100}
              step={5}
              value={v.grade[key]}
              onChange={(e) => edit((b) => void (b.visual.grade[key] = clampWhole(e.target.value, -100, 100)))}
            />
          </label>
        ))}
      </Group>
    </fieldset>
  );
}

export interface CommerceTabProps extends TabProps {
  dirty: boolean;
  onFilled: () => void;
}

export function CommerceTab({ book, edit, disabled, dirty, onFilled, invalid = NONE }: CommerceTabProps) {
  const c = book.commerce;
  return (
    <fieldset className={styles.tabFields} disabled={disabled}>
      <BookChoiceField
        name="prices"
        label="نمایش قیمت در متن‌ها"
        value={c.show_prices}
        options={[
          ['always', 'همیشه'],
          ['when_given', 'فقط وقتی قیمت داده شده'],
          ['never', 'هرگز'],
        ]}
        onChange={(v) => edit((b) => void (b.commerce.show_prices = v))}
      />
      <p className={styles.hint}>قیمت و تخفیف هرگز ساخته نمی‌شود: فقط همان‌طور که شما یا جدول محصولات می‌گویید می‌آید.</p>
      <BookTextField label="واحد پول" value={c.currency} onChange={(t) => edit((b) => void (b.commerce.currency = t))} />
      <BookChoiceField
        name="digits"
        label="رقم‌ها در قیمت"
        value={c.price_format.digits === '' ? null : (c.price_format.digits as 'fa' | 'latin')}
        options={[
          ['fa', 'فارسی ۱۲۳'],
          ['latin', 'لاتین 123'],
        ]}
        onChange={(v) => edit((b) => void (b.commerce.price_format.digits = v ?? ''))}
      />
      <BookTextField
        label="جداکنندهٔ هزارگان"
        value={c.price_format.thousands_sep}
        onChange={(t) => edit((b) => void (b.commerce.price_format.thousands_sep = [...t].slice(0, LIMITS.thousandsSep).join('')))}
      />
      <BookTextField label="پسوند قیمت" hint="مثلاً «تومان»." value={c.price_format.suffix_fa} onChange={(t) => edit((b) => void (b.commerce.price_format.suffix_fa = t))} />
      <BookListField label="قاعده‌های تخفیف" values={c.discount_rules} onChange={(l) => edit((b) => void (b.commerce.discount_rules = l))} />
      <BookListField label="خط‌های حقوقی (بی‌تغییر به متن‌ها اضافه می‌شود)" values={c.legal_lines} onChange={(l) => edit((b) => void (b.commerce.legal_lines = l))} />
      <BrandContactEditor
        contact={c.contact}
        disabled={disabled}
        dirty={dirty}
        invalid={invalid}
        onChange={(next) => edit((b) => void (b.commerce.contact = next))}
        onFilled={onFilled}
      />
      <BookListField label="خط‌های تماس آزاد (هر متن دلخواه)" values={c.contact_lines} onChange={(l) => edit((b) => void (b.commerce.contact_lines = l))} />
      <BookListField label="دسته‌بندی محصولات" values={c.categories} onChange={(l) => edit((b) => void (b.commerce.categories = l))} />
      <BookTextField label="توضیح ارسال" value={c.shipping_note} onChange={(t) => edit((b) => void (b.commerce.shipping_note = t))} />
    </fieldset>
  );
}

/** A row of the occasion catalogue; its next date is null when the calendar has none for it. */
export type { OccasionRow as CatalogOccasion } from '../../core/commands.gen';

/** Whether a catalogue occasion is on for the book's lists. */
export const occasionTicked = (o: Pick<CatalogOccasion, 'id' | 'shown'>, enabled: readonly string[], disabled: readonly string[]) =>
  !disabled.includes(o.id) && (enabled.includes(o.id) || o.shown);

/** The occasion lists after ticking (on) or unticking an occasion; no duplicates. */
export function toggleOccasion(lists: { enabled: string[]; disabled: string[] }, id: string, on: boolean) {
  const without = (l: string[]) => l.filter((x) => x !== id);
  return on ? { enabled: [...without(lists.enabled), id], disabled: without(lists.disabled) } : { enabled: without(lists.enabled), disabled: [...without(lists.disabled), id] };
}

export interface PlanTabProps extends TabProps {
  catalog: readonly CatalogOccasion[];
}

export function PlanTab({ book, edit, disabled, catalog, invalid = NONE }: PlanTabProps) {
  const a = book.audience;
  const s = book.schedule;
  const o = book.occasions;
  return (
    <fieldset className={styles.tabFields} disabled={disabled}>
      <BookTextField label="مخاطب برند" lines={2} value={a.summary} onChange={(t) => edit((b) => void (b.audience.summary = t))} />
      <BookListField label="گروه‌های مخاطب" values={a.segments} onChange={(l) => edit((b) => void (b.audience.segments = l))} />
      <BookTextField label="منطقه" value={a.region} onChange={(t) => edit((b) => void (b.audience.region = t))} />
      <BookListField label="ساعت پست‌ها" type="time" max={LIMITS.feedTimes} values={s.feed_times} onChange={(l) => edit((b) => void (b.schedule.feed_times = l))} />
      <BookListField
        label="ساعت استوری‌ها"
        type="time"
        max={LIMITS.storyTimes}
        values={s.story_times}
        onChange={(l) => edit((b) => void (b.schedule.story_times = l))}
      />
      <Group legend="روز‌های بدون انتشار" className={styles.days}>
        {WEEKDAYS.map((day, i) => (
          <label key={day} className={styles.check}>
            <input type="checkbox" checked={s.days_off.includes(i)} onChange={(e) => edit((b) => void (b.schedule.days_off = toggleDay(b.schedule.days_off, i, e.target.checked)))} />
            {day}
          </label>
        ))}
      </Group>
      <label className={styles.field}>
        حداکثر پست در روز (۰ یعنی بدون سقف)
        <input
          type="number"
          min={0}
          max={LIMITS.feedPerDay}
          value={s.max_per_day.feed}
          onChange={(e) => edit((b) => void (b.schedule.max_per_day.feed = clampWhole(e.target.value, 0, LIMITS.feedPerDay)))}
        />
      </label>
      <label className={styles.field}>
        حداکثر استوری در روز (۰ یعنی بدون سقف)
        <input
          type="number"
          min={0}
          max={LIMITS.storyPerDay}
          value={s.max_per_day.story}
          onChange={(e) => edit((b) => void (b.schedule.max_per_day.story = clampWhole(e.target.value, 0, LIMITS.storyPerDay)))}
        />
      </label>
      <Group
        legend="مناسبت‌های آماده"
        hint="مناسبت‌های ناحیهٔ برند (و جهانی‌ها) خودکار می‌آیند؛ هر کدام به کار برند نمی‌آید خاموش کنید. تاریخ‌ها برای چند سال آینده آماده است. مناسبت‌های قمری (رمضان، عید‌ها) تقریبی‌اند و ممکن است یکی دو روز با روز برگزاری در کشور شما فرق کنند."
      >
        {catalog.map((entry) => (
          <label key={entry.id} className={styles.check}>
            <input
              type="checkbox"
              checked={occasionTicked(entry, o.enabled, o.disabled)}
              onChange={(e) =>
                edit((b) => {
                  const next = toggleOccasion({ enabled: b.occasions.enabled, disabled: b.occasions.disabled }, entry.id, e.target.checked);
                  b.occasions.enabled = next.enabled;
                  b.occasions.disabled = next.disabled;
                })
              }
            />
            {entry.title_fa}
            {entry.next_date !== null && ` — ${formatBookDate(entry.next_date)}`}
            {entry.approx && ' (تقریبی)'}
          </label>
        ))}
      </Group>
      <Group legend="مناسبت‌های خاص خود برند">
        {o.custom.map((c, i) => (
          <div key={c.id || i} className={styles.entry}>
            <LimitedInput
              dir="auto"
              limit={FIELD_MAX}
              {...mark(invalid, `occasion-title-${i}`)}
              placeholder="نام مناسبت"
              aria-label={`نام مناسبت ${formatCount(i + 1)}`}
              value={c.title_fa}
              onText={(t) => edit((b) => void (b.occasions.custom[i]!.title_fa = t))}
            />
            <input
              type="date"
              dir="ltr"
              aria-label={`تاریخ مناسبت ${formatCount(i + 1)}`}
              value={c.date}
              onChange={(e) => edit((b) => void (b.occasions.custom[i]!.date = e.target.value))}
            />
            <span className={styles.hint}>{formatBookDate(c.date)}</span>
            <label>
              چند روز زود‌تر یادآوری
              <input
                type="number"
                min={0}
                max={LIMITS.leadDays}
                value={c.lead_days}
                onChange={(e) => edit((b) => void (b.occasions.custom[i]!.lead_days = clampWhole(e.target.value, 0, LIMITS.leadDays)))}
              />
            </label>
            <Remove onClick={() => edit((b) => void b.occasions.custom.splice(i, 1))} />
          </div>
        ))}
        <Add
          show={o.custom.length < LIMITS.customOccasions}
          label="افزودن مناسبت"
          onClick={() => edit((b) => void b.occasions.custom.push({ id: newEntryId('o'), title_fa: '', date: todayUtc(), lead_days: 7 }))}
        />
      </Group>
    </fieldset>
  );
}

export function CampaignsTab({ book, edit, disabled, invalid = NONE }: TabProps) {
  return (
    <fieldset className={styles.tabFields} disabled={disabled}>
      <Group legend="کمپین‌ها" hint="پیشنهاد کمپین (مثلاً «۲۰٪ تخفیف») همان‌طور که می‌نویسید در متن‌ها می‌آید و هرگز محاسبه یا ساخته نمی‌شود.">
        {book.campaigns.map((c, i) => (
          <div key={c.id || i} className={styles.card}>
            <BookTextField
              label="نام کمپین"
              id={`campaign-title-${i}`}
              invalid={invalid.has(`campaign-title-${i}`)}
              value={c.title}
              onChange={(t) => edit((b) => void (b.campaigns[i]!.title = t))}
            />
            <div className={styles.entry}>
              <label>
                از
                <input type="date" dir="ltr" value={c.from} onChange={(e) => edit((b) => void (b.campaigns[i]!.from = e.target.value))} />
              </label>
              <span className={styles.hint}>{formatBookDate(c.from)}</span>
              <label>
                تا
                <input type="date" dir="ltr" {...mark(invalid, `campaign-to-${i}`)} value={c.to} onChange={(e) => edit((b) => void (b.campaigns[i]!.to = e.target.value))} />
              </label>
              <span className={styles.hint}>{formatBookDate(c.to)}</span>
            </div>
            <BookTextField label="هدف" value={c.goal} onChange={(t) => edit((b) => void (b.campaigns[i]!.goal = t))} />
            <label className={styles.field}>
              پیشنهاد
              <select value={c.offer.kind} onChange={(e) => edit((b) => void (b.campaigns[i]!.offer.kind = e.target.value))}>
                {OFFER_KINDS.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
            <BookTextField
              label="مقدار پیشنهاد (همان‌طور که می‌خواهید نوشته شود)"
              value={c.offer.value}
              onChange={(t) => edit((b) => void (b.campaigns[i]!.offer.value = t))}
            />
            <BookTextField label="شرط‌ها" value={c.offer.conditions} onChange={(t) => edit((b) => void (b.campaigns[i]!.offer.conditions = t))} />
            <Remove label="حذف کمپین" onClick={() => edit((b) => void b.campaigns.splice(i, 1))} />
          </div>
        ))}
        <Add
          show={book.campaigns.length < LIMITS.campaigns}
          label="افزودن کمپین"
          onClick={() =>
            edit(
              (b) =>
                void b.campaigns.push({
                  id: newEntryId('c'),
                  title: '',
                  from: todayUtc(),
                  to: todayUtc(),
                  goal: '',
                  offer: { kind: '', value: '', conditions: '' },
                  product_ids: [],
                  scenario_ids: [],
                }),
            )
          }
        />
      </Group>
    </fieldset>
  );
}
