// The facts read from a site, each with where it came from; the person ticks what is right.
import { useState } from 'react';
import type { BrandFactsReply as SiteFacts, ReviewRow as SiteFactRow } from '../core/commands.gen';
import { formatCount } from '../widgets/format';
import styles from './SiteFactsSheet.module.css';

/** The answer of `web_brand_facts`: the facts found, the token that applies the ticked ones. */
export type { BrandFactsReply as SiteFacts, ReviewRow as SiteFactRow } from '../core/commands.gen';

export interface SiteFactsSheetProps {
  rows: readonly SiteFactRow[];
  pages?: readonly string[];
  logo?: unknown;
  logoPreview?: string | null;
  colors?: readonly string[];
  skipped?: number;
  busy: boolean;
  onApply: (ids: string[]) => void;
  onCancel: () => void;
}

/** The sheet's view of a `web_brand_facts` answer. */
export function factsSheetProps(facts: SiteFacts): Pick<SiteFactsSheetProps, 'rows' | 'pages' | 'logo' | 'logoPreview' | 'colors' | 'skipped'> {
  return {
    rows: facts.rows ?? [],
    pages: facts.pages,
    logo: facts.logo,
    logoPreview: facts.logo_preview,
    colors: facts.colors,
    skipped: facts.skipped?.length ?? 0,
  };
}

/** The source's host without a leading "www." label; the text itself when it is no address. */
export function sourceHost(source: string): string {
  try {
    return new URL(source).hostname.replace(/^www\./, '');
  } catch {
    return source;
  }
}

export function SiteFactsSheet({ rows, pages = [], logo, logoPreview, colors = [], skipped = 0, busy, onApply, onCancel }: SiteFactsSheetProps) {
  const [ticked, setTicked] = useState<Set<string>>(() => new Set(rows.filter((r) => r.checked).map((r) => r.id)));
  if (rows.length === 0) {
    return (
      <div className={styles.sheet}>
        <p role="status">چیزی از اطلاعات تماس یا برند در این سایت پیدا نشد (شاید فقط با جاوااسکریپت ساخته می‌شود). اطلاعات را خودتان بنویسید.</p>
        <button type="button" onClick={onCancel}>
          بستن
        </button>
      </div>
    );
  }
  const chosen = rows.filter((r) => ticked.has(r.id));
  const writing = chosen.filter((r) => r.writes).length;
  return (
    <div className={styles.sheet}>
      <fieldset className={styles.group}>
        <legend>اطلاعات پیدا‌شده از سایت — هر چه درست است را تیک بزنید</legend>
        <p className={styles.hint}>چیزی در دفتر برند نوشته نمی‌شود مگر تیک بزنید. زیر هر مورد معلوم است از کدام صفحه آمده.</p>
        {rows.map((row) => (
          <div key={row.id} className={styles.row}>
            <label>
              <input
                type="checkbox"
                checked={ticked.has(row.id)}
                disabled={busy}
                onChange={(e) =>
                  setTicked((old) => {
                    const next = new Set(old);
                    if (e.target.checked) next.add(row.id);
                    else next.delete(row.id);
                    return next;
                  })
                }
              />
              {row.label_fa}
            </label>
            {row.kind === 'logo' && logoPreview && <img className={styles.logo} src={logoPreview} alt="پیش‌نمایش لوگوی سایت" />}
            {row.kind === 'colors' &&
              row.value
                .split(' ')
                .filter((c) => c !== '')
                .map((c) => <span key={c} className={styles.swatch} style={{ background: c }} aria-hidden="true" />)}
            <span dir="auto">{row.shown}</span>
            <span className={styles.hint}>
              {row.how} · {sourceHost(row.source)}
              {row.already ? ' · همین الان در دفتر هست' : row.current ? ` · الان در دفتر: ${row.current}` : ''}
              {!row.writes && ' · فقط برای پر کردن همین کار (در دفتر نوشته نمی‌شود)'}
            </span>
          </div>
        ))}
      </fieldset>
      {(!!logo || colors.length > 0) && (
        <p className={styles.hint}>
          {logo ? 'لوگوی سایت پیدا شد. ' : ''}
          {colors.length > 0 && (
            <>
              رنگ سایت:{' '}
              {colors.map((c, i) => (
                <span key={c}>
                  {i > 0 && '، '}
                  <bdi dir="ltr">{c}</bdi>
                </span>
              ))}
              .{' '}
            </>
          )}
          اگر تیکشان بزنید، لوگوی برند و رنگ‌های «هویت برند» می‌شوند؛ هر وقت خواستید در صفحهٔ «هویت برند» عوضشان می‌کنید.
        </p>
      )}
      <p className={styles.hint}>
        خوانده‌شده: {formatCount(pages.length)} صفحه
        {skipped > 0 && ` — ${formatCount(skipped)} صفحه خوانده نشد (دسترسی ربات‌ها بسته بود یا صفحه جواب نداد)`}
      </p>
      <div className={styles.actions}>
        <button type="button" disabled={busy || chosen.length === 0} aria-describedby={chosen.length === 0 ? 'site-facts-why' : undefined} onClick={() => onApply(chosen.map((r) => r.id))}>
          {busy ? 'در حال ذخیره…' : writing > 0 ? `ذخیره در دفتر برند (${formatCount(writing)} مورد)` : 'ادامه با موارد تیک‌خورده'}
        </button>
        {chosen.length === 0 && (
          <span className="why" id="site-facts-why">
            دست‌کم یک مورد را تیک بزنید.
          </span>
        )}
        <button type="button" disabled={busy} onClick={onCancel}>
          رد کردن
        </button>
      </div>
    </div>
  );
}
