import { useEffect, useRef, useState } from 'react';
import { callCommand } from '../../core/bridge';
import type { LibraryItemView, LibraryOverview } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import { formatCount } from '../format';
import { LibraryThumb } from './LibraryThumb';
import { photoStateLabels, usablePhotoStates, type PhotoState } from './library';
import styles from './photo.module.css';

export const LIBRARY_PAGE = 60;

type Filter = Record<string, string | number>;

const stars = (n: number) => '★'.repeat(Math.max(0, Math.min(3, n)));

function itemName(item: LibraryItemView): string {
  const label = photoStateLabels[item.state as PhotoState] ?? item.state;
  let name = `${item.rel_path}؛ ${label}`;
  if (item.priority > 0) name += `؛ اولویت ${formatCount(item.priority)}`;
  if (item.product) name += `؛ ${item.product}`;
  return name;
}

/** Filters and a grid of work-library photos; the given photo is shown pressed. */
export function LibraryPhotoPicker({ folder, photo, onPick }: { folder: string; photo: string; onPick: (item: LibraryItemView) => void }) {
  const alive = useAlive();
  const [filter, setFilter] = useState<Filter>({ order: 'priority' });
  const [raw, setRaw] = useState(false);
  const [items, setItems] = useState<LibraryItemView[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const generation = useRef(0);

  const overview: LibraryOverview | null =
    useLoad(() => callCommand('library_overview'), [], { failed: (e) => setError(errorText(e)) }).value ?? null;

  const load = (offset: number) => {
    const gen = ++generation.current;
    if (offset === 0) setLoading(true);
    const states = raw ? [...usablePhotoStates, 'raw'] : [...usablePhotoStates];
    callCommand('library_items', {
      filter: { ...filter, states, kind: 'photo', limit: LIBRARY_PAGE, offset },
    }).then(
      (r) => {
        if (!alive.current || gen !== generation.current) return;
        const page = Array.isArray(r?.items) ? r.items : [];
        setItems((old) => (offset === 0 ? page : [...old, ...page]));
        setTotal(typeof r?.total === 'number' ? r.total : 0);
        setLoading(false);
      },
      (e) => {
        if (!alive.current || gen !== generation.current) return;
        setError(errorText(e));
        setLoading(false);
      },
    );
  };

  useEffect(() => {
    setError('');
    load(0);
  }, [filter, raw]);

  const choose = (key: string, value: string | number) =>
    setFilter((f) => {
      const next = { ...f };
      if (value === '' || value === 0) delete next[key];
      else next[key] = value;
      return next;
    });

  const more = total - items.length;
  return (
    <div className={styles.picker}>
      <div className={styles.filters}>
        <label>
          کار
          <select value={String(filter.shoot ?? '')} onChange={(e) => choose('shoot', e.target.value)}>
            <option value="">همهٔ کار‌ها</option>
            {(overview?.shoots ?? []).map((s) => (
              <option key={s.id} value={s.id}>
                {s.title}
              </option>
            ))}
          </select>
        </label>
        <label>
          محصول
          <select value={String(filter.product ?? '')} onChange={(e) => choose('product', e.target.value)}>
            <option value="">همه</option>
            {(overview?.products ?? []).map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </select>
        </label>
        <label>
          کمپین
          <select value={String(filter.campaign ?? '')} onChange={(e) => choose('campaign', e.target.value)}>
            <option value="">همه</option>
            {(overview?.campaigns ?? []).map((c) => (
              <option key={c.id} value={c.id}>
                {c.title}
              </option>
            ))}
          </select>
        </label>
        <label>
          اولویت دست‌کم
          <select value={String(filter.min_priority ?? 0)} onChange={(e) => choose('min_priority', Number(e.target.value))}>
            {[0, 1, 2, 3].map((n) => (
              <option key={n} value={n}>
                {n === 0 ? 'هر اولویت' : stars(n)}
              </option>
            ))}
          </select>
        </label>
        <label className={styles.check}>
          <input type="checkbox" checked={raw} onChange={(e) => setRaw(e.target.checked)} />
          عکس‌های خام (انتخاب‌نشده) هم باشد
        </label>
      </div>
      {error && <p role="alert">{error}</p>}
      {loading ? (
        <p role="status">در حال خواندن کتابخانه...</p>
      ) : items.length === 0 ? (
        <p>با این فیلتر‌ها عکسی در کتابخانه نیست.</p>
      ) : (
        <div className={styles.grid}>
          {items.map((item) => {
            const label = photoStateLabels[item.state as PhotoState] ?? item.state;
            return (
              <button
                type="button"
                key={`${item.folder}\u0000${item.rel_path}`}
                className={styles.tile}
                aria-pressed={item.folder === folder && item.rel_path === photo}
                aria-label={itemName(item)}
                onClick={() => onPick(item)}
              >
                <LibraryThumb folder={item.folder} relPath={item.rel_path} />
                <span className={styles.tileName}>{item.product || item.rel_path}</span>
                <span className={styles.tileState}>
                  {label}
                  {item.priority > 0 && ` · ${stars(item.priority)}`}
                </span>
              </button>
            );
          })}
        </div>
      )}
      {!loading && more > 0 && (
        <button type="button" className={styles.more} onClick={() => load(items.length)}>
          نمایش بیشتر ({formatCount(more)} عکس دیگر)
        </button>
      )}
    </div>
  );
}
