// How customers reach the brand: phones, e-mails, address, website, hours and social handles,
// typed or read from the brand's own site.
import { useState } from 'react';
import { factsSheetProps, SiteFactsSheet, type SiteFacts } from '../../assistant/SiteFactsSheet';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { formatCount } from '../../widgets/format';
import { LimitedInput } from '../../widgets/LimitedText';
import { WhyHint } from '../../widgets/WhyHint';
import { LIMITS, SOCIAL_NETWORKS, type BrandContact } from './book';
import { BookListField, BookTextField } from './fields';
import styles from './BrandBookPage.module.css';

export interface BrandContactEditorProps {
  contact: BrandContact | null | undefined;
  disabled: boolean;
  dirty: boolean;
  onChange: (contact: BrandContact) => void;
  onFilled: () => void;
  /** The ids of the fields marked in error (`bookProblems`). */
  invalid?: ReadonlySet<string>;
}

const NONE: ReadonlySet<string> = new Set();

const EMPTY: BrandContact = { phones: [], emails: [], address: '', website: '', hours: '', socials: [] };

/** Why the site cannot be read now, or empty. */
export function siteReadReason(dirty: boolean, url: string): string {
  if (dirty) return 'اول تغییر‌های ذخیره‌نشدهٔ دفتر را ذخیره کنید.';
  if ([...url.trim()].length < 3) return 'نشانی سایت را بنویسید.';
  return '';
}

/** What the apply answered, as one sentence. */
export function appliedText(words: readonly string[]): string {
  if (words.length === 0) return 'چیزی تازه برای نوشتن نبود (موارد تیک‌خورده همین الان در دفتر هست یا فقط برای پر کردن کار بود).';
  let text = 'آنچه تیک زدید ذخیره شد.';
  for (const w of words) {
    if (w === 'logo') text += ' لوگو هم برای برند گذاشته شد.';
    else if (w === 'colors') text += ' رنگ‌ها هم در «هویت برند» نشست.';
    else if (w === 'logo_failed') text += ' لوگوی سایت خوانده نشد (فرمتش را نمی‌شود کشید)؛ فایلش را در صفحهٔ «هویت برند» انتخاب کنید.';
  }
  return text;
}

export function BrandContactEditor({ contact, disabled, dirty, onChange, onFilled, invalid = NONE }: BrandContactEditorProps) {
  const c = { ...EMPTY, ...(contact ?? {}) };
  const [url, setUrl] = useState(c.website);
  const [ownSite, setOwnSite] = useState(false);
  const [facts, setFacts] = useState<SiteFacts | null>(null);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const set = (patch: Partial<BrandContact>) => onChange({ ...c, ...patch });
  const reason = siteReadReason(dirty, url);

  const failed = (e: unknown) => setMessage({ text: errorText(e), error: true });
  const reader = useAction(
    () => {
      setMessage(null);
      return callCommand('web_brand_facts', ownSite ? { url: url.trim(), ownSite: true } : { url: url.trim() });
    },
    { done: setFacts, failed },
  );
  const applier = useAction(
    (token: string, ids: string[]) => {
      setMessage(null);
      return callCommand('brand_contact_apply', { token, selection: ids });
    },
    {
      done: (words) => {
        setFacts(null);
        setMessage({ text: appliedText(Array.isArray(words) ? words.filter((w): w is string => typeof w === 'string') : []), error: false });
        onFilled();
      },
      failed,
    },
  );
  const reading = reader.busy;
  const applying = applier.busy;
  const read = reader.run;
  const apply = async (ids: string[]) => {
    if (!facts) return;
    await applier.run(facts.token, ids);
  };

  return (
    <section className={styles.card} aria-labelledby="brand-contact-title">
      <h3 id="brand-contact-title">راه‌های تماس مشتری با برند</h3>
      <p className={styles.hint}>
        تلفن، ایمیل، نشانی و شبکه‌های برند را بنویسید، یا از روی سایت خود برند بخوانید. نویسنده‌ها و قالب‌ها فقط همین‌ها را می‌نویسند و هیچ شماره یا نشانی‌ای نمی‌سازند.
      </p>
      <div className={styles.entry}>
        <label>
          نشانی سایت برند
          <input dir="ltr" placeholder="https://example.ir" value={url} onChange={(e) => setUrl(e.target.value)} />
        </label>
        <label className={styles.check}>
          <input type="checkbox" checked={ownSite} onChange={(e) => setOwnSite(e.target.checked)} />
          این سایت مال خود برند است؛ صفحه‌های تماس و درباره را هم بخوان
        </label>
        <button
          type="button"
          disabled={reading || disabled || reason !== ''}
          aria-describedby={reason && !reading && !disabled ? 'site-read-why' : undefined}
          onClick={() => void read()}
        >
          {reading ? 'در حال خواندن…' : 'پر کردن از سایت'}
        </button>
        <WhyHint id="site-read-why" when={reason !== '' && !reading && !disabled}>
          {reason}
        </WhyHint>
      </div>
      {facts && (
        <SiteFactsSheet
          {...factsSheetProps(facts)}
          busy={applying}
          onApply={(ids) => void apply(ids)}
          onCancel={() => setFacts(null)}
        />
      )}
      {message && (
        <p role={message.error ? 'alert' : 'status'} className={message.error ? styles.error : undefined}>
          {message.text}
        </p>
      )}
      <BookListField
        label="شمارهٔ تلفن"
        max={LIMITS.phones}
        hint="با ارقام لاتین و بدون فاصله، مثل 09123456789 یا 02188776655."
        values={c.phones}
        disabled={disabled}
        ids="phone"
        invalid={invalid}
        onChange={(phones) => set({ phones })}
      />
      <BookListField
        label="ایمیل"
        max={LIMITS.emails}
        values={c.emails}
        disabled={disabled}
        ids="email"
        invalid={invalid}
        onChange={(emails) => set({ emails })}
      />
      <BookTextField label="نشانی" value={c.address} disabled={disabled} onChange={(address) => set({ address })} />
      <BookTextField
        label="وب‌سایت"
        hint="با https شروع شود."
        id="contact-website"
        invalid={invalid.has('contact-website')}
        value={c.website}
        disabled={disabled}
        onChange={(website) => set({ website })}
      />
      <BookTextField label="ساعت کاری" value={c.hours} disabled={disabled} onChange={(hours) => set({ hours })} />
      <fieldset className={styles.fieldset} disabled={disabled}>
        <legend>شبکه‌های اجتماعی برند</legend>
        {c.socials.map((s, i) => (
          <div key={i} className={styles.entry}>
            <select
              aria-label={`شبکهٔ ${formatCount(i + 1)}`}
              value={s.network}
              onChange={(e) => set({ socials: c.socials.map((x, j) => (j === i ? { ...x, network: e.target.value } : x)) })}
            >
              {SOCIAL_NETWORKS.map(([id, label]) => (
                <option key={id} value={id}>
                  {label}
                </option>
              ))}
            </select>
            <LimitedInput
              dir="ltr"
              limit={LIMITS.handleChars}
              id={`social-${i}`}
              aria-invalid={invalid.has(`social-${i}`) || undefined}
              aria-label={`نام کاربری ${formatCount(i + 1)}`}
              value={s.handle}
              onText={(t) => set({ socials: c.socials.map((x, j) => (j === i ? { ...x, handle: t.replace(/\s+/g, '') } : x)) })}
            />
            <button type="button" className={styles.remove} onClick={() => set({ socials: c.socials.filter((_, j) => j !== i) })}>
              حذف
            </button>
          </div>
        ))}
        {c.socials.length < LIMITS.socials && (
          <button type="button" className={styles.add} onClick={() => set({ socials: [...c.socials, { network: SOCIAL_NETWORKS[0]![0], handle: '' }] })}>
            افزودن شبکه
          </button>
        )}
      </fieldset>
    </section>
  );
}
