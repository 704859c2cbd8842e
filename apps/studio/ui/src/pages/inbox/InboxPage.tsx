// The messages and comments that reached the brand's networks, read-only: filtered here, answered
// in the cloud panel.
import { useEffect, useMemo, useState } from 'react';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import type { InboxMessage as InboxItem } from '../../core/commands.gen';
import { serverAddress } from '../../core/config';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { LimitedInput } from '../../widgets/LimitedText';
import { formatCount, formatDateTime } from '../../widgets/format';
import { useAccess } from '../../widgets/hooks';
import { inboxKindLabels, inboxStatusLabels, label, networkLabels, sentimentLabels } from './networks';

export const PREVIEW_CHARS = 160;
const SEARCH_MAX = 80;

export type { InboxMessage as InboxItem } from '../../core/commands.gen';

export interface InboxFilter {
  status: string;
  network: string;
  important: boolean;
  search: string;
}

export function filterInbox(items: readonly InboxItem[], f: InboxFilter): InboxItem[] {
  const q = f.search.trim().toLowerCase();
  return items.filter(
    (i) =>
      (f.status === '' || i.status === f.status) &&
      (f.network === '' || i.platform === f.network) &&
      (!f.important || i.important) &&
      (q === '' || `${i.text} ${i.author}`.toLowerCase().includes(q)),
  );
}

/** The distinct non-empty values, in order of first appearance. */
const distinct = (values: string[]) => [...new Set(values.filter((v) => v !== ''))];

export function preview(text: string): string {
  const chars = Array.from(text);
  return chars.length <= PREVIEW_CHARS ? text : `${chars.slice(0, PREVIEW_CHARS).join('')}…`;
}

export function InboxPage() {
  const { selectedBrand, settings } = useApp();
  const { view, can } = useAccess();
  const [error, setError] = useState('');
  const [filter, setFilter] = useState<InboxFilter>({ status: '', network: '', important: false, search: '' });
  const [expanded, setExpanded] = useState<string | null>(null);
  const allowed = can('inbox.read');

  // Nothing is read until the person's access is known, nor when it does not show the inbox.
  const listRead = useLoad(() => callCommand('inbox_list').then((list) => (Array.isArray(list) ? list : [])), [view, allowed, selectedBrand?.id], {
    enabled: view !== null && allowed,
    failed: (e) => setError(errorText(e)),
  });
  useEffect(() => {
    if (view !== null) setError('');
  }, [view, allowed, selectedBrand?.id]);
  const items: InboxItem[] | null =
    view !== null && !allowed ? [] : listRead.loading ? null : listRead.failed ? [] : (listRead.value ?? null);
  const load = () => {
    if (view === null) return;
    setError('');
    listRead.reload();
  };

  const shown = useMemo(() => filterInbox(items ?? [], filter), [items, filter]);
  const opening = useAction(
    () => {
      setError('');
      return callCommand('open_panel_page', { serverUrl: serverAddress(settings), feature: 'inbox' });
    },
    { failed: (e) => setError(errorText(e)) },
  );
  const openPanel = () => void opening.run();
  const set = (change: Partial<InboxFilter>) => setFilter((f) => ({ ...f, ...change }));

  return (
    <div className={page.page}>
      <h1 className={page.title}>صندوق پیام‌ها</h1>
      {view !== null && !allowed ? (
        <p className={page.hint}>نقش شما در این برند پیام‌ها را نشان نمی‌دهد.</p>
      ) : (
        <>
          <p className={page.hint}>
            نظر‌ها و پیام‌هایی که از شبکه‌های برند «{selectedBrand?.name ?? ''}» رسیده است. متن‌ها از طرف مردم است و فقط خوانده
            می‌شود؛ پاسخ دادن و ساختن پروندهٔ پشتیبانی در پنل انجام می‌شود تا متن پاسخ را خودتان ببینید و تأیید کنید.
          </p>
          {error && (
            <p className={page.error} role="alert">
              {error}
            </p>
          )}
          <form aria-label="پالایش پیام‌ها" className={page.controls} onSubmit={(e) => e.preventDefault()}>
            <label className={page.field}>
              جست‌وجو در متن و نام
              <LimitedInput value={filter.search} limit={SEARCH_MAX} onText={(search) => set({ search })} />
            </label>
            <label className={page.field}>
              وضعیت
              <select value={filter.status} onChange={(e) => set({ status: e.target.value })}>
                <option value="">همه</option>
                {distinct((items ?? []).map((i) => i.status)).map((s) => (
                  <option key={s} value={s}>
                    {label(inboxStatusLabels, s)}
                  </option>
                ))}
              </select>
            </label>
            <label className={page.field}>
              شبکه
              <select value={filter.network} onChange={(e) => set({ network: e.target.value })}>
                <option value="">همه</option>
                {distinct((items ?? []).map((i) => i.platform)).map((n) => (
                  <option key={n} value={n}>
                    {label(networkLabels, n)}
                  </option>
                ))}
              </select>
            </label>
            <label>
              <input type="checkbox" checked={filter.important} onChange={(e) => set({ important: e.target.checked })} /> فقط
              پیام‌های مهم
            </label>
            <Button variant="secondary" onClick={load}>
              تازه‌سازی
            </Button>
            <Button variant="secondary" onClick={openPanel}>
              پاسخ دادن در پنل
            </Button>
          </form>
          {items === null && <p role="status">در حال خواندن…</p>}
          {items !== null && (
            <p role="status">
              {formatCount(shown.length)} پیام
            </p>
          )}
          {items !== null && shown.length === 0 && <p className={page.hint}>پیامی با این پالایش نیست.</p>}
          {shown.length > 0 && (
            <ul aria-label="پیام‌ها">
              {shown.map((i) => {
                const who = i.author || 'ناشناس';
                const open = expanded === i.id;
                return (
                  <li key={i.id} className={page.box}>
                    <strong>{who}</strong> <span className={page.badge}>{label(networkLabels, i.platform)}</span>
                    <span className={page.badge}>{label(inboxKindLabels, i.kind)}</span>
                    {i.important && <span className={page.badgeWarn}>مهم</span>}
                    <span className={page.badge}>{label(inboxStatusLabels, i.status)}</span>
                    <p dir="auto" style={{ whiteSpace: 'pre-wrap' }}>
                      {open ? i.text : preview(i.text)}
                    </p>
                    <p className={page.hint}>{i.received ? formatDateTime(i.received) : '—'}</p>
                    <Button variant="secondary" onClick={() => setExpanded(open ? null : i.id)}>
                      {open ? `بستن جزئیات ${who}` : `جزئیات ${who}`}
                    </Button>
                    {open && (
                      <dl>
                        <dt>حساب</dt>
                        <dd>{i.account_label || '—'}</dd>
                        <dt>احساس</dt>
                        <dd>{i.sentiment ? label(sentimentLabels, i.sentiment) : '—'}</dd>
                        <dt>منظور فرستنده</dt>
                        <dd>{i.intent || '—'}</dd>
                        <dt>رسیده در</dt>
                        <dd>{i.received ? formatDateTime(i.received) : '—'}</dd>
                      </dl>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </>
      )}
    </div>
  );
}
