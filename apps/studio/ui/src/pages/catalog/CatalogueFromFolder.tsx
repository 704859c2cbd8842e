// Making for many products from a folder of product photos: step 1 describes the folder's photos
// into products, step 2 reviews the brand's catalogue (names, colours, prices, photos, merges and
// deletes), step 3 makes content for the selected products. The source photos are never changed.
import { useCallback, useEffect, useRef, useState } from 'react';
import { usePageAssistant } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { assetUrl, callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { FolderPicker } from '../../widgets/FolderPicker';
import { formatCount } from '../../widgets/format';
import { LimitedInput, LimitedTextArea } from '../../widgets/LimitedText';
import { joinFolderPath } from '../../widgets/photo/library';
import { RetryButton } from '../../widgets/RetryButton';
import { ltrPath } from '../../widgets/isolate';
import { WhyHint } from '../../widgets/WhyHint';
import { NextStepBar } from '../queue/NextStepBar';
import {
  analysisPossible,
  carriedLine,
  carryEdits,
  catalogSummary,
  CATEGORY_LIMIT,
  cloudConsentLine,
  cutShortLine,
  DETAILS_LIMIT,
  earlierLine,
  earlierProducts,
  exampleLine,
  fallbackConsentLine,
  isRunning,
  joinColours,
  knownLine,
  lastPhotoLine,
  mergeTarget,
  missingPhotos,
  moveTargetNames,
  NAME_LIMIT,
  newPhotos,
  NOTES_LIMIT,
  overLimitLine,
  partLabel,
  partTicked,
  photoFolder,
  photosGoneLine,
  photosMissingLine,
  photosWait,
  PRICE_LIMIT,
  productRecord,
  progressLine,
  salesChanged,
  salesShown,
  samePhoto,
  scanLine,
  selectableProducts,
  splitColours,
  toggledParts,
  unkeptLine,
  type CatalogProgress,
  type CutShortRun,
  type FolderScan,
  type Product,
  type ProductEdit,
  type ProductPhoto,
  type SalesEdit,
  type UnkeptTyping,
} from './catalog';
import { makeableIds, makeSummary, pendingLine, photolessLine } from './making';
import { MakingStep } from './MakingStep';
import styles from './CatalogPage.module.css';
import { useCatalogMaking } from './useCatalogMaking';

const ANALYZE_LABEL = 'دسته‌بندی عکس‌ها به محصول';
const ENDED = new Set(['done', 'stopped', 'failed', 'canceled']);

export function CatalogueFromFolder({ embedded = false }: { embedded?: boolean }) {
  const { selectedBrand, settings, loadSettings } = useApp();
  const alive = useAlive();
  const brandId = selectedBrand?.id ?? '';
  const folders = settings?.allowed_folders ?? [];

  const [folder, setFolder] = useState('');
  const [notes, setNotes] = useState('');
  const [consent, setConsent] = useState(false);
  const [chosenParts, setChosenParts] = useState<string[] | null>(null);
  const [withLeftOut, setWithLeftOut] = useState(false);
  const [scan, setScan] = useState<FolderScan | null>(null);
  // Counts up at each run's end: the scan is asked again, since its counts follow what is described.
  const [runsEnded, setRunsEnded] = useState(0);
  const [products, setProducts] = useState<Product[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [edits, setEdits] = useState<Record<string, ProductEdit>>({});
  const [sales, setSales] = useState<Record<string, SalesEdit>>({});
  // The cards that typing of products a description folded into them came to, and typing that had
  // nowhere to go: both said until the person saves, or until the next run.
  const [carried, setCarried] = useState<Record<string, string[]>>({});
  const [unkept, setUnkept] = useState<UnkeptTyping[]>([]);
  // What the products, the edits and the sales edits are now, for the reading at a run's end.
  const held = useRef({ products: [] as Product[], edits: {} as Record<string, ProductEdit>, sales: {} as Record<string, SalesEdit> });
  held.current = { products, edits, sales };
  const [selected, setSelected] = useState<string[]>([]);
  const [confirmMerge, setConfirmMerge] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  // A move of a product's last photo, waiting for the person's word: it deletes the product.
  const [confirmMove, setConfirmMove] = useState<{ from: Product; photo: ProductPhoto; toId: string } | null>(null);
  const [progress, setProgress] = useState<CatalogProgress | null>(null);
  const [cutShort, setCutShort] = useState<CutShortRun | null>(null);
  const [jobId, setJobId] = useState<string | null>(null);
  const [error, setError] = useState('');
  const jobRef = useRef<string | null>(null);
  jobRef.current = jobId;
  const making = useCatalogMaking({ brandId, selected, notes, setNotes, setError });

  // After a description run (`carry`), the typing of a product the run folded into another goes
  // with it to that product's card.
  const loadProducts = useCallback((carry = false) => {
    callCommand('catalog_products').then(
      (answer) => {
        if (!alive.current) return;
        const list = Array.isArray(answer) ? answer : [];
        if (carry) {
          const now = held.current;
          const moved = carryEdits(now.products, list, now.edits, now.sales);
          setEdits(moved.edits);
          setSales(moved.sales);
          setCarried((all) => {
            const next: Record<string, string[]> = {};
            for (const [id, names] of Object.entries(all)) if (list.some((p) => p.id === id)) next[id] = names;
            for (const [id, names] of Object.entries(moved.carried)) next[id] = [...(next[id] ?? []), ...names];
            return next;
          });
          setUnkept((all) => [...all, ...moved.unkept]);
        }
        setProducts(list);
        setLoaded(true);
      },
      (e) => {
        if (!alive.current) return;
        setLoaded(true);
        setError(errorText(e));
      },
    );
  }, [alive]);

  useEffect(() => {
    setEdits({});
    setSales({});
    setCarried({});
    setUnkept([]);
    setSelected([]);
    loadProducts();
  }, [brandId, loadProducts]);

  useEffect(() => {
    if (!folder && folders.length > 0) setFolder(folders[0]!);
  }, [folder, folders]);

  const chooseFolder = (next: string) => {
    // The counts shown until the new folder's scan answers would be the last folder's.
    if (next !== folder) setScan(null);
    setFolder(next);
    setChosenParts(null);
    setWithLeftOut(false);
  };

  useEffect(() => {
    setConsent(false);
    if (!folder) {
      setScan(null);
      return;
    }
    let current = true;
    callCommand('catalog_scan', { folder, parts: chosenParts, withLeftOut }).then(
      (s: FolderScan) => {
        if (!alive.current) return;
        // A run cut short is handed over by one scan only: kept even when this scan is stale.
        if (s?.cut_short) setCutShort(s.cut_short);
        if (current) setScan(s);
      },
      (e) => {
        if (!current || !alive.current) return;
        setScan(null);
        setError(errorText(e));
      },
    );
    return () => {
      current = false;
    };
  }, [folder, chosenParts, withLeftOut, brandId, runsEnded, alive]);

  useNativeEvent('catalog-progress', (event) => {
    const p = event.payload;
    if (!p || (jobRef.current !== null && p.job_id !== jobRef.current)) return;
    setProgress(p);
    if (ENDED.has(p.state)) {
      setJobId(null);
      loadProducts(true);
      setRunsEnded((n) => n + 1);
      if (p.state === 'failed') setError(errorText(p.error));
    }
  });

  const running = isRunning(progress);
  const possible = analysisPossible(folder, scan, consent);

  const analyze = async (): Promise<boolean | string> => {
    setError('');
    try {
      const id = await callCommand('catalog_analyze_start', { folder, notes, consent, parts: chosenParts, withLeftOut });
      if (!alive.current) return true;
      setCutShort(null);
      setUnkept([]);
      setJobId(id);
      setProgress({ job_id: id, state: 'describe', done: 0, total: 0, products: 0, error: null });
      return true;
    } catch (e) {
      const text = errorText(e);
      if (alive.current) setError(text);
      return text;
    }
  };

  // Runs a product action; the products are read again on success.
  const act = async (work: () => Promise<unknown>) => {
    setError('');
    try {
      await work();
      if (alive.current) loadProducts();
    } catch (e) {
      if (alive.current) setError(errorText(e));
    }
  };

  const edited = (p: Product): Product & ProductEdit => ({ ...p, ...(edits[p.id] ?? {}) });
  const edit = (p: Product, change: ProductEdit) => setEdits((all) => ({ ...all, [p.id]: { ...all[p.id], ...change } }));
  const salesEdit = (p: Product) => salesShown(p, sales[p.id]);
  const changeSales = (p: Product, change: SalesEdit) => setSales((all) => ({ ...all, [p.id]: { ...all[p.id], ...change } }));
  const dropEdit = (id: string) => {
    setEdits((all) => {
      const { [id]: _, ...rest } = all;
      return rest;
    });
    setCarried((all) => {
      const { [id]: _, ...rest } = all;
      return rest;
    });
  };
  const dropSales = (id: string) =>
    setSales((all) => {
      const { [id]: _, ...rest } = all;
      return rest;
    });

  const save = (p: Product) =>
    act(async () => {
      await callCommand('catalog_update', { id: p.id, product: productRecord(edited(p)) });
      dropEdit(p.id);
    });
  const clearNote = (p: Product) => act(() => callCommand('catalog_update', { id: p.id, product: { ...productRecord(p), note: '' } }));
  const savePrice = (p: Product) =>
    act(async () => {
      const s = salesEdit(p);
      await callCommand('catalog_set_sales', { id: p.id, facts: { price: s.price, old_price: s.old_price, price_note: null, in_stock: s.in_stock } });
      dropSales(p.id);
    });
  const movePhoto = (from: Product, photo: ProductPhoto, toId: string) => {
    if (from.photos.every((ph) => samePhoto(ph, from, photo, from))) {
      setConfirmMove({ from, photo, toId });
      return;
    }
    void moveNow(from, photo, toId, false);
  };
  // The photo goes to the other product with the folder it lies in, whichever folder each has. The
  // native side takes it from the product it leaves in that same step, so what follows (that product
  // saved without it, or deleted when it was its last and the person said so) finds it gone already,
  // and a move cut short between the two leaves the photo in one product.
  const moveNow = (asked: Product, photo: ProductPhoto, toId: string, confirmed: boolean) =>
    act(async () => {
      setConfirmMove(null);
      const from = products.find((p) => p.id === asked.id) ?? asked;
      const to = products.find((p) => p.id === toId);
      const moving = (ph: ProductPhoto) => samePhoto(ph, from, photo, asked);
      if (!to || !from.photos.some(moving)) return;
      const moved = { ...photo, folder: photoFolder(asked, photo) };
      await callCommand('catalog_update', { id: to.id, product: productRecord(to, [...to.photos, moved]) });
      const rest = from.photos.filter((ph) => !moving(ph));
      try {
        if (rest.length === 0 && confirmed) {
          await callCommand('catalog_delete', { id: from.id });
          setSelected((s) => s.filter((id) => id !== from.id));
        } else {
          await callCommand('catalog_update', { id: from.id, product: productRecord(from, rest) });
        }
      } catch (e) {
        // The photo has moved all the same: the cards show where it is now.
        if (alive.current) loadProducts();
        throw e;
      }
    });
  const remove = (p: Product) =>
    act(async () => {
      await callCommand('catalog_delete', { id: p.id });
      setConfirmDelete(null);
      setSelected((s) => s.filter((id) => id !== p.id));
    });
  const merge = () =>
    act(async () => {
      const target = mergeTarget(products, selected);
      if (!target) return;
      await callCommand('catalog_merge', { into: target.id, from: selected.filter((id) => id !== target.id) });
      setConfirmMerge(false);
      setSelected([target.id]);
    });

  const selectable = selectableProducts(products);
  const moveTargets = moveTargetNames(products);
  const noted = products.some((p) => p.note);
  const allSelected = selectable.length > 0 && selectable.every((p) => selected.includes(p.id));
  const selectAll = (): boolean | string => {
    if (products.length === 0) return 'هنوز محصولی در کاتالوگ نیست؛ اول عکس‌های یک پوشه را به محصول دسته‌بندی کنید.';
    if (selectable.length === 0)
      return 'همهٔ محصولات یادداشت دارند (کالای برند دیگر یا وسیلهٔ عکاسی) و «انتخاب همه» آن‌ها را برنمی‌دارد؛ آن‌ها را دستی انتخاب کنید یا یادداشتشان را بردارید.';
    setSelected(selectable.map((p) => p.id));
    return true;
  };

  const pressMake = async (): Promise<boolean | string> => {
    const st = making.status;
    if (making.running && st)
      return `یک ساخت در حال انجام است (${formatCount(st.done)} از ${formatCount(st.total)})؛ تا پایان یا توقف آن صبر کنید.`;
    if (making.kinds.length === 0) return 'هیچ نوعی (پست، استوری، کاروسل یا مطلب سایت) برای ساخت انتخاب نشده است.';
    if (selected.length === 0) return 'هیچ محصولی برای ساخت انتخاب نشده است.';
    const makeable = makeableIds(products, selected);
    const photoless = photolessLine(selected.filter((id) => !makeable.includes(id)).map((id) => products.find((p) => p.id === id)?.name ?? id));
    if (makeable.length === 0) return photoless;
    const started = await making.startMake(makeable, making.kinds);
    return started ?? (photoless ? `ساخت شروع شد. ${photoless}` : true);
  };

  usePageAssistant({
    page: 'smart_batch',
    title: 'ساخت گروهی',
    summary: catalogSummary(
      products,
      scan,
      folder,
      makeSummary({
        selected: selected.length,
        kinds: making.kinds,
        templates: making.templates,
        templateTitles: new Map(making.offered.map((t) => [t.template_id, t.title_fa])),
        status: making.status,
        scenario: making.scenarioItem ? { title: making.scenarioItem.title_fa, ready: making.scenarioReady } : null,
      }),
    ),
    fields: [
      { id: 'notes', label: 'توضیح مجموعه یا کمپین (برای دسته‌بندی و متن‌ها)', value: notes, max_chars: NOTES_LIMIT, elementId: 'catalog-notes' },
    ],
    actions: [
      { id: 'analyze', label: 'دسته‌بندی عکس‌های پوشه به محصول' },
      { id: 'select_all', label: 'انتخاب همهٔ محصولات برای ساخت' },
      { id: 'make', label: 'ساخت محتوا برای محصولات انتخاب‌شده و افزودن به صف' },
    ],
    fill: (id, text) => {
      if (id !== 'notes') return false;
      setNotes([...text].slice(0, NOTES_LIMIT).join(''));
      return true;
    },
    press: (id) => {
      if (id === 'analyze') {
        if (running) return 'دسته‌بندی عکس‌ها همین الان در حال انجام است.';
        if (!possible)
          return 'دسته‌بندی هنوز ممکن نیست: پوشه‌ای با عکس محصول انتخاب نشده، یا رضایت فرستادن عکس به سرویس ابری داده نشده، یا مدلی برای توصیف عکس نیست.';
        return analyze();
      }
      if (id === 'select_all') return selectAll();
      if (id === 'make') return pressMake();
      return false;
    },
  });

  const Heading = embedded ? 'h2' : 'h1';
  const named = scan?.parts.some((p) => p.name !== '') ?? false;
  const fresh = scan ? newPhotos(scan) : 0;
  const earlier = scan && scan.described > 0 ? earlierProducts(products, folder, scan, chosenParts) : 0;
  const target = mergeTarget(products, selected);

  return (
    <div className={`${page.controls} ${styles.catalog}`}>
      <Heading className={embedded ? page.sectionTitle : page.title}>{embedded ? 'از پوشهٔ عکس محصول' : 'ساخت گروهی'}</Heading>
      <p className={page.hint}>
        یک پوشه عکس محصول بدهید؛ دستیار عکس‌ها را به محصول و تنوع رنگ دسته‌بندی می‌کند، شما اصلاح می‌کنید، بعد برای هر محصول پست، استوری، کاروسل و مطلب سایت با قالب، لوگو و متن مناسب ساخته و به صف می‌رود. عکس اصلی تغییر نمی‌کند.
      </p>
      {<NextStepBar page="catalog" refreshKey={making.status?.state} />}
      {error && (
        <div className={page.row}>
          <p role="alert" className={page.error}>
            {error}
          </p>
          {products.length === 0 && (
            <RetryButton
              onRetry={() => {
                setError('');
                loadProducts();
              }}
            />
          )}
        </div>
      )}
      {making.pending && (
        <div role="group" aria-label="ساخت نیمه‌تمام" className={page.box}>
          <p>{pendingLine(making.pending)}</p>
          <div className={page.row}>
            <Button onClick={() => void making.resume()}>ادامهٔ ساخت</Button>
            <Button variant="secondary" onClick={() => void making.dismiss()}>
              رها کردن
            </Button>
          </div>
        </div>
      )}

      <section className={page.box} aria-labelledby="catalog-step-1">
        <h3 id="catalog-step-1" className={page.sectionTitle}>
          <span className={styles.badge}>۱</span> عکس‌ها و توضیح
        </h3>
        <div className={page.row}>
          <FolderPicker
            folders={folders}
            readFolders={loadSettings}
            value={folder}
            onChange={chooseFolder}
            hideWhenEmpty
            disabled={running}
            labelClassName={page.field}
            add={{ title: 'پوشهٔ عکس محصولات', onError: setError }}
          />
        </div>
        <label className={page.field}>
          توضیح مجموعه یا کمپین (برای دسته‌بندی و متن‌ها)
          <LimitedTextArea
            id="catalog-notes"
            rows={3}
            limit={NOTES_LIMIT}
            value={notes}
            placeholder="مثلاً: مجموعهٔ پاییزهٔ مانتو؛ هر مدل چند عکس دارد؛ برای فروش اینترنتی"
            onText={setNotes}
          />
        </label>

        {scan && (
          <div role="status" aria-live="polite" className={styles.scan}>
            <p>{scanLine(scan)}</p>
            {named && (
              <fieldset className={styles.parts}>
                <legend>بخش‌های این پوشه</legend>
                {scan.parts.map((part) => (
                  <label key={part.name}>
                    <input
                      type="checkbox"
                      disabled={running}
                      checked={partTicked(part, chosenParts)}
                      onChange={(e) => setChosenParts(toggledParts(scan.parts, chosenParts, part.name, e.target.checked))}
                    />{' '}
                    {partLabel(part, withLeftOut)}
                  </label>
                ))}
              </fieldset>
            )}
            {scan.over_limit > 0 && <p className={photosWait(scan) ? styles.warn : undefined}>{overLimitLine(scan)}</p>}
            {scan.incomplete && <p className={styles.warn}>این پوشه خیلی بزرگ است و فقط بخشی از آن بررسی شد؛ زیرپوشهٔ کوچک‌تری بدهید.</p>}
            {scan.not_product > 0 && (
              <details>
                <summary>{formatCount(scan.not_product)} تصویر صفحه، صفحهٔ وب ذخیره‌شده یا فایل طراحی کنار گذاشته شد</summary>
                <ul>
                  {scan.examples.map((e) => (
                    <li key={e.rel_path}>{exampleLine(e)}</li>
                  ))}
                  {scan.not_product > scan.examples.length && <li>و {formatCount(scan.not_product - scan.examples.length)} مورد دیگر</li>}
                </ul>
                <label>
                  <input type="checkbox" disabled={running} checked={withLeftOut} onChange={(e) => setWithLeftOut(e.target.checked)} /> این تصویر‌ها هم عکس
                  محصول‌اند؛ توصیف شوند
                </label>
              </details>
            )}
            {scan.known > 0 && <p>{knownLine(scan)}</p>}
            {earlier > 0 && <p>{earlierLine(earlier)}</p>}
            {fresh > 0 && scan.vision.place === 'cloud' && (
              <label>
                <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} /> {cloudConsentLine(scan)}
              </label>
            )}
            {fresh > 0 && scan.vision.place === 'local' && (
              <>
                <p>عکس‌ها روی همین رایانه توصیف می‌شوند و از آن بیرون نمی‌روند.</p>
                {scan.vision.fallback && (
                  <label>
                    <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} /> {fallbackConsentLine(scan)}
                  </label>
                )}
              </>
            )}
            {fresh > 0 && scan.vision.place === 'none' && (
              <p className={styles.warn}>
                هیچ مدلی برای توصیف عکس در دسترس نیست. در تنظیمات، بخش سرویس‌های هوش مصنوعی، یک مدل برای «توصیف عکس» انتخاب کنید.
              </p>
            )}
          </div>
        )}

        <div className={page.row}>
          <Button disabled={!possible || running} aria-describedby={!possible ? 'catalog-why' : undefined} onClick={() => void analyze()}>
            {ANALYZE_LABEL}
          </Button>
          {running && (
            <Button variant="secondary" onClick={() => void callCommand('catalog_analyze_cancel').catch((e) => setError(errorText(e)))}>
              توقف
            </Button>
          )}
          <WhyHint id="catalog-why" when={!possible}>
            اول پوشهٔ عکس‌ها را انتخاب کنید و صبر کنید تا عکس‌ها توصیف شوند.
          </WhyHint>
        </div>
        <div role="status" aria-live="polite">
          {progress && running && (
            <progress aria-label="پیشرفت دسته‌بندی" max={progress.total || 1} value={progress.done} />
          )}
          {progress && <p>{progressLine(progress)}</p>}
          {cutShort && !progress && <p className={styles.warn}>{cutShortLine(cutShort)}</p>}
        </div>
      </section>

      <section className={page.box} aria-labelledby="catalog-step-2">
        <h3 id="catalog-step-2" className={page.sectionTitle}>
          <span className={styles.badge}>۲</span> محصولات ({formatCount(products.length)})
        </h3>
        {!loaded && <p role="status">در حال خواندن محصول‌ها…</p>}
        {loaded && products.length === 0 && <p>هنوز محصولی نیست؛ اول عکس‌های یک پوشه را دسته‌بندی کنید.</p>}
        {products.length > 0 && (
          <div className={page.row}>
            <label>
              <input type="checkbox" checked={allSelected} onChange={(e) => (e.target.checked ? selectAll() : setSelected([]))} /> انتخاب همه برای ساخت
              {noted && ' (جز کالا‌های یادداشت‌دار)'}
            </label>
            {selected.length >= 2 && !confirmMerge && (
              <Button variant="secondary" onClick={() => setConfirmMerge(true)}>
                یکی کردن {formatCount(selected.length)} محصول انتخاب‌شده
              </Button>
            )}
          </div>
        )}
        {unkept.map((u, i) => (
          <p key={i} role="status" className={styles.warn}>
            {unkeptLine(u)}
          </p>
        ))}
        {confirmMerge && target && (
          <div role="alertdialog" aria-label="یکی کردن محصولات" className={page.row}>
            <p>
              «{target.name}» و {formatCount(selected.length - 1)} محصول دیگر یکی می‌شوند: نام و جزئیات «{target.name}» می‌ماند، عکس‌های بقیه به آن اضافه و
              بقیه از کاتالوگ برداشته می‌شوند.
            </p>
            <Button onClick={() => void merge()}>یکی کن</Button>
            <Button variant="secondary" onClick={() => setConfirmMerge(false)}>
              انصراف
            </Button>
          </div>
        )}
        {products.map((p) => {
          const e = edited(p);
          const s = salesEdit(p);
          const blank = e.name.trim() === '';
          return (
            <article key={p.id} className={styles.card} aria-label={p.name}>
              <label>
                <input
                  type="checkbox"
                  aria-label={`انتخاب ${p.name} برای ساخت`}
                  checked={selected.includes(p.id)}
                  onChange={(ev) => setSelected((all) => (ev.target.checked ? [...all, p.id] : all.filter((id) => id !== p.id)))}
                />
              </label>
              <label className={page.field}>
                نام محصول
                <LimitedInput limit={NAME_LIMIT} value={e.name} aria-invalid={blank || undefined} onText={(v) => edit(p, { name: v })} />
              </label>
              {carried[p.id] && (edits[p.id] || sales[p.id]) && <p className={styles.warn}>{carriedLine(carried[p.id]!)}</p>}
              {blank ? (
                <span className={page.error}>نام محصول خالی است</span>
              ) : (
                <span className={page.hint}>
                  {formatCount([...e.name].length)} از ۸۰ حرف
                </span>
              )}
              {p.note && (
                <div className={styles.note}>
                  <p>{p.note}</p>
                  <Button variant="secondary" onClick={() => void clearNote(p)}>
                    این کالا را می‌فروشیم؛ یادداشت برداشته شود
                  </Button>
                </div>
              )}
              <label className={page.field}>
                دسته
                <LimitedInput limit={CATEGORY_LIMIT} value={e.category} onText={(v) => edit(p, { category: v })} />
              </label>
              <label className={page.field}>
                رنگ‌ها (با ، جدا کنید)
                <input value={joinColours(e.colors)} onChange={(ev) => edit(p, { colors: splitColours(ev.target.value) })} />
              </label>
              <fieldset aria-label={`قیمت و موجودی ${p.name}`} className={styles.sales}>
                <legend>قیمت و موجودی</legend>
                <label className={page.field}>
                  قیمت (همان‌طور که در متن بیاید)
                  <LimitedInput limit={PRICE_LIMIT} value={s.price} onText={(v) => changeSales(p, { price: v })} />
                </label>
                <label className={page.field}>
                  قیمت پیش از تخفیف (اختیاری)
                  <LimitedInput
                    limit={PRICE_LIMIT}
                    value={s.old_price}
                    onText={(v) => changeSales(p, { old_price: v })}
                  />
                </label>
                <label>
                  <input
                    type="checkbox"
                    checked={s.in_stock === true}
                    onChange={(ev) => changeSales(p, { in_stock: ev.target.checked })}
                  />{' '}
                  موجود است
                </label>
                <p className={page.hint}>قیمت هرگز حدس زده یا حساب نمی‌شود؛ همین که می‌نویسید در متن‌ها می‌آید.</p>
                <Button variant="secondary" disabled={!salesChanged(p, sales[p.id])} onClick={() => void savePrice(p)}>
                  ثبت قیمت
                </Button>
              </fieldset>
              <label className={page.field}>
                جزئیات (فقط آنچه درست است)
                <LimitedTextArea rows={2} limit={DETAILS_LIMIT} value={e.details} onText={(v) => edit(p, { details: v })} />
              </label>
              {photosGoneLine(p) && <p className={styles.warn}>{photosGoneLine(p)}</p>}
              {photosMissingLine(p) && <p className={styles.warn}>{photosMissingLine(p)}</p>}
              <ul aria-label={`عکس‌های ${p.name}`} className={styles.photos}>
                {p.photos.map((ph, place) => (
                  <li key={`${photoFolder(p, ph)}\n${ph.rel_path}`}>
                    {missingPhotos(p).has(place) ? (
                      <span className={styles.missing}>
                        {`در پوشه نیست: ${ltrPath(ph.rel_path)}`}
                      </span>
                    ) : (
                      <img loading="lazy" src={assetUrl(joinFolderPath(photoFolder(p, ph), ph.rel_path))} alt={`${p.name} ${ph.color}`} />
                    )}
                    <span>{ph.color || '—'}</span>
                    {products.length >= 2 && (
                      <select
                        aria-label={`انتقال ${ph.rel_path}`}
                        value=""
                        onChange={(ev) => ev.target.value && movePhoto(p, ph, ev.target.value)}
                      >
                        <option value="">انتقال به…</option>
                        {products
                          .filter((o) => o.id !== p.id)
                          .map((o) => (
                            <option key={o.id} value={o.id}>
                              {moveTargets.get(o.id)}
                            </option>
                          ))}
                      </select>
                    )}
                  </li>
                ))}
              </ul>
              {confirmMove?.from.id === p.id && (
                <div role="alertdialog" aria-label={`انتقال آخرین عکس ${p.name}`} className={page.row}>
                  <p>{lastPhotoLine(p)}</p>
                  <Button variant="danger" onClick={() => void moveNow(confirmMove.from, confirmMove.photo, confirmMove.toId, true)}>
                    انتقال و حذف
                  </Button>
                  <Button variant="secondary" onClick={() => setConfirmMove(null)}>
                    انصراف
                  </Button>
                </div>
              )}
              <div className={page.row}>
                <Button disabled={!edits[p.id] || blank} onClick={() => void save(p)}>
                  ذخیره
                </Button>
                {confirmDelete === p.id ? (
                  <div role="alertdialog" aria-label={`حذف ${p.name}`} className={page.row}>
                    <p>«{p.name}» از کاتالوگ برداشته شود؟ عکس‌ها روی رایانه می‌مانند.</p>
                    <Button variant="danger" onClick={() => void remove(p)}>
                      بله، حذف شود
                    </Button>
                    <Button variant="secondary" onClick={() => setConfirmDelete(null)}>
                      انصراف
                    </Button>
                  </div>
                ) : (
                  <Button variant="secondary" onClick={() => setConfirmDelete(p.id)}>
                    حذف
                  </Button>
                )}
              </div>
            </article>
          );
        })}
      </section>

      <MakingStep making={making} products={products} selected={selected} />
    </div>
  );
}
