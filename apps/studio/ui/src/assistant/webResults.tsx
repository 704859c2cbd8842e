// Step results about pages read from the web, searches, research and the studio's help.
import { errorText } from '../core/errors';
import { codePointCount, fitCodePoints } from '../widgets/codePoints';
import { isolatedName, Ltr, ltrText } from '../widgets/isolate';
import { n, num, rec, recs, str, strs, arr } from './resultLabels';
import { Go, Lines, WithLink, type ResultView } from './resultParts';

export const PAGE_TEXT_SHOWN = 1500;

/** The first characters of a page's text, with "…" when there is more. */
export function pageExcerpt(text: string): string {
  return codePointCount(text, PAGE_TEXT_SHOWN) > PAGE_TEXT_SHOWN ? `${fitCodePoints(text, PAGE_TEXT_SHOWN)}…` : text;
}

const cutNote = (cut: unknown) => (cut === true ? ' (بخشی از صفحه)' : '');

function PageText({ title, text, cut }: { title: string; text: string; cut: unknown }) {
  return (
    <details>
      <summary>{title + cutNote(cut)}</summary>
      <p dir="auto">{pageExcerpt(text)}</p>
    </details>
  );
}

const values = (v: unknown): string[] => recs(v).map((f) => str(f.value)).filter((s) => s !== '');

function WebPage({ page }: { page: Record<string, unknown> }) {
  const description = str(rec(page.description).value);
  const phones = values(page.phones);
  const emails = values(page.emails);
  const socials = recs(page.socials).map((s) => (str(s.handle) ? `${str(s.label_fa)} ${ltrText(str(s.handle))}` : str(s.label_fa)).trim());
  return (
    <>
      <p dir="auto">
        <strong>{str(page.title) || <Ltr>{str(page.url)}</Ltr>}</strong>
      </p>
      {description && <p dir="auto">{description}</p>}
      {(phones.length > 0 || emails.length > 0 || socials.length > 0) && (
        <p>
          {phones.length > 0 && (
            <>
              {'تلفن: '}
              <bdi dir="ltr">{phones.join('، ')}</bdi>
              {'. '}
            </>
          )}
          {emails.length > 0 && (
            <>
              {'ایمیل: '}
              <Ltr>{emails.join('، ')}</Ltr>
              {'. '}
            </>
          )}
          {socials.length > 0 && `شبکه‌ها: ${socials.join('، ')}.`}
        </p>
      )}
      <PageText title="متن خوانده‌شده" text={str(page.text)} cut={page.text_cut} />
    </>
  );
}

function changeText(change: number): string {
  return change > 0 ? `+${n(change)}` : n(change);
}

export const webViews: Record<string, ResultView> = {
  web_page: (r) => <WebPage page={rec(r.page)} />,
  web_pages: (r) => (
    <Lines
      ordered
      items={recs(r.pages).map((p, i) => {
        const page = p.page && typeof p.page === 'object' ? rec(p.page) : null;
        return (
          <div key={i}>
            <Ltr>{str(p.url)}</Ltr>
            {page ? (
              <PageText title={str(page.title) || 'متن صفحه'} text={str(page.text)} cut={page.text_cut} />
            ) : (
              ` — خوانده نشد: ${errorText({ code: str(p.error) || 'web.unreachable', params: {} })}`
            )}
          </div>
        );
      })}
    />
  ),
  public_read: (r) => {
    const read = rec(r.read);
    const audience = str(read.audience);
    return (
      <>
        <p dir="auto">
          <strong>{str(read.title) || str(read.source)}</strong>
          {audience && ` — ${audience}`}
        </p>
        <p>آنچه شبکه به همه نشان می‌دهد؛ نوشتهٔ دیگران و تأیید‌نشده است.</p>
        <Lines
          ordered
          items={recs(read.posts).map((post, i) => (
            <span key={i} dir="auto">
              {str(post.text)}
              {num(post.views) !== null && ` — بازدید ${n(post.views)}`}
              {str(post.url) && (
                <>
                  {' '}
                  <Ltr>{str(post.url)}</Ltr>
                </>
              )}
            </span>
          ))}
        />
      </>
    );
  },
  search_results: (r) => {
    const hits = recs(r.hits);
    const query = str(r.query);
    if (hits.length === 0) return <p>{`برای «${query}» نتیجه‌ای پیدا نشد.`}</p>;
    return (
      <>
        <p>{`نتیجه‌های جست‌وجوی «${query}»؛ این‌ها نوشتهٔ سایت‌های دیگرند و تأیید‌نشده‌اند:`}</p>
        <Lines
          ordered
          items={hits.map((h, i) => (
            <span key={i} dir="auto">
              <strong>{str(h.title)}</strong> <Ltr>{str(h.url)}</Ltr>
              {str(h.snippet) && ` — ${str(h.snippet)}`}
            </span>
          ))}
        />
      </>
    );
  },
  research: (r) => {
    const research = rec(r.research);
    const competitors = recs(research.competitors);
    return (
      <>
        <p>{`${n(competitors.length)} رقیب و ${n(arr(research.findings).length)} یافته ثبت شده است.`}</p>
        <Lines
          items={competitors.map((c, i) => (
            <span key={i} dir="auto">
              {str(c.name)}
              {str(c.website) && (
                <>
                  {' '}
                  <Ltr>{str(c.website)}</Ltr>
                </>
              )}
            </span>
          ))}
        />
        <WithLink text="" to="/research" label="صفحهٔ پژوهش" />
      </>
    );
  },
  finding_kept: () => <WithLink text="یافته نگه داشته شد؛ در «پژوهش» دیده می‌شود." to="/research" label="صفحهٔ پژوهش" />,
  insights: (r) => (
    <Lines
      items={recs(r.items).map((a) => {
        const followers = num(a.followers);
        const change = num(a.followers_change);
        return (
          `${str(a.label) ? isolatedName(str(a.label)) : str(a.platform)}: ${followers !== null ? `${n(followers)} مخاطب` : 'مخاطب نامعلوم'}` +
          (change !== null && change !== 0 ? ` (${changeText(change)})` : '') +
          (num(a.posts) !== null ? `، ${n(a.posts)} پست` : '') +
          (num(a.views) !== null ? `، ${n(a.views)} بازدید` : '')
        );
      })}
      empty="هنوز حسابی وصل نیست یا آماری گرفته نشده است."
    />
  ),
  site_facts: (r) => {
    const view = rec(r.view);
    const skipped = arr(view.skipped).length;
    return (
      <p>
        {`${n(arr(view.rows).length)} مورد از سایت پیدا شد` +
          (skipped > 0 ? ` (${n(skipped)} صفحه خوانده نشد)` : '') +
          '؛ بازبینی و تیک‌زدنشان در گام بعد است.'}
      </p>
    );
  },
  contact_saved: (r) => {
    const written = strs(r.written);
    const identity = written.includes('logo') || written.includes('colors');
    const text =
      (written.every((w) => w === 'logo_failed')
        ? 'چیزی در دفتر برند نوشته نشد (موارد تیک‌خورده همین الان آنجا بود یا فقط برای پر کردن کار بود).'
        : 'آنچه تیک زدید ذخیره شد.') +
      (written.includes('logo') ? ' لوگوی سایت لوگوی برند شد.' : '') +
      (written.includes('colors') ? ' رنگ‌های سایت در هویت برند نشست.' : '') +
      (written.includes('logo_failed')
        ? ' لوگوی سایت خوانده نشد (فرمتش را نمی‌شود کشید)؛ فایلش را در صفحهٔ «هویت برند» انتخاب کنید.'
        : '');
    return identity ? <WithLink text={text} to="/brand-identity" label="دیدن هویت برند" /> : <p>{text}</p>;
  },
  comfy_choices: (r) => (
    <>
      <p>چند ComfyUI زیر آن پوشه پیدا شد و چیزی برگزیده نشد. مسیر یکی را به دستیار بگویید:</p>
      <Lines
        items={recs(r.installs).map((c, i) => (
          <span key={i}>
            <Ltr path>{str(c.comfy_dir)}</Ltr>
            {' — ' +
              (str(c.version) ? `نسخهٔ ${str(c.version)}، ` : '') +
              `${n(num(c.models) ?? 0)} مدل` +
              (c.running === true ? '، روشن است' : '')}
          </span>
        ))}
      />
    </>
  ),
  help_hits: (r) => {
    const query = str(r.query);
    const hits = arr(r.hits).map((h) => strs(h));
    if (hits.length === 0)
      return (
        <p>
          {`برای «${query}» در راهنما پاسخی پیدا نشد؛ سؤال را در `}
          <Go to="/support">
            پشتیبانی پلمورا
          </Go>
          {' بنویسید.'}
        </p>
      );
    return (
      <>
        <p>
          {r.confident === true
            ? `پاسخ «${query}» در این مقاله‌هاست:`
            : `نزدیک‌ترین مقاله‌ها به «${query}» (پاسخ دقیقی پیدا نشد):`}
        </p>
        <Lines
          items={hits.map((h, i) => (
            <span key={i}>
              <strong>{h[1] ?? ''}</strong>
              {h[2] ? ` — ${h[2]}` : ''}
            </span>
          ))}
        />
        <WithLink text="" to="/support" label="باز کردن پشتیبانی پلمورا" />
      </>
    );
  },
};
