// Making one picture and one caption per row of a pasted product table: a batch holds the rows, its
// recipe says which template project to fill and how each row's texts and photo go in, the run
// happens on this PC through the photo engine, and finished items go to the local post queue.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { usePageAssistant } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { assetUrl, callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { BeforeStartCheck } from '../../widgets/BeforeStartCheck';
import { Button } from '../../widgets/Button';
import { FolderPicker } from '../../widgets/FolderPicker';
import { formatCount } from '../../widgets/format';
import { hasCaption, type PostFormat } from '../../widgets/post/formats';
import { RetryButton } from '../../widgets/RetryButton';
import { UsageEstimate } from '../../widgets/UsageEstimate';
import type { ProjectView } from '../template-project/project';
import type { ProjectSummary } from '../templates/templates';
import {
  batchListLine,
  batchStateLabel,
  defaultBatchRecipe,
  itemStatusText,
  pageSummary,
  parseBatchProgress,
  parseProductTable,
  pathTail,
  proposedImageColumn,
  queueNotice,
  recipeDirty,
  recipeSavable,
  recipeUnknownPlaceholders,
  runDoneLine,
  runProgressLine,
  sampleHint,
  usedColumns,
  withSlotText,
  type BatchItem,
  type BatchRecipe,
  type BatchSummary,
  type RunEntry,
} from './batch';
import styles from './CatalogPage.module.css';

type Busy = '' | 'import' | 'save' | 'run' | 'queue';

const TABLE_EXAMPLE = 'نام\tقیمت\tعکس\nکفش چرم\t۵۰۰ هزار\tکفش.jpg';

/** Buttons that append a placeholder to a field: "نام کالا" gives "{name}", each column "{column}". */
export function ColumnChips({ columns, label, onPick }: { columns: readonly string[]; label: string; onPick: (placeholder: string) => void }) {
  return (
    <div role="group" aria-label={`ستون‌ها برای ${label}`} className={page.row}>
      <Button variant="secondary" onClick={() => onPick('{name}')}>
        نام کالا
      </Button>
      {columns.map((c) => (
        <Button key={c} variant="secondary" onClick={() => onPick(`{${c}}`)}>
          {c}
        </Button>
      ))}
    </div>
  );
}

export function BatchFromTable({ embedded = false }: { embedded?: boolean }) {
  const { selectedBrand, settings, loadSettings } = useApp();
  const navigate = useNavigate();
  const alive = useAlive();
  const brandId = selectedBrand?.id ?? '';
  const folders = settings?.allowed_folders ?? [];

  const [batches, setBatches] = useState<BatchSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [items, setItems] = useState<BatchItem[]>([]);
  const [draft, setDraft] = useState<BatchRecipe | null>(null);
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [project, setProject] = useState<ProjectView | null>(null);
  const [projectLoading, setProjectLoading] = useState(false);
  const [formats, setFormats] = useState<PostFormat[]>([]);
  const [progress, setProgress] = useState<Record<string, RunEntry>>({});
  const [busy, setBusy] = useState<Busy>('');
  const [allowed, setAllowed] = useState<boolean | null>(null);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [form, setForm] = useState({ open: false, name: '', text: '', imageColumn: null as string | null });
  const [accounts, setAccounts] = useState<string[]>([]);
  const [queueFailures, setQueueFailures] = useState<{ name: string; message: string }[]>([]);
  const generation = useRef(0);
  const selectedRef = useRef<string | null>(null);
  selectedRef.current = selectedId;

  const selected = batches.find((b) => b.id === selectedId) ?? null;
  const stored = selected?.recipe ?? null;

  const reloadBatches = useCallback(async () => {
    const list = await callCommand('list_batches');
    if (alive.current) setBatches(Array.isArray(list) ? list : []);
    return Array.isArray(list) ? list : [];
  }, [alive]);

  const loadItems = useCallback(
    (batchId: string) => {
      callCommand('get_batch_items', { batchId }).then(
        (list) => alive.current && selectedRef.current === batchId && setItems(Array.isArray(list) ? list : []),
        (e) => alive.current && setError(errorText(e)),
      );
    },
    [alive],
  );

  const select = useCallback(
    (b: BatchSummary | null) => {
      setSelectedId(b?.id ?? null);
      selectedRef.current = b?.id ?? null;
      setItems([]);
      setQueueFailures([]);
      setAccounts([]);
      setDraft(b ? { ...(b.recipe ?? defaultBatchRecipe(b.id)) } : null);
      if (b) loadItems(b.id);
    },
    [loadItems],
  );

  const open = useCallback(() => {
    const mine = ++generation.current;
    setBatches([]);
    setProgress({});
    setError('');
    setNotice('');
    setLoading(true);
    select(null);
    Promise.all([
      callCommand('list_batches'),
      callCommand('template_projects'),
      callCommand('get_platform_formats'),
    ]).then(
      ([list, projectList, formatList]) => {
        if (!alive.current || mine !== generation.current) return;
        const all = Array.isArray(list) ? list : [];
        setBatches(all);
        setProjects(Array.isArray(projectList) ? projectList : []);
        setFormats(formatList.formats);
        const live: Record<string, RunEntry> = {};
        for (const b of all) if (b.status === 'running') live[b.id] = { done: 0, failed: 0, total: b.item_count };
        setProgress(live);
        select(all[0] ?? null);
        setLoading(false);
      },
      (e) => {
        if (!alive.current || mine !== generation.current) return;
        setError(errorText(e));
        setLoading(false);
      },
    );
  }, [alive, select]);

  useEffect(() => {
    if (brandId) open();
  }, [brandId, open]);

  // The chosen project's formats and slots; an empty network, format or image slot is filled when
  // the project leaves only one choice.
  const projectId = draft?.project_id ?? '';
  useEffect(() => {
    setProject(null);
    if (!projectId) return;
    let current = true;
    setProjectLoading(true);
    callCommand('template_project', { projectId }).then(
      (view) => {
        if (!current || !alive.current) return;
        setProjectLoading(false);
        setProject(view);
        const postStory = view.formats.filter((f) => f.format === 'post' || f.format === 'story');
        const imageSlots = view.slots.filter((s) => s.kind === 'image');
        setDraft((d) => {
          if (!d || d.project_id !== projectId) return d;
          const next = { ...d };
          if (!next.network && !next.format && postStory.length === 1) {
            next.network = postStory[0]!.network;
            next.format = postStory[0]!.format;
          }
          if (!next.image_slot && imageSlots.length === 1) next.image_slot = imageSlots[0]!.id;
          return next;
        });
      },
      (e) => {
        if (!current || !alive.current) return;
        setProjectLoading(false);
        setError(errorText(e));
      },
    );
    return () => {
      current = false;
    };
  }, [projectId, alive]);

  useNativeEvent('batch-progress', (event) => {
    const p = parseBatchProgress(event.payload);
    if (!p) return;
    if (p.state === 'running') {
      setProgress((all) => ({ ...all, [p.batch_id]: { done: p.done, failed: p.failed, total: p.total } }));
      return;
    }
    setProgress((all) => {
      const { [p.batch_id]: _, ...rest } = all;
      return rest;
    });
    void reloadBatches().catch((e) => alive.current && setError(errorText(e)));
    if (selectedRef.current !== p.batch_id) return;
    loadItems(p.batch_id);
    if (p.state === 'done') setNotice(runDoneLine(p.done, p.failed));
    if (p.state === 'canceled') setNotice('اجرا لغو شد. کالا‌هایی که نوبتشان نرسید در انتظار مانده‌اند.');
    if (p.state === 'failed') setError(errorText(p.error));
  });

  // Runs one action at a time, with the error and notice lines cleared first.
  const act = async (kind: Busy, work: () => Promise<void>) => {
    if (busy) return;
    setBusy(kind);
    setError('');
    setNotice('');
    try {
      await work();
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setBusy('');
    }
  };

  const table = parseProductTable(form.text);
  const importBatch = () =>
    act('import', async () => {
      if (!table) {
        setError('جدول باید یک سطر سربرگ و دست‌کم یک سطر کالا داشته باشد؛ آن را از اکسل یا گوگل‌شیت کپی کنید.');
        return;
      }
      const id = await callCommand('import_batch', {
        name: form.name.trim(),
        table: { columns: table.columns, rows: table.rows },
        imageColumn: form.imageColumn,
      });
      if (!alive.current) return;
      setForm({ open: false, name: '', text: '', imageColumn: null });
      const list = await reloadBatches();
      select(list.find((b) => b.id === id) ?? null);
      setNotice('دسته از جدول ساخته شد. حالا دستور آن را بنویسید.');
    });

  const running = !!selectedId && (progress[selectedId] !== undefined || selected?.status === 'running');
  const columns = selected ? usedColumns(selected.columns, items) : [];
  const dirty = !!draft && recipeDirty(draft, stored);
  const savable = !!draft && recipeSavable(draft, columns, items);
  const unknown = draft ? recipeUnknownPlaceholders(draft, columns) : [];
  const sample = items[0] ?? null;
  const withPhotos = items.some((i) => i.image_path);

  const saveRecipe = () =>
    act('save', async () => {
      if (!draft || !selectedId) return;
      try {
        const saved = await callCommand('set_batch_recipe', {
          batchId: selectedId,
          recipe: draft,
          expectedCounter: stored?.counter ?? 0,
        });
        if (!alive.current) return;
        setDraft(saved);
        setNotice('دستور دسته ذخیره شد.');
        await reloadBatches();
      } catch (e) {
        if ((e as { code?: string })?.code === 'batch.recipe_changed') {
          const list = await reloadBatches();
          const again = list.find((b) => b.id === selectedRef.current);
          if (again?.recipe && again.id === selectedId) setDraft({ ...again.recipe });
        }
        throw e;
      }
    });

  const run = () =>
    act('run', async () => {
      if (!selected) return;
      const id = selected.id;
      setProgress((all) => ({ ...all, [id]: { done: 0, failed: 0, total: selected.item_count - selected.queued_count } }));
      try {
        await callCommand('execute_batch', { batchId: id });
      } catch (e) {
        setProgress((all) => {
          const { [id]: _, ...rest } = all;
          return rest;
        });
        throw e;
      }
      if (!alive.current) return;
      setItems((list) =>
        list.map((i) => (i.post_id ? i : { ...i, status: 'pending', result_path: null, result_caption: null, error_code: null })),
      );
    });

  const cancel = () => {
    if (selectedId) void callCommand('cancel_batch', { batchId: selectedId }).catch((e) => alive.current && setError(errorText(e)));
  };

  const unqueuedDone = items.filter((i) => i.status === 'done' && !i.post_id).length;
  const queue = () =>
    act('queue', async () => {
      if (!selectedId) return;
      const answer = await callCommand('queue_batch', { batchId: selectedId, accountIds: accounts });
      if (!alive.current) return;
      setQueueFailures(
        (answer.failed ?? []).map((f) => ({ name: items.find((i) => i.id === f.item_id)?.name ?? f.item_id, message: errorText(f.error) })),
      );
      setNotice(queueNotice(answer.queued));
      await reloadBatches();
      loadItems(selectedId);
    });

  usePageAssistant({
    page: 'batch_table',
    title: 'ساخت گروهی از جدول',
    summary: pageSummary(batches.length, selected?.name ?? null),
    fields: [],
    actions: [],
  });

  if (!selectedBrand) {
    return (
      <div className={page.controls}>
        <p>ابتدا برندی را که برایش کار می‌کنید انتخاب کنید.</p>
        <Button onClick={() => navigate('/brand-select')}>انتخاب برند</Button>
      </div>
    );
  }

  const Heading = embedded ? 'h2' : 'h1';
  const entry = selectedId ? progress[selectedId] : undefined;
  const postStoryFormats = (project?.formats ?? []).filter((f) => f.format === 'post' || f.format === 'story');
  const chosenFormat = formats.find((f) => f.network === draft?.network && f.format === draft?.format);
  const captionShown = !chosenFormat || hasCaption(chosenFormat);
  const textSlots = (project?.slots ?? []).filter((s) => s.kind === 'text');
  const imageSlots = (project?.slots ?? []).filter((s) => s.kind === 'image');
  const network = stored?.network ?? '';
  const readyAccounts = selectedBrand.accounts.filter((a) => a.ready && a.platform === network);
  const toMake = Math.max(0, (selected?.item_count ?? 0) - (selected?.done_count ?? 0));
  const editDraft = (change: Partial<BatchRecipe>) => setDraft((d) => (d ? { ...d, ...change } : d));

  return (
    <div className={`${page.controls} ${styles.catalog}`}>
      <div className={page.row}>
        {!embedded && (
          <Button variant="secondary" onClick={() => navigate('/')}>
            بازگشت به خانه
          </Button>
        )}
        <Heading className={embedded ? page.sectionTitle : page.title}>{embedded ? 'از جدول محصولات' : 'ساخت گروهی از جدول'}</Heading>
        <span>{selectedBrand.name}</span>
      </div>
      <p className={page.hint}>
        جدول کالا‌ها را از اکسل کپی کنید، یک طرح قالب انتخاب کنید و برای هر کالا یک تصویر و کپشن بسازید. همه‌چیز روی همین رایانه ساخته می‌شود و چیزی خودکار منتشر نمی‌شود.
      </p>
      {error && (
        <div className={page.row}>
          <p role="alert" className={page.error}>
            {error}
          </p>
          {!loading && batches.length === 0 && <RetryButton onRetry={open} />}
        </div>
      )}
      {notice && (
        <p role="status" aria-live="polite">
          {notice}
        </p>
      )}

      <section className={page.box} aria-labelledby="batch-list">
        <h3 id="batch-list" className={page.sectionTitle}>
          دسته‌ها
        </h3>
        <Button variant="secondary" aria-expanded={form.open} onClick={() => setForm((f) => ({ ...f, open: !f.open }))}>
          دستهٔ تازه از جدول
        </Button>
        {loading ? (
          <p>در حال بارگذاری دسته‌ها...</p>
        ) : batches.length === 0 ? (
          <p>هنوز دسته‌ای نساخته‌اید. جدول کالا‌ها را درون‌ریزی کنید.</p>
        ) : (
          <ul>
            {batches.map((b) => (
              <li key={b.id}>
                <Button variant="secondary" aria-current={b.id === selectedId ? 'true' : undefined} onClick={() => select(b)}>
                  {b.name} — {batchListLine(b, progress[b.id] !== undefined)}
                </Button>
              </li>
            ))}
          </ul>
        )}
      </section>

      {form.open && (
        <section className={page.box} aria-labelledby="batch-import">
          <h3 id="batch-import" className={page.sectionTitle}>
            دستهٔ تازه از جدول
          </h3>
          <label className={page.field}>
            نام دسته
            <input id="batch-name" value={form.name} onChange={(e) => setForm((f) => ({ ...f, name: e.target.value }))} />
          </label>
          <label className={page.field}>
            جدول کالا‌ها
            <textarea
              id="batch-table"
              rows={6}
              value={form.text}
              placeholder={TABLE_EXAMPLE}
              onChange={(e) => {
                const text = e.target.value;
                const parsed = parseProductTable(text);
                setForm((f) => ({ ...f, text, imageColumn: parsed ? proposedImageColumn(parsed.columns) : null }));
              }}
            />
          </label>
          <p className={page.hint}>سطر نخست سربرگ ستون‌هاست و هر سطر بعد یک کالا؛ ستون نخست نام کالاست. حداکثر ۵۰۰ کالا.</p>
          {table && (
            <>
              <p>
                {formatCount(table.rows.length)} کالا با ستون‌های {table.columns.join('، ')}
              </p>
              <label className={page.field}>
                ستون عکس کالا
                <select value={form.imageColumn ?? ''} onChange={(e) => setForm((f) => ({ ...f, imageColumn: e.target.value || null }))}>
                  <option value="">بدون عکس</option>
                  {table.columns.slice(1).map((c) => (
                    <option key={c} value={c}>
                      {c}
                    </option>
                  ))}
                </select>
              </label>
            </>
          )}
          <Button disabled={!!busy || form.name.trim() === '' || !table} onClick={() => void importBatch()}>
            {busy === 'import' ? 'در حال ساخت...' : 'ساخت دسته'}
          </Button>
        </section>
      )}

      {selected && draft && (
        <>
          <section className={page.box} aria-labelledby="batch-selected">
            <h3 id="batch-selected" className={page.sectionTitle}>
              {selected.name}
            </h3>
            <p>
              {batchStateLabel(selected.status, running)}، {formatCount(selected.item_count)} کالا
            </p>
            {selected.status === 'interrupted' && !running && <p>اجرای قبلی با بسته شدن برنامه نیمه‌کاره ماند. دوباره اجرا کنید.</p>}
            {selected.status === 'failed' && !running && selected.error_code && <p className={page.error}>{errorText({ code: selected.error_code, params: {} })}</p>}
          </section>

          <section className={page.box} aria-labelledby="batch-recipe">
            <h3 id="batch-recipe" className={page.sectionTitle}>
              دستور ساخت
            </h3>
            {projects.length === 0 ? (
              <>
                <p>برای دستور، اول از «قالب‌ها» یک قالب را باز کنید تا طرحش ساخته شود.</p>
                <Button variant="secondary" onClick={() => navigate('/templates')}>
                  رفتن به قالب‌ها
                </Button>
              </>
            ) : (
              <>
                <label className={page.field}>
                  طرح قالب
                  <select
                    id="batch-project"
                    value={draft.project_id}
                    disabled={running}
                    onChange={(e) => editDraft({ project_id: e.target.value, network: '', format: '', image_slot: '', slot_texts: {} })}
                  >
                    <option value="">یک طرح انتخاب کنید</option>
                    {projects.map((p) => (
                      <option key={p.project_id} value={p.project_id} disabled={p.available === false}>
                        {p.title_fa}
                        {p.available === false ? ' (غیرفعال)' : ''}
                      </option>
                    ))}
                  </select>
                </label>
                {projectLoading && <p>در حال خواندن طرح...</p>}
                {project && (
                  <>
                    {postStoryFormats.length === 0 ? (
                      <p>این طرح برای پست یا استوری هیچ شبکه‌ای مناسب نیست.</p>
                    ) : (
                      <label className={page.field}>
                        قالب‌بندی شبکه
                        <select
                          id="batch-format"
                          value={draft.format ? `${draft.network}/${draft.format}` : ''}
                          disabled={running}
                          onChange={(e) => {
                            const [net = '', fmt = ''] = e.target.value.split('/');
                            editDraft({ network: net, format: fmt });
                          }}
                        >
                          <option value="">یک قالب‌بندی انتخاب کنید</option>
                          {postStoryFormats.map((f) => (
                            <option key={`${f.network}/${f.format}`} value={`${f.network}/${f.format}`}>
                              {f.label_fa} ({formatCount(f.width)}×{formatCount(f.height)})
                            </option>
                          ))}
                        </select>
                      </label>
                    )}
                    <fieldset>
                      <legend>عکس کالا</legend>
                      {imageSlots.length === 0 ? (
                        <p>این طرح جای عکس ندارد.</p>
                      ) : (
                        <label className={page.field}>
                          جای عکس در طرح
                          <select value={draft.image_slot} disabled={running} onChange={(e) => editDraft({ image_slot: e.target.value })}>
                            <option value="">بدون عکس کالا</option>
                            {imageSlots.map((s) => (
                              <option key={s.id} value={s.id}>
                                {s.label_fa || s.id}
                              </option>
                            ))}
                          </select>
                        </label>
                      )}
                      <div className={page.row}>
                        <FolderPicker
                          folders={folders}
                          readFolders={loadSettings}
                          value={draft.image_folder}
                          onChange={(image_folder) => editDraft({ image_folder })}
                          label="پوشهٔ عکس‌ها"
                          none="پوشه‌ای انتخاب نشده"
                          named
                          disabled={running}
                          labelClassName={page.field}
                          add={{ title: 'انتخاب پوشهٔ عکس کالا‌ها', onError: setError }}
                        />
                      </div>
                      {withPhotos && (!draft.image_slot || !draft.image_folder) && (
                        <p className={styles.warn}>کالا‌های این دسته عکس دارند؛ جای عکس و پوشهٔ عکس‌ها را انتخاب کنید.</p>
                      )}
                    </fieldset>
                    {textSlots.map((slot) => {
                      const text = draft.slot_texts[slot.id] ?? '';
                      const hint = sampleHint(text, sample, slot.max_chars);
                      const label = slot.label_fa || slot.id;
                      return (
                        <div key={slot.id} className={page.field}>
                          <label>
                            متن «{label}»
                            <input
                              id={`batch-slot-${slot.id}`}
                              value={text}
                              disabled={running}
                              placeholder="خالی بماند تا متن خود طرح بماند"
                              onChange={(e) => setDraft((d) => (d ? withSlotText(d, slot.id, e.target.value) : d))}
                            />
                          </label>
                          <ColumnChips columns={columns} label={label} onPick={(p) => setDraft((d) => (d ? withSlotText(d, slot.id, text + p) : d))} />
                          <p className={hint.tooLong ? page.error : page.hint}>{hint.text}</p>
                        </div>
                      );
                    })}
                  </>
                )}
                {captionShown ? (
                  <div className={page.field}>
                    <label>
                      کپشن هر کالا
                      <textarea
                        id="batch-caption"
                        rows={3}
                        value={draft.caption_template}
                        disabled={running}
                        onChange={(e) => editDraft({ caption_template: e.target.value })}
                      />
                    </label>
                    <ColumnChips columns={columns} label="کپشن" onPick={(p) => editDraft({ caption_template: draft.caption_template + p })} />
                    <p className={page.hint}>{sampleHint(draft.caption_template, sample, null).text}</p>
                  </div>
                ) : (
                  <p>استوری کپشن ندارد؛ پیام را در متن‌های طرح بنویسید.</p>
                )}
                <div className={page.field}>
                  <label>
                    عنوان پیش‌نویس هر کالا
                    <input id="batch-title" value={draft.title_template} disabled={running} onChange={(e) => editDraft({ title_template: e.target.value })} />
                  </label>
                  <ColumnChips columns={columns} label="عنوان" onPick={(p) => editDraft({ title_template: draft.title_template + p })} />
                </div>
                {unknown.length > 0 && <p className={page.error}>این ستون‌ها در جدول نیستند: {unknown.map((k) => `{${k}}`).join('، ')}</p>}
                <Button disabled={!!busy || !dirty || running || !savable} onClick={() => void saveRecipe()}>
                  {busy === 'save' ? 'در حال ذخیره...' : 'ذخیرهٔ دستور'}
                </Button>
              </>
            )}
          </section>

          <section className={page.box} aria-labelledby="batch-run">
            <h3 id="batch-run" className={page.sectionTitle}>
              اجرا
            </h3>
            {!stored ? (
              <p>پس از ذخیرهٔ دستور می‌توانید دسته را اجرا کنید.</p>
            ) : running ? (
              <>
                <progress aria-label="پیشرفت اجرای دسته" max={Math.max(entry?.total ?? 1, 1)} value={(entry?.done ?? 0) + (entry?.failed ?? 0)} />
                <p>{runProgressLine(entry ?? { done: 0, failed: 0, total: selected.item_count })}</p>
                <Button variant="secondary" onClick={cancel}>
                  لغو اجرا
                </Button>
              </>
            ) : (
              <>
                {dirty && <p className={styles.warn}>تغییر‌های دستور هنوز ذخیره نشده‌اند؛ اجرا با دستور ذخیره‌شده انجام می‌شود.</p>}
                <UsageEstimate
                  wanted={[]}
                  none={`ساخت ${formatCount(toMake)} کالا فقط با قالب روی همین رایانه انجام می‌شود و مصرفی که سقف داشته باشد ندارد.`}
                />
                <BeforeStartCheck kind="local_images" units={Math.max(1, toMake)} onAnswer={setAllowed} />
                <Button disabled={!!busy || allowed === false} onClick={() => void run()}>
                  {selected.done_count + selected.failed_count > 0 ? 'اجرای دوباره' : 'اجرای دسته'}
                </Button>
                {selected.queued_count > 0 && <p className={page.hint}>کالا‌هایی که در صف‌اند دوباره ساخته نمی‌شوند.</p>}
              </>
            )}
          </section>

          {stored && unqueuedDone > 0 && !running && (
            <section className={page.box} aria-labelledby="batch-queue">
              <h3 id="batch-queue" className={page.sectionTitle}>
                افزودن به صف
              </h3>
              {readyAccounts.length === 0 ? (
                <p>این برند حساب آمادهٔ {network} ندارد. ابتدا از پنل پلمورا حساب را وصل کنید.</p>
              ) : (
                <>
                  <fieldset>
                    <legend>انتشار در کدام حساب‌ها؟</legend>
                    {readyAccounts.map((a) => (
                      <label key={a.id}>
                        <input
                          type="checkbox"
                          checked={accounts.includes(a.id)}
                          onChange={(e) => setAccounts((all) => (e.target.checked ? [...all, a.id] : all.filter((id) => id !== a.id)))}
                        />{' '}
                        <bdi>{a.label || a.platform}</bdi>
                      </label>
                    ))}
                  </fieldset>
                  <p className={page.hint}>«افزودن به صف» فقط روی همین رایانه ذخیره می‌کند. ارسال به پلمورا و تأیید انتشار کار‌های جدا هستند.</p>
                  <div className={page.row}>
                    <Button disabled={!!busy || accounts.length === 0} onClick={() => void queue()}>
                      {busy === 'queue' ? 'در حال افزودن...' : `افزودن ${formatCount(unqueuedDone)} نتیجه به صف`}
                    </Button>
                    <Button variant="secondary" onClick={() => navigate('/queue')}>
                      مشاهدهٔ صف
                    </Button>
                  </div>
                </>
              )}
            </section>
          )}
          {queueFailures.length > 0 && (
            <div role="alert">
              <p>این کالا‌ها به صف اضافه نشدند:</p>
              <ul>
                {queueFailures.map((f, i) => (
                  <li key={i}>
                    {f.name}: {f.message}
                  </li>
                ))}
              </ul>
            </div>
          )}

          <section className={page.box} aria-labelledby="batch-items">
            <h3 id="batch-items" className={page.sectionTitle}>
              کالا‌ها
            </h3>
            {items.length === 0 ? (
              <p>این دسته کالایی ندارد.</p>
            ) : (
              <table>
                <thead>
                  <tr>
                    <th>نام</th>
                    <th>عکس</th>
                    <th>وضعیت</th>
                    <th>تصویر</th>
                    <th>کپشن</th>
                  </tr>
                </thead>
                <tbody>
                  {items.map((i) => (
                    <tr key={i.id}>
                      <td>{i.name}</td>
                      <td>{pathTail(i.image_path)}</td>
                      <td>{itemStatusText(i, running, (code) => errorText({ code, params: {} }))}</td>
                      <td>{i.result_path ? <img src={assetUrl(i.result_path)} alt={`تصویر ساخته‌شدهٔ ${i.name}`} width={96} /> : '—'}</td>
                      <td>{i.result_caption || '—'}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </section>
        </>
      )}
    </div>
  );
}
