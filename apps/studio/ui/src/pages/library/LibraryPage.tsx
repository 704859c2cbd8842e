// The work library of the selected brand: photo shoots added from allowed folders, sorted by state
// and priority, kept or put aside, tagged. The person's files are never changed; the native side
// keeps the records.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { RetryButton } from '../../widgets/RetryButton';
import { FolderPicker } from '../../widgets/FolderPicker';
import { Ltr } from '../../widgets/isolate';
import { WhyHint } from '../../widgets/WhyHint';
import { formatCount, persianDate } from '../../widgets/format';
import { photoStateLabels, photoStates, shootKinds, type LibraryItem } from '../../widgets/photo/library';
import { BigView } from './BigView';
import { LibraryGrid, itemKey, stars } from './LibraryGrid';
import { LibraryMakingPanel } from './LibraryMakingPanel';
import styles from './LibraryPage.module.css';

export { tileName } from './LibraryGrid';

export const PAGE_SIZE = 120;

export type Shoot = LibraryShootView;
import type {
  LibraryAddResult,
  LibraryItemsPage,
  LibraryOverview,
  LibraryShootView,
  LibraryStateCounts,
} from '../../core/commands.gen';

export type Overview = LibraryOverview;
export interface Filter {
  shoot?: string;
  states?: string[];
  product?: string;
  campaign?: string;
  min_priority?: number;
  tag?: string;
  text?: string;
  kind?: string;
  order: string;
}

/** The choice lists' "without" value: never sent, it stands for the empty text. */
export const NONE = '\u0000none';

/** The filter with `key` set from a choice: "" (all) removes the key, NONE gives the empty text. */
export function withChoice(filter: Filter, key: 'product' | 'campaign' | 'tag' | 'kind' | 'text', value: string): Filter {
  const next = { ...filter };
  if (value === '') delete next[key];
  else next[key] = value === NONE ? '' : value;
  return next;
}
export type AddResult = LibraryAddResult;
interface Patch {
  state?: string;
  priority?: number;
  product?: string;
  campaign?: string;
  shoot?: string;
}

/** What the page says after a folder was added. */
export function addMessage(r: AddResult): string {
  let text = `${formatCount(r.reconciled.added)} عکس تازه آمد`;
  if (r.reconciled.changed) text += `، ${formatCount(r.reconciled.changed)} تغییر کرد`;
  if (r.reconciled.back) text += `، ${formatCount(r.reconciled.back)} برگشت`;
  if (r.reconciled.missing) text += `، ${formatCount(r.reconciled.missing)} دیگر در پوشه نیست`;
  if (r.left_out) text += `؛ ${formatCount(r.left_out)} تصویر شبیه اسکرین‌شات یا بخشی از طرح بود و کنار ماند`;
  text += '.';
  if (r.truncated) text += ' بیش از حد مجاز عکس بود؛ بخشی از پوشه را جدا اضافه کنید.';
  if (r.unsupported_video)
    text += ` ${formatCount(r.unsupported_video)} ویدیو هم در پوشه بود؛ کتابخانه فقط عکس و سند نگه می‌دارد و ویدیو‌ها دست‌نخورده می‌مانند.`;
  return text;
}

/** The patch a key pressed on a tile stands for (letters in any case), or none. */
export function keyPatch(key: string): Patch | null {
  const k = key.toLowerCase();
  if (k === 'k') return { state: 'selected' };
  if (k === 'x') return { state: 'rejected' };
  if (k === 'u') return { state: 'raw' };
  if (['0', '1', '2', '3'].includes(k)) return { priority: Number(k) };
  return null;
}

/** A shoot's day in the Solar Hijri calendar; a text that is no day stays as typed, left to right. */
function ShootDay({ day }: { day: string }) {
  const shown = persianDate(day, '');
  return shown ? <>{shown}</> : <Ltr>{day}</Ltr>;
}

const choiceOf = (value: string | undefined) => (value === undefined ? '' : value === '' ? NONE : value);
const keyOf = itemKey;

/** A choice that acts on the selection as soon as a value is picked, and shows "انتخاب کنید" again. */
function BulkChoice(props: { label: string; disabled: boolean; options: { value: string; label: string }[]; onPick: (value: string) => void }) {
  return (
    <label className={page.field}>
      {props.label}
      <select value="" disabled={props.disabled} onChange={(e) => props.onPick(e.target.value)}>
        <option value="">انتخاب کنید</option>
        {props.options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export function LibraryPage() {
  const { settings, loadSettings } = useApp();
  const alive = useAlive();
  const folders = settings?.allowed_folders ?? [];
  const [overview, setOverview] = useState<Overview | null>(null);
  const [filter, setFilter] = useState<Filter>({ order: 'priority' });
  const [items, setItems] = useState<LibraryItem[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(true);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [productText, setProductText] = useState('');
  const [error, setError] = useState('');
  const [message, setMessage] = useState('');
  const [tag, setTag] = useState('');
  const [folder, setFolder] = useState('');
  const [sub, setSub] = useState('');
  const [title, setTitle] = useState('');
  const [kind, setKind] = useState('');
  const [addingFolder, setAdding] = useState(false);
  const [big, setBig] = useState<LibraryItem | null>(null);
  const [making, setMaking] = useState(false);
  const makingRef = useRef<HTMLDetailsElement>(null);
  const [editing, setEditing] = useState<{ id: string; title: string; kind: string; day: string; note: string } | null>(null);

  // The overview and the first page are asked for while the page first renders, so the native side
  // answers while React commits the page; the effects that load them on mounting take these calls
  // instead of asking again.
  const opening = useRef<{ overview?: Promise<Overview>; items?: Promise<LibraryItemsPage> } | null>(null);
  if (opening.current === null) {
    opening.current = {
      overview: callCommand('library_overview'),
      items: callCommand('library_items', { filter: { ...filter, limit: PAGE_SIZE, offset: 0 } }),
    };
    // A call that no effect takes (a render React set aside) fails quietly.
    opening.current.overview?.catch(() => undefined);
    opening.current.items?.catch(() => undefined);
  }
  const loadOverview = useCallback(() => {
    const asked = opening.current?.overview;
    if (opening.current) opening.current.overview = undefined;
    (asked ?? callCommand('library_overview')).then(
      (o) => alive.current && setOverview(o),
      (e) => alive.current && setError(errorText(e)),
    );
  }, [alive]);
  const loadItems = useCallback(
    (offset: number) => {
      setLoading(true);
      // The first page asked for while rendering is the unchanged filter's.
      const asked = offset === 0 ? opening.current?.items : undefined;
      if (opening.current) opening.current.items = undefined;
      (asked ?? callCommand('library_items', { filter: { ...filter, limit: PAGE_SIZE, offset } })).then(
        (page) => {
          if (!alive.current) return;
          setItems((old) => (offset === 0 ? page.items : [...old, ...page.items]));
          setTotal(page.total);
          setLoading(false);
        },
        (e) => {
          if (!alive.current) return;
          setError(errorText(e));
          setLoading(false);
        },
      );
    },
    [alive, filter],
  );
  const reload = useCallback(() => {
    loadOverview();
    loadItems(0);
  }, [loadOverview, loadItems]);

  useEffect(loadOverview, [loadOverview]);
  useEffect(() => {
    setSelected(new Set());
    loadItems(0);
  }, [loadItems]);

  const counts: Partial<LibraryStateCounts> = overview?.counts ?? {};
  usePageSummary(
    'library',
    'کتابخانهٔ کار',
    overview
      ? `${formatCount(counts.total ?? 0)} عکس در ${formatCount(overview.shoots.length)} کار؛ ${formatCount(counts.selected ?? 0)} نگه‌داشته، ${formatCount(counts.rejected ?? 0)} کنار گذاشته.`
      : 'کتابخانهٔ عکس‌های برند.',
  );

  // One change at a time; a change hands back what to show of its answer, applied only while the
  // page is open. Adding a folder marks itself while it runs.
  const step = useAction(
    (work: () => Promise<(() => void) | void>) => {
      setError('');
      setMessage('');
      setAdding(false);
      return work();
    },
    { done: (show) => show?.(), failed: (e) => setError(errorText(e)) },
  );
  const busy = step.busy;
  const adding = busy && addingFolder;
  const run = step.run;
  const listedSelection = useMemo(() => items.filter((i) => selected.has(keyOf(i))), [items, selected]);
  const keysOf = (list: LibraryItem[]) => list.map((i) => ({ folder: i.folder, rel_path: i.rel_path }));
  const triage = (list: LibraryItem[], patch: Patch, said?: string) =>
    run(async () => {
      const n = await callCommand('library_triage', { keys: keysOf(list), patch });
      return () => {
        if (said) setMessage(`${said} (${formatCount(n)} عکس)`);
        reload();
      };
    });
  // The bulk choices act at once on a picked value and return to "انتخاب کنید".
  const choose = (value: string, patch: (v: string) => Patch, said: string) => {
    if (value === '') return;
    void triage(listedSelection, patch(value === NONE ? '' : value), said);
  };
  const setProduct = () => {
    const text = productText.trim();
    void triage(listedSelection, { product: text }, text ? 'محصول ثبت شد' : 'محصول برداشته شد');
  };
  const addTag = () =>
    run(async () => {
      await callCommand('library_tag', { keys: keysOf(listedSelection), tag, on: true });
      return () => {
        setTag('');
        reload();
      };
    });
  const chosenFolder = folder || folders[0] || '';
  const chosenShoot = overview?.shoots.find((s) => s.id === filter.shoot);
  const add = (shootId: string | null) =>
    run(async () => {
      setAdding(true);
      const r = await callCommand('library_add', {
        request: { folder: chosenFolder, sub: sub.trim(), shoot_id: shootId, title: title.trim() || null, kind: kind || null },
      });
      return () => {
        setMessage(addMessage(r));
        setTitle('');
        setSub('');
        setFilter((f) => ({ ...f, shoot: r.shoot_id }));
        loadOverview();
      };
    });
  const toggleState = (state: string) =>
    setFilter((f) => {
      const states = f.states ?? [];
      const next = states.includes(state) ? states.filter((s) => s !== state) : [...states, state];
      return { ...f, states: next.length ? next : undefined };
    });
  const onTileKey = (item: LibraryItem, e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      setBig(item);
      return;
    }
    const patch = keyPatch(e.key);
    if (!patch) return;
    e.preventDefault();
    void triage(listedSelection.length ? listedSelection : [item], patch);
  };
  // The grid's tiles hold handlers that never change, so a render of the page leaves them alone;
  // each call reaches this render's selection through the ref.
  const tileKeyRef = useRef(onTileKey);
  tileKeyRef.current = onTileKey;
  const onKey = useCallback((item: LibraryItem, e: KeyboardEvent<HTMLButtonElement>) => tileKeyRef.current(item, e), []);
  const toggle = useCallback(
    (item: LibraryItem) =>
      setSelected((old) => {
        const next = new Set(old);
        const k = keyOf(item);
        if (next.has(k)) next.delete(k);
        else next.add(k);
        return next;
      }),
    [],
  );
  const none = listedSelection.length === 0;
  const moreOpen =
    filter.order !== 'priority' ||
    (['product', 'campaign', 'min_priority', 'tag', 'text', 'kind'] as const).some((k) => filter[k] !== undefined);

  return (
    <section className={page.page}>
      <h1 className={page.title}>کتابخانهٔ کار</h1>
      <p className={page.hint}>
        عکس‌های هر نوبت عکاسی را بر پایهٔ محصول، کمپین و اولویت دسته‌بندی کنید و به‌دردنخور‌ها را کنار بگذارید. فایل‌های شما هیچ‌وقت عوض یا پاک نمی‌شوند.
      </p>
      {error && (
        <div role="alert" className={page.error}>
          {error} <RetryButton onRetry={reload} />
        </div>
      )}
      {message && <p role="status">{message}</p>}

      <details className={page.box} open={overview !== null && overview.shoots.length === 0 ? true : undefined}>
        <summary>افزودن عکس‌های تازه</summary>
        <div className={page.controls}>
          <FolderPicker folders={folders} readFolders={loadSettings} value={chosenFolder} onChange={setFolder} label="پوشهٔ عکس‌ها" labelClassName={page.field} />
          <label className={page.field}>
            فقط این زیرپوشه (اختیاری)
            <input dir="ltr" value={sub} onChange={(e) => setSub(e.target.value)} />
          </label>
          <label className={page.field}>
            نام این کار (اختیاری)
            <input value={title} maxLength={80} onChange={(e) => setTitle(e.target.value)} />
          </label>
          <label className={page.field}>
            این پوشه چیست
            <select value={kind} onChange={(e) => setKind(e.target.value)}>
              <option value="">روز عکاسی</option>
              <option value="catalog">کاتالوگ محصول (سند‌های PDF و اکسل هم می‌آیند)</option>
              <option value="event">رویداد</option>
            </select>
          </label>
          <div className={page.row}>
            <Button onClick={() => add(null)} disabled={!chosenFolder || busy} loading={adding} aria-describedby="library-add-why">
              افزودن به کتابخانه
            </Button>
            {chosenShoot && chosenShoot.folder && (
              <Button variant="secondary" onClick={() => add(chosenShoot.id)} disabled={!chosenFolder || busy}>
                افزودن به «{chosenShoot.title}»
              </Button>
            )}
            <WhyHint id="library-add-why" when={!chosenFolder}>
              اول یک پوشهٔ عکس انتخاب کنید.
            </WhyHint>
          </div>
          {adding && <p className={page.hint}>در حال خواندن پوشه…</p>}
        </div>
      </details>

      {overview && overview.shoots.length === 0 && (
        <p className={page.hint}>کتابخانه هنوز خالی است. یک پوشه از عکس‌های امروز یا کاتالوگ محصول را اضافه کنید.</p>
      )}
      <div className={styles.chips} role="group" aria-label="کار‌ها">
        <button type="button" className={styles.chip} aria-pressed={filter.shoot === undefined} onClick={() => setFilter((f) => ({ ...f, shoot: undefined }))}>
          همهٔ کار‌ها ({formatCount(counts.total ?? 0)})
        </button>
        {(overview?.shoots ?? []).map((s) => (
          <button key={s.id} type="button" className={styles.chip} aria-pressed={filter.shoot === s.id} onClick={() => setFilter((f) => ({ ...f, shoot: s.id }))}>
            <bdi>{s.title}</bdi> ({formatCount(s.total)})
            {s.day && (
              <>
                {' · '}
                <ShootDay day={s.day} />
              </>
            )}
          </button>
        ))}
        <button type="button" className={styles.chip} aria-pressed={filter.shoot === ''} onClick={() => setFilter((f) => ({ ...f, shoot: '' }))}>
          بدون کار
        </button>
      </div>
      {chosenShoot && (
        <div className={page.row}>
          <span>
            {shootKinds.find((k) => k.value === chosenShoot.kind)?.label ?? chosenShoot.kind}
            {chosenShoot.day && (
              <>
                {' · '}
                <ShootDay day={chosenShoot.day} />
              </>
            )}
            {chosenShoot.note ? ` · ${chosenShoot.note}` : ''}
          </span>
          {chosenShoot.missing > 0 && <span>{formatCount(chosenShoot.missing)} عکس دیگر در پوشه نیست.</span>}
          <Button
            variant="secondary"
            disabled={!chosenShoot.folder || busy}
            aria-describedby="library-rescan-why"
            onClick={() =>
              run(async () => {
                const r = await callCommand('library_add', {
                  request: { folder: chosenShoot.folder, sub: chosenShoot.sub ?? '', shoot_id: chosenShoot.id, title: null, kind: null },
                });
                return () => {
                  setMessage(addMessage(r));
                  reload();
                };
              })
            }
          >
            خواندن دوبارهٔ پوشه
          </Button>
          <WhyHint id="library-rescan-why" when={!chosenShoot.folder}>
            این کار از پوشه ساخته نشده است.
          </WhyHint>
          <Button
            variant="secondary"
            onClick={() => setEditing({ id: chosenShoot.id, title: chosenShoot.title, kind: chosenShoot.kind, day: chosenShoot.day, note: chosenShoot.note })}
          >
            ویرایش کار
          </Button>
        </div>
      )}
      {editing && (
        <div className={`${page.box} ${page.controls}`}>
          <label className={page.field}>
            عنوان کار
            <input value={editing.title} maxLength={80} onChange={(e) => setEditing({ ...editing, title: e.target.value })} />
          </label>
          <label className={page.field}>
            نوع
            <select value={editing.kind} onChange={(e) => setEditing({ ...editing, kind: e.target.value })}>
              {shootKinds.map((k) => (
                <option key={k.value} value={k.value}>
                  {k.label}
                </option>
              ))}
            </select>
          </label>
          <label className={page.field}>
            تاریخ (سال-ماه-روز)
            <input dir="ltr" value={editing.day} onChange={(e) => setEditing({ ...editing, day: e.target.value })} />
          </label>
          <label className={page.field}>
            یادداشت
            <input value={editing.note} maxLength={500} onChange={(e) => setEditing({ ...editing, note: e.target.value })} />
          </label>
          <div className={page.row}>
            <Button
              disabled={busy}
              onClick={() =>
                run(async () => {
                  await callCommand('library_shoot_save', { shoot: editing });
                  return () => {
                    setEditing(null);
                    loadOverview();
                  };
                })
              }
            >
              ذخیرهٔ کار
            </Button>
            <Button variant="secondary" onClick={() => setEditing(null)}>
              انصراف
            </Button>
            <Button
              variant="danger"
              disabled={busy}
              onClick={() =>
                run(async () => {
                  await callCommand('library_shoot_delete', { id: editing.id });
                  return () => {
                    setEditing(null);
                    setFilter((f) => {
                      const next = { ...f };
                      delete next.shoot;
                      return next;
                    });
                    loadOverview();
                  };
                })
              }
            >
              حذف کار (عکس‌ها می‌مانند)
            </Button>
          </div>
        </div>
      )}
      <div className={styles.chips} role="group" aria-label="وضعیت">
        {photoStates.map((s) => (
          <button key={s} type="button" className={styles.chip} aria-pressed={(filter.states ?? []).includes(s)} onClick={() => toggleState(s)}>
            {photoStateLabels[s]} ({formatCount(counts[s] ?? 0)})
          </button>
        ))}
      </div>

      <details className={page.box} open={moreOpen || undefined}>
        <summary>فیلتر بیشتر (محصول، کمپین، اولویت، برچسب، جست‌وجو و ترتیب)</summary>
        <div className={`${page.row} ${page.controls}`}>
          <label className={page.field}>
            محصول
            <select value={choiceOf(filter.product)} onChange={(e) => setFilter((f) => withChoice(f, 'product', e.target.value))}>
              <option value="">همه</option>
              <option value={NONE}>بدون محصول</option>
              {(overview?.products ?? []).map((p) => (
                <option key={p} value={p}>
                  {p}
                </option>
              ))}
            </select>
          </label>
          <label className={page.field}>
            کمپین
            <select value={choiceOf(filter.campaign)} onChange={(e) => setFilter((f) => withChoice(f, 'campaign', e.target.value))}>
              <option value="">همه</option>
              {(overview?.campaigns ?? []).map((c) => (
                <option key={c.id} value={c.id}>
                  {c.title}
                </option>
              ))}
            </select>
          </label>
          <label className={page.field}>
            اولویت دست‌کم
            <select
              value={String(filter.min_priority ?? 0)}
              onChange={(e) =>
                setFilter((f) => {
                  const next = { ...f };
                  const n = Number(e.target.value);
                  if (n > 0) next.min_priority = n;
                  else delete next.min_priority;
                  return next;
                })
              }
            >
              <option value="0">هر اولویت</option>
              {[1, 2, 3].map((n) => (
                <option key={n} value={String(n)}>
                  {stars(n)}
                </option>
              ))}
            </select>
          </label>
          <label className={page.field}>
            برچسب
            <select value={filter.tag ?? ''} onChange={(e) => setFilter((f) => withChoice(f, 'tag', e.target.value))}>
              <option value="">همه</option>
              {(overview?.tags ?? []).map((t) => (
                <option key={t.tag} value={t.tag}>
                  {t.tag} ({formatCount(t.count)})
                </option>
              ))}
            </select>
          </label>
          <label className={page.field}>
            جست‌وجو در نام فایل
            <input dir="ltr" value={filter.text ?? ''} onChange={(e) => setFilter((f) => withChoice(f, 'text', e.target.value))} />
          </label>
          <label className={page.field}>
            عکس یا سند
            <select value={filter.kind ?? ''} onChange={(e) => setFilter((f) => withChoice(f, 'kind', e.target.value))}>
              <option value="">عکس و سند</option>
              <option value="photo">فقط عکس</option>
              <option value="document">فقط سند</option>
            </select>
          </label>
          <label className={page.field}>
            ترتیب
            <select value={filter.order} onChange={(e) => setFilter((f) => ({ ...f, order: e.target.value }))}>
              <option value="priority">اولویت</option>
              <option value="taken">زمان عکاسی</option>
              <option value="name">نام فایل</option>
              <option value="added">تازه‌ترین افزوده‌شده</option>
            </select>
          </label>
        </div>
      </details>

      {loading && items.length === 0 ? (
        <p className={`${page.hint} ${styles.loading}`}>در حال خواندن کتابخانه...</p>
      ) : items.length === 0 ? (
        <p className={page.hint}>عکسی با این فیلتر‌ها نیست.</p>
      ) : (
        <LibraryGrid items={items} selected={selected} onToggle={toggle} onKey={onKey} onBig={setBig} />
      )}
      {items.length < total && (
        <Button variant="secondary" onClick={() => loadItems(items.length)} disabled={loading}>
          نمایش بیشتر ({formatCount(total - items.length)} عکس دیگر)
        </Button>
      )}

      <div className={page.box}>
        <p>
          {formatCount(listedSelection.length)} عکس انتخاب شده از {formatCount(total)}
        </p>
        <div className={page.row}>
          <Button variant="secondary" disabled={items.length === 0} onClick={() => setSelected(new Set(items.map(keyOf)))}>
            انتخاب همهٔ نمایش‌داده‌شده
          </Button>
          <Button variant="secondary" disabled={none} onClick={() => setSelected(new Set())}>
            پاک کردن انتخاب
          </Button>
          <Button disabled={none || busy} onClick={() => triage(listedSelection, { state: 'selected' }, 'نگه داشته شد')} aria-describedby="library-pick-why">
            نگه دار
          </Button>
          <Button variant="secondary" disabled={none || busy} onClick={() => triage(listedSelection, { state: 'rejected' }, 'کنار گذاشته شد')}>
            کنار بگذار
          </Button>
          <Button variant="secondary" disabled={none || busy} onClick={() => triage(listedSelection, { state: 'raw' }, 'به حالت خام برگشت')}>
            برگردان به خام
          </Button>
          <Button
            variant="secondary"
            onClick={() => {
              setMaking(true);
              setTimeout(() => makingRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'start' }), 0);
            }}
          >
            ساخت از انتخاب‌شده‌ها...
          </Button>
          <WhyHint id="library-pick-why" when={none}>
            اول چند عکس را انتخاب کنید.
          </WhyHint>
        </div>
        <div className={`${page.row} ${page.controls}`}>
          <BulkChoice
            label="اولویت عکس‌های انتخاب‌شده"
            disabled={none || busy}
            options={[{ value: '0', label: 'بدون اولویت' }, ...[1, 2, 3].map((n) => ({ value: String(n), label: stars(n) }))]}
            onPick={(v) => choose(v, (p) => ({ priority: Number(p) }), 'اولویت ثبت شد')}
          />
          <BulkChoice
            label="کمپین عکس‌های انتخاب‌شده"
            disabled={none || busy}
            options={[{ value: NONE, label: 'بدون کمپین' }, ...(overview?.campaigns ?? []).map((c) => ({ value: c.id, label: c.title }))]}
            onPick={(v) => choose(v, (p) => ({ campaign: p }), 'کمپین ثبت شد')}
          />
          <BulkChoice
            label="انتقال به کار"
            disabled={none || busy}
            options={[...(overview?.shoots ?? []).map((s) => ({ value: s.id, label: s.title })), { value: NONE, label: 'بدون کار' }]}
            onPick={(v) => choose(v, (p) => ({ shoot: p }), 'منتقل شد')}
          />
        </div>
        <div className={`${page.row} ${page.controls}`}>
          <label className={page.field}>
            محصول عکس‌های انتخاب‌شده
            <input value={productText} maxLength={80} list="library-bulk-products" onChange={(e) => setProductText(e.target.value)} />
            <datalist id="library-bulk-products">
              {(overview?.products ?? []).map((p) => (
                <option key={p} value={p} />
              ))}
            </datalist>
          </label>
          <Button variant="secondary" disabled={none || busy} onClick={setProduct}>
            ثبت محصول
          </Button>
        </div>
        <div className={`${page.row} ${page.controls}`}>
          <label className={page.field}>
            برچسب برای عکس‌های انتخاب‌شده
            <input value={tag} maxLength={30} onChange={(e) => setTag(e.target.value)} />
          </label>
          <Button variant="secondary" disabled={none || !tag.trim() || busy} onClick={addTag}>
            افزودن برچسب
          </Button>
        </div>
        <p className={page.hint}>میانبر روی عکس: K نگه‌داشتن، X کنار گذاشتن، U خام، ۰ تا ۳ اولویت، Enter دیدن بزرگ.</p>
      </div>
      <LibraryMakingPanel chosen={listedSelection} open={making} onOpenChange={setMaking} boxRef={makingRef} onChanged={reload} onError={setError} />
      {big && (
        <BigView
          item={big}
          onKeep={() => {
            void triage([big], { state: 'selected' }, 'نگه داشته شد');
            setBig(null);
          }}
          onReject={() => {
            void triage([big], { state: 'rejected' }, 'کنار گذاشته شد');
            setBig(null);
          }}
          onClose={() => setBig(null)}
          onSaved={() => setMessage('تصویر روی رایانه ذخیره شد.')}
          onError={setError}
        />
      )}
    </section>
  );
}
