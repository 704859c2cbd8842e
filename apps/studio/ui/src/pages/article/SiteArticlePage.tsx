// The site article: the assistant writes an article for the brand's own website from the facts
// the person types; the person edits it and queues it with a cover picture as a post of the
// network "website". Sending goes, like every post, through the queue and the person's own click.
import { useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { usePageAssistant } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import type { Brand } from '../../core/types';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { LimitedInput, LimitedTextArea } from '../../widgets/LimitedText';
import { PhotoStep } from '../../widgets/photo/PhotoStep';
import { usePhotoChoice } from '../../widgets/photo/usePhotoChoice';
import { charCount } from '../../widgets/post/formats';
import styles from './SiteArticlePage.module.css';

export const articleLimits = { brief: 2000, title: 70, summary: 160, body: 6000 } as const;
export const articleCoverSize = { width: 1200, height: 630 } as const;

type FieldId = keyof typeof articleLimits;

/** The post's caption: the trimmed summary, an empty line, the trimmed body. */
export const articleCaption = (summary: string, body: string): string => `${summary.trim()}\n\n${body.trim()}`;

export function SiteArticlePage() {
  const { selectedBrand: brand } = useApp();
  const navigate = useNavigate();
  const { folder, photo, stepProps } = usePhotoChoice();
  const [texts, setTexts] = useState<Record<FieldId, string>>({ brief: '', title: '', summary: '', body: '' });
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');

  const ready = texts.title.trim() !== '' && texts.summary.trim() !== '' && texts.body.trim() !== '' && photo !== '';

  const set = (id: FieldId, value: string): boolean => {
    if (charCount(value) > articleLimits[id]) return false;
    setTexts((t) => ({ ...t, [id]: value }));
    return true;
  };

  const failed = (e: unknown) => setError(errorText(e));
  const writing = useAction(
    (brandId: string, brief: string) => {
      setError('');
      setStatus('');
      return callCommand('write_site_article', { request: { brand_id: brandId, brief } });
    },
    {
      done: (a) => {
        setTexts((t) => ({ ...t, title: a.title, summary: a.summary, body: a.body }));
        setStatus(
          a.issues?.length
            ? 'مطلب نوشته شد، ولی عبارت ممنوع برند در آن هست؛ پیش از افزودن ویرایشش کنید.'
            : 'مطلب نوشته شد؛ بخوانید و در صورت نیاز ویرایش کنید. اطلاعاتی که نداده‌اید نباید در آن باشد.',
        );
      },
      failed,
    },
  );

  const queueing = useAction(
    async (brand: Brand, photo: string) => {
      setError('');
      const cover = await callCommand('prepare_image_for_canvas', {
        request: { folder, rel_path: photo, ...articleCoverSize, focus: null, project_id: null },
      });
      await callCommand('add_to_queue', {
        request: {
          tenant_id: brand.tenant_id,
          brand_id: brand.id,
          network: 'website',
          format: 'article',
          project_id: cover.project_id,
          account_ids: [],
          image_path: cover.output.path,
          image_sha256: cover.output.sha256,
          width: cover.output.width,
          height: cover.output.height,
          caption: articleCaption(texts.summary, texts.body),
          title: texts.title.trim(),
          scheduled_at: null,
        },
      });
    },
    { done: () => navigate('/queue'), failed },
  );

  const busy = writing.busy ? 'write' : queueing.busy ? 'queue' : '';
  const write = () => {
    if (!brand || !texts.brief.trim() || busy) return;
    void writing.run(brand.id, texts.brief);
  };
  const queue = () => {
    if (!brand || !photo || busy) return;
    void queueing.run(brand, photo);
  };

  const labels: Record<FieldId, string> = { brief: 'موضوع و اطلاعات', title: 'عنوان', summary: 'خلاصه', body: 'متن' };
  const shownFields: FieldId[] = ['brief', 'title', 'summary', 'body'];
  const actions = [
    { id: 'write', label: 'نوشتن مطلب با دستیار از موضوع' },
    { id: 'queue', label: 'افزودن مطلب به صف (عکس باید انتخاب شده باشد)' },
  ];
  usePageAssistant({
    page: 'site_article',
    title: 'مطلب سایت',
    summary: 'نوشتن مطلب وب‌سایت برند از اطلاعات کاربر؛ عکس روی مطلب از پوشهٔ مجاز انتخاب می‌شود.',
    fields: shownFields.map((id) => ({ id, label: labels[id], value: texts[id], max_chars: articleLimits[id], elementId: `article-${id}` })),
    actions,
    fill: (id, text) => !busy && (shownFields as string[]).includes(id) && set(id as FieldId, text),
    press: (id) => {
      if (busy || !actions.some((a) => a.id === id)) return false;
      if (id === 'write') {
        if (!texts.brief.trim()) return false;
        void write();
        return true;
      }
      if (!ready) return false;
      void queue();
      return true;
    },
  });

  const field = (id: FieldId, label: string, rows: number) => (
    <label className={page.field}>
      {label}
      {rows === 1 ? (
        <LimitedInput id={`article-${id}`} type="text" value={texts[id]} limit={articleLimits[id]} onText={(v) => set(id, v)} />
      ) : (
        <LimitedTextArea id={`article-${id}`} rows={rows} value={texts[id]} limit={articleLimits[id]} onText={(v) => set(id, v)} />
      )}
    </label>
  );

  return (
    <section className={`${page.page} ${page.controls}`}>
      <header className={page.row}>
        <Link to="/dashboard">بازگشت</Link>
        <h1 className={page.title}>مطلب سایت</h1>
        {brand && <span className={page.hint}>{brand.name}</span>}
      </header>
      <p className={page.hint}>
        اطلاعات واقعی را بنویسید؛ دستیار فقط از همان‌ها مطلب می‌نویسد. مطلب برای وب‌سایت خود برند است و به شبکهٔ اجتماعی نمی‌رود؛ ارسال به پلمورا مثل هر پست از صف و با خودتان است.
      </p>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      <section className={page.box} aria-labelledby="article-facts">
        <h3 id="article-facts" className={page.sectionTitle}>
          اطلاعات مطلب
        </h3>
        <label className={page.field}>
          موضوع و اطلاعات (برای نوشتن مطلب)
          <LimitedTextArea
            id="article-brief"
            rows={4}
            value={texts.brief}
            limit={articleLimits.brief}
            disabled={busy !== ''}
            onText={(v) => set('brief', v)}
          />
        </label>
        <div className={page.row}>
          <Button disabled={busy !== '' || !texts.brief.trim()} onClick={() => void write()}>
            {busy === 'write' ? 'در حال نوشتن...' : 'نوشتن مطلب با دستیار'}
          </Button>
          {!texts.brief.trim() && <small className={page.hint}>برای نوشتن مطلب، موضوع و اطلاعات آن را بنویسید.</small>}
        </div>
        {status && <p role="status">{status}</p>}
      </section>
      <section className={page.box} aria-labelledby="article-text">
        <h3 id="article-text" className={page.sectionTitle}>
          متن مطلب
        </h3>
        {field('title', 'عنوان', 1)}
        {field('summary', 'خلاصه (بند اول؛ برای نتیجهٔ جست‌وجو)', 2)}
        {field('body', 'متن', 10)}
      </section>
      <section className={`${page.box} ${styles.cover}`}>
        <PhotoStep {...stepProps} title="عکس روی مطلب (۱۲۰۰×۶۳۰)" />
        <div className={page.row}>
          <Button disabled={busy !== '' || !ready} onClick={() => void queue()}>
            {busy === 'queue' ? 'در حال افزودن...' : 'افزودن مطلب به صف'}
          </Button>
          {!ready && <span className={page.hint}>عنوان، خلاصه، متن و عکس لازم‌اند.</span>}
        </div>
      </section>
    </section>
  );
}
