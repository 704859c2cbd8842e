// The send queue: the posts stored on this PC for the selected brand, each with the stage of its
// send to the cloud service and the one action that fits it. Nothing is published from here.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { assetUrl, callCommand } from '../../core/bridge';
import { serverAddress } from '../../core/config';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import { useAction } from '../../core/useAction';
import type { QueueItem, SendState } from '../../core/commands.gen';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { RetryButton } from '../../widgets/RetryButton';
import { formatDateTime } from '../../widgets/format';
import { PictureSize } from '../../widgets/PictureSize';
import { formatPersianNumber, networkName } from '../../widgets/post/formats';
import { NextStepBar } from './NextStepBar';
import styles from './QueuePage.module.css';

export type { QueueItem, SendState } from '../../core/commands.gen';

type Action = 'send' | 'reconcile' | 'retry';

export const sendStateLabels: Readonly<Record<SendState, string>> = {
  pending: 'در صف، ارسال‌نشده',
  legacy: 'نیاز به آماده‌سازی دوباره',
  upload_ready: 'آمادهٔ ادامهٔ ارسال',
  upload_unknown: 'نتیجهٔ فرستادن تصویر نامعلوم است',
  work_ready: 'تصویر ذخیره شد؛ ادامهٔ ارسال مانده است',
  work_unknown: 'نتیجهٔ ساخت پیش‌نویس نامعلوم است',
  draft_saved: 'پیش‌نویس ذخیره شد؛ بررسی نهایی مانده است',
  draft_ready: 'پیش‌نویس ذخیره و بررسی شد',
  needs_review: 'پیش‌نویس ذخیره شد؛ نیاز به اصلاح در پنل',
};

const SEND = 'ارسال پیش‌نویس';
const CONTINUE = 'ادامهٔ ارسال پیش‌نویس';

/** The actions a state offers, in the order of the card. */
export function stateActions(state: SendState): readonly (readonly [Action, string])[] {
  switch (state) {
    case 'pending':
      return [['send', SEND]];
    case 'upload_ready':
    case 'work_ready':
      return [['send', CONTINUE]];
    case 'upload_unknown':
    case 'work_unknown':
      return [
        ['reconcile', 'بررسی نتیجه'],
        ['retry', 'تلاش دوباره'],
      ];
    case 'draft_saved':
    case 'draft_ready':
    case 'needs_review':
      return [['reconcile', 'بررسی نتیجه']];
    default:
      return [];
  }
}

/** "استوری", "مطلب سایت", "کاروسل (n اسلاید)" or "پست". */
export function kindText(item: Pick<QueueItem, 'format' | 'extra_images'>): string {
  if (item.format === 'story') return 'استوری';
  if (item.format === 'article') return 'مطلب سایت';
  if (item.format === 'carousel') return `کاروسل (${formatPersianNumber((item.extra_images?.length ?? 0) + 1)} اسلاید)`;
  return 'پست';
}

interface Progress {
  done: number;
  total: number;
  failed: number;
}

/**
 * "محصول: {name}" for a post made for a catalogue product, "محصول: حذف‌شده از کاتالوگ" when the
 * catalogue no longer has it; nothing when the names are unknown or the title already names it.
 */
export function productLine(item: Pick<QueueItem, 'product_id' | 'title'>, names: ReadonlyMap<string, string> | null): string {
  if (!item.product_id || !names) return '';
  const name = names.get(item.product_id);
  if (name === undefined) return 'محصول: حذف‌شده از کاتالوگ';
  if (name && item.title.includes(name)) return '';
  return `محصول: ${name}`;
}

export function QueuePage() {
  const { selectedBrand, settings, refreshBrand } = useApp();
  const alive = useAlive();
  const [items, setItems] = useState<QueueItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const panelOpening = useAction(() => callCommand('open_panel', { serverUrl: serverAddress(settings) }), {
    failed: (e) => setError(errorText(e)),
  });
  const openPanel = panelOpening.run;
  const [busy, setBusy] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const inFlight = useRef(false);
  const loads = useRef(0);
  const key = selectedBrand ? `${selectedBrand.tenant_id}|${selectedBrand.id}|${settings?.server_url ?? ''}` : '';
  const currentKey = useRef(key);
  currentKey.current = key;

  const load = useCallback(
    async (clearError: boolean) => {
      if (!selectedBrand) return;
      const mine = ++loads.current;
      const forKey = key;
      setLoading(true);
      if (clearError) setError('');
      try {
        const answer = await callCommand('get_queue', { brandId: selectedBrand.id });
        if (!alive.current || mine !== loads.current || forKey !== currentKey.current) return;
        setItems(answer.items ?? []);
        if (answer.brand) refreshBrand(answer.brand);
      } catch (e) {
        if (!alive.current || mine !== loads.current || forKey !== currentKey.current) return;
        setError(errorText(e));
      } finally {
        if (alive.current && mine === loads.current) setLoading(false);
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [key],
  );

  useEffect(() => {
    setItems([]);
    setProgress(null);
    void load(true);
  }, [load]);

  // The catalogue's product names, read once per brand; a failure leaves them unknown.
  const namesRead = useLoad(
    () => callCommand('catalog_products').then((list) => new Map((Array.isArray(list) ? list : []).map((p) => [p.id, p.name]))),
    [key],
    { enabled: !!key },
  );
  const productNames = !key || namesRead.loading || namesRead.failed ? null : (namesRead.value ?? null);

  const pending = items.filter((i) => i.send.state === 'pending');
  usePageSummary(
    'queue',
    'صف ارسال',
    `${formatPersianNumber(items.length)} پست در صف؛ ${formatPersianNumber(pending.length)} ارسال‌نشده. ارسال به پلمورا فقط با کلیک کاربر است.`,
  );

  const run = async (id: string, work: () => Promise<void>) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setBusy(id);
    try {
      await work();
    } finally {
      inFlight.current = false;
      if (alive.current) setBusy(null);
    }
  };

  const act = (item: QueueItem, action: Action) =>
    run(item.id, async () => {
      setError('');
      try {
        await callCommand('send_post', { request: { id: item.id, action } });
      } catch (e) {
        if (alive.current) setError(errorText(e));
      }
      await load(false);
    });

  const sendAll = () =>
    run('all', async () => {
      const forKey = currentKey.current;
      const list = pending.map((i) => i.id);
      let failed = 0;
      let lastError = '';
      setError('');
      for (let done = 0; done < list.length; done++) {
        if (currentKey.current !== forKey) return;
        setProgress({ done, total: list.length, failed });
        try {
          await callCommand('send_post', { request: { id: list[done]!, action: 'send' } });
        } catch (e) {
          failed += 1;
          lastError = errorText(e);
        }
      }
      if (!alive.current || currentKey.current !== forKey) return;
      setProgress({ done: list.length, total: list.length, failed });
      if (failed > 0) setError(`${formatPersianNumber(failed)} پست فرستاده نشد: ${lastError}`);
      await load(false);
    });

  const remove = (item: QueueItem) =>
    run(item.id, async () => {
      const forKey = currentKey.current;
      try {
        await callCommand('delete_from_queue', { id: item.id });
        if (alive.current && forKey === currentKey.current) setItems((list) => list.filter((i) => i.id !== item.id));
      } catch (e) {
        if (alive.current) setError(errorText(e));
      }
      if (alive.current) setConfirming(null);
    });

  if (!selectedBrand) {
    return (
      <section className={page.page}>
        <h1 className={page.title}>صف ارسال</h1>
        <p>برند انتخاب نشده است.</p>
        <Link to="/brand-select">انتخاب برند</Link>
      </section>
    );
  }

  const running = busy !== null;
  // The next step follows the queue: it is asked again whenever a post's send state changes.
  const sendStates = items.map((i) => `${i.id}:${i.send.state}`).join(' ');
  return (
    <section className={page.page} aria-busy={loading || running}>
      <header className={page.row}>
        <Link to="/dashboard">بازگشت به خانه</Link>
        <h1 className={page.title}>صف ارسال</h1>
        <Link to="/direct-post">پست تازه</Link>
      </header>
      {<NextStepBar page="queue" refreshKey={sendStates} />}
      <p className={page.hint}>
        با «ارسال پیش‌نویس»، فقط تصویر نهایی، عنوان، کپشن، حساب‌ها، زمان پیشنهادی و (برای ساخت گروهی) اطلاعات محصول به
        پلمورا می‌رود. فایل اصلی روی رایانه می‌ماند. انتشار با تأیید جدای شما در پنل پلمورا انجام می‌شود.
      </p>
      {running && <p role="status">در حال ارتباط با پلمورا؛ نتیجه در همین صف ثبت می‌شود…</p>}
      {progress && busy === 'all' && (
        <p role="status">{`ارسال ${formatPersianNumber(Math.min(progress.done + 1, progress.total))} از ${formatPersianNumber(progress.total)}…`}</p>
      )}
      {progress && !running && progress.done === progress.total && progress.total > 0 && (
        <p role="status">{`${formatPersianNumber(progress.total - progress.failed)} پست به‌صورت پیش‌نویس به پلمورا رفت؛ تأیید و انتشار در پنل است.`}</p>
      )}
      {error && (
        <div className={page.row}>
          <p role="alert" className={page.error}>
            {error}
          </p>
          {!running && !loading && items.length === 0 && <RetryButton onRetry={() => void load(true)} />}
          {!running && (
            <Button variant="secondary" onClick={() => void load(true)}>
              تازه‌کردن صف
            </Button>
          )}
        </div>
      )}
      {pending.length > 1 && (
        <Button onClick={() => void sendAll()} disabled={running}>
          {`ارسال همهٔ ${formatPersianNumber(pending.length)} پست به‌صورت پیش‌نویس`}
        </Button>
      )}
      {loading && items.length === 0 && <p role="status">در حال خواندن صف...</p>}
      {!loading && !error && items.length === 0 && (
        <div className={page.box}>
          <p>صف ارسال خالی است.</p>
          <Link to="/direct-post">ساختن اولین پست</Link>
        </div>
      )}
      <ul className={styles.list} aria-label="پست‌های صف">
        {items.map((item) => (
          <li key={item.id} className={page.box}>
            <article className={styles.card} aria-label={item.title || 'پیش‌نویس قدیمی'}>
              <img className={styles.picture} src={assetUrl(item.image_path)} alt={`تصویر پست ${networkName(item.network)}`} />
              <div className={styles.body}>
                <h3 className={page.sectionTitle}>{item.title || 'پیش‌نویس قدیمی'}</h3>
                <p className={styles.caption}>{item.caption || 'بدون کپشن'}</p>
                <p className={page.hint}>
                  <span className={page.badge}>{sendStateLabels[item.send.state] ?? item.send.state}</span>{' '}
                  {`${networkName(item.network)} · ${kindText(item)} · `}
                  <PictureSize width={item.width} height={item.height} digits={formatPersianNumber} />
                </p>
                {item.scheduled_at !== null && item.scheduled_at !== undefined && (
                  <p className={page.hint}>زمان پیشنهادی: {formatDateTime(item.scheduled_at)}</p>
                )}
                {item.format === 'article' && <p className={page.hint}>مقصد: سایت برند (بدون حساب شبکه)</p>}
                {productLine(item, productNames) && <p className={page.hint}>{productLine(item, productNames)}</p>}
                {(item.send.state === 'upload_unknown' || item.send.state === 'work_unknown') && (
                  <p className={page.hint}>
                    ابتدا نتیجه را بررسی کنید. «تلاش دوباره» همان درخواست قبلی را پیگیری می‌کند و تنها با انتخاب شما انجام
                    می‌شود.
                  </p>
                )}
                {item.send.state === 'legacy' && <p className={page.hint}>این خروجی را از «پست تازه» دوباره آماده کنید.</p>}
                {item.send.draft_id && (
                  <p className={page.hint}>برای بازبینی یا اصلاح محتوا، بخش کار‌ها و پیش‌نویس‌ها را در پنل باز کنید.</p>
                )}
                <div className={page.row}>
                  {stateActions(item.send.state).map(([action, label]) => (
                    <Button key={action} variant={action === 'retry' ? 'secondary' : 'primary'} disabled={running} onClick={() => void act(item, action)}>
                      {label}
                    </Button>
                  ))}
                  {item.send.draft_id && (
                    <Button variant="secondary" onClick={() => void openPanel()}>
                      بازکردن پنل
                    </Button>
                  )}
                  {confirming === item.id ? (
                    <div role="group" aria-label="تأیید حذف از صف" className={page.row}>
                      <Button variant="danger" disabled={running} onClick={() => void remove(item)}>
                        بله، از صف حذف شود
                      </Button>
                      <Button variant="secondary" onClick={() => setConfirming(null)}>
                        نه، بماند
                      </Button>
                    </div>
                  ) : (
                    <Button variant="secondary" disabled={running || !item.send.can_delete} onClick={() => setConfirming(item.id)}>
                      حذف از صف
                    </Button>
                  )}
                </div>
                {!item.send.can_delete && <p className={page.hint}>تا روشن‌شدن نتیجهٔ ارسال، این مورد حذف نمی‌شود.</p>}
              </div>
            </article>
          </li>
        ))}
      </ul>
    </section>
  );
}
