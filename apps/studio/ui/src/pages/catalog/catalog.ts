// The product catalogue's records and the page's pure rules: the record sent for a product, the
// products "select all" takes, colour texts, the folder scan's lines, the analysis progress line
// and the page summary for the assistant.
import { formatCount } from '../../widgets/format';

import type {
  CatalogProgress,
  CatalogRunMark,
  FolderScan as ScanRecord,
  ProductView as Product,
  ProductPhoto,
  RouteChoice as VisionRoute,
  ScanPart,
} from '../../core/commands.gen';
import { isolatedName, ltrPath } from '../../widgets/isolate';

export type { CatalogProgress, Product, ProductPhoto, ScanPart, VisionRoute };

export type CutShortRun = CatalogRunMark;

/** The folder scan; the page's scan alone may carry the mark of a run that was cut short (newer
 * than the declarations the contract module was last written from). */
export type FolderScan = ScanRecord & { cut_short?: CutShortRun };

/** What the person typed on a product's card and has not saved: only the fields they changed, so
 * that the rest follow the product as it is read again. */
export type ProductEdit = Partial<Pick<Product, 'name' | 'category' | 'colors' | 'details'>>;

/** The sales facts as the card shows them: the stored ones with what the person changed. */
export interface SalesFacts {
  price: string;
  old_price: string;
  in_stock: boolean | null;
}
export type SalesEdit = Partial<SalesFacts>;

export const NAME_LIMIT = 80;
export const CATEGORY_LIMIT = 60;
export const DETAILS_LIMIT = 2000;
export const NOTES_LIMIT = 2000;
export const PRICE_LIMIT = 60;

export const RUNNING_STATES: ReadonlySet<string> = new Set(['describe', 'group']);
export const isRunning = (p: CatalogProgress | null): boolean => p !== null && RUNNING_STATES.has(p.state);

const photoRecords = (photos: readonly ProductPhoto[]) =>
  photos.map((p, i) => ({ rel_path: p.rel_path, color: p.color, position: i, folder: p.folder ?? '' }));

/** The record `catalog_update` takes: positions are the photos' places in the list; a photo moved in
 * from another folder keeps its folder. The product's photos as the page read them go with it, so
 * that the save changes only the photos the page added or took away, whatever a description of the
 * folder gave the product meanwhile. */
export function productRecord(product: Product | (Product & ProductEdit), photos: readonly ProductPhoto[] = product.photos) {
  return {
    name: product.name,
    category: product.category,
    colors: product.colors,
    details: product.details,
    folder: product.folder,
    photos: photoRecords(photos),
    note: product.note ?? '',
    read_photos: photoRecords(product.photos),
  };
}

/** The folder a photo of a product lies in: its own when it was moved in from another, else the product's. */
export const photoFolder = (product: Pick<Product, 'folder'>, photo: Pick<ProductPhoto, 'folder'>): string =>
  photo.folder || product.folder;

/** Whether two photos of products are one: the same path in the same folder. */
export const samePhoto = (a: ProductPhoto, aOf: Pick<Product, 'folder'>, b: ProductPhoto, bOf: Pick<Product, 'folder'>): boolean =>
  a.rel_path === b.rel_path && photoFolder(aOf, a) === photoFolder(bOf, b);

/** How often each text is in the list. */
const tally = (texts: readonly string[]): Map<string, number> => {
  const times = new Map<string, number>();
  for (const t of texts) times.set(t, (times.get(t) ?? 0) + 1);
  return times;
};

/**
 * How the move list «انتقال به…» names each product: its name and where its photos are, so that two
 * of one name can be told apart: its folder's last name (the whole path where two folders share one),
 * or «از رایانهٔ دیگر» for a product that has no folder on this computer (one the brand's other
 * computer made); where name and place are both the same, its first photo too (no two products hold
 * one photo), and where even that is (none), its place among them.
 */
export function moveTargetNames(products: readonly Product[]): Map<string, string> {
  const lastNames = new Map<string, Set<string>>();
  for (const p of products) if (p.folder) lastNames.set(folderLabel(p.folder), (lastNames.get(folderLabel(p.folder)) ?? new Set()).add(p.folder));
  const place = (p: Product) => {
    if (!p.folder) return 'از رایانهٔ دیگر';
    const last = folderLabel(p.folder);
    return `پوشهٔ ${(lastNames.get(last)?.size ?? 0) > 1 ? ltrPath(p.folder) : isolatedName(last)}`;
  };
  let texts = products.map((p) => `${isolatedName(p.name)} — ${place(p)}`);
  let times = tally(texts);
  texts = texts.map((t, i) => {
    if ((times.get(t) ?? 0) < 2) return t;
    const first = products[i]!.photos[0];
    return first ? `${t}، عکس ${ltrPath(first.rel_path)}` : `${t}، بی‌عکس`;
  });
  times = tally(texts);
  const seen = new Map<string, number>();
  texts = texts.map((t) => {
    if ((times.get(t) ?? 0) < 2) return t;
    seen.set(t, (seen.get(t) ?? 0) + 1);
    return `${t} (${formatCount(seen.get(t)!)})`;
  });
  return new Map(products.map((p, i) => [p.id, texts[i]!]));
}

/** The products without a note: "select all" takes only these. */
export const selectableProducts = (products: readonly Product[]): Product[] => products.filter((p) => !p.note);

/** A typed colour text: split at "،" or ",", trimmed, empty pieces dropped. */
export const splitColours = (text: string): string[] =>
  text
    .split(/[،,]/)
    .map((c) => c.trim())
    .filter((c) => c !== '');

export const joinColours = (colours: readonly string[]): string => colours.join('، ');

/** The sales facts a product's card starts from: its stored ones. */
export const salesOf = (p: Product): SalesFacts => ({ price: p.price ?? '', old_price: p.old_price ?? '', in_stock: p.in_stock ?? null });

/** The card's sales facts: the stored ones with the person's changes over them. */
export const salesShown = (p: Product, edit: SalesEdit | undefined): SalesFacts => ({ ...salesOf(p), ...edit });

export const salesChanged = (p: Product, edit: SalesEdit | undefined): boolean => {
  const stored = salesOf(p);
  const shown = salesShown(p, edit);
  return stored.price !== shown.price || stored.old_price !== shown.old_price || stored.in_stock !== shown.in_stock;
};

/** Typing of a card that a description run left with nowhere to stay, said with what it held. */
export interface UnkeptTyping {
  name: string;
  edit: ProductEdit;
  sales: SalesEdit;
}

export interface CarriedEdits {
  edits: Record<string, ProductEdit>;
  sales: Record<string, SalesEdit>;
  /** By product id: the names of the products whose typing came to its card. */
  carried: Record<string, string[]>;
  unkept: UnkeptTyping[];
}

/** The product a product gone from the list passed into: the one that now holds most of its
 * photos (the first of equals), or none when no photo of it is held. */
function heirOf(gone: Product, after: readonly Product[]): Product | null {
  let best: Product | null = null;
  let most = 0;
  for (const p of after) {
    const held = gone.photos.filter((ph) => p.photos.some((q) => samePhoto(q, p, ph, gone))).length;
    if (held > most) {
      best = p;
      most = held;
    }
  }
  return best;
}

/** The fields of `from` that `into` has not changed itself go over to it; those it has are left. */
function joinEdit<T extends object>(into: T | undefined, from: T): { joined: T; left: Partial<T> } {
  const joined = { ...(into ?? {}) } as T;
  const left: Partial<T> = {};
  for (const key of Object.keys(from) as (keyof T)[]) {
    if (into && key in into) {
      if (JSON.stringify(into[key]) !== JSON.stringify(from[key])) left[key] = from[key];
    } else {
      joined[key] = from[key];
    }
  }
  return { joined, left };
}

/**
 * The typing of the cards after the products are read again at a description run's end. A run folds
 * a product the person made nothing of (no saved name, price or post) into the product that takes
 * most of its photos: what was typed on its card and not saved goes to the card of that product,
 * over the fields its own card has not changed. What cannot go anywhere (no photo of it held any
 * more, or a field the other card changed too) is given back in `unkept`, so that nothing typed
 * disappears without a word.
 */
export function carryEdits(
  before: readonly Product[],
  after: readonly Product[],
  edits: Readonly<Record<string, ProductEdit>>,
  sales: Readonly<Record<string, SalesEdit>>,
): CarriedEdits {
  const present = new Set(after.map((p) => p.id));
  const out: CarriedEdits = { edits: {}, sales: {}, carried: {}, unkept: [] };
  for (const [id, e] of Object.entries(edits)) if (present.has(id)) out.edits[id] = e;
  for (const [id, s] of Object.entries(sales)) if (present.has(id)) out.sales[id] = s;
  for (const gone of before) {
    if (present.has(gone.id) || (!edits[gone.id] && !sales[gone.id])) continue;
    const heir = heirOf(gone, after);
    if (!heir) {
      out.unkept.push({ name: gone.name, edit: edits[gone.id] ?? {}, sales: sales[gone.id] ?? {} });
      continue;
    }
    const edit = joinEdit(out.edits[heir.id], edits[gone.id] ?? {});
    const sale = joinEdit(out.sales[heir.id], sales[gone.id] ?? {});
    if (Object.keys(edit.joined).length > 0) out.edits[heir.id] = edit.joined;
    if (Object.keys(sale.joined).length > 0) out.sales[heir.id] = sale.joined;
    if (Object.keys(edit.left).length > 0 || Object.keys(sale.left).length > 0) out.unkept.push({ name: gone.name, edit: edit.left, sales: sale.left });
    if (Object.keys(edit.left).length < Object.keys(edits[gone.id] ?? {}).length || Object.keys(sale.left).length < Object.keys(sales[gone.id] ?? {}).length)
      out.carried[heir.id] = [...(out.carried[heir.id] ?? []), gone.name];
  }
  return out;
}

/** What a card says of the typing that came to it from products a description folded into it. */
export const carriedLine = (names: readonly string[]): string =>
  `${names.map((n) => `«${n}»`).join(' و ')} در دسته‌بندی تازه به این محصول ${names.length > 1 ? 'پیوستند' : 'پیوست'}؛ آنچه روی ${names.length > 1 ? 'کارت‌هایشان' : 'کارتش'} نوشته و ذخیره نکرده بودید اینجا آمده است. برای نگه داشتنش «ذخیره» یا «ثبت قیمت» را بزنید.`;

/** What is said of typing a description run left with nowhere to stay, with the words typed. */
export function unkeptLine(u: UnkeptTyping): string {
  const parts: string[] = [];
  if (u.edit.name !== undefined) parts.push(`نام «${u.edit.name}»`);
  if (u.edit.category !== undefined) parts.push(`دسته «${u.edit.category}»`);
  if (u.edit.colors !== undefined) parts.push(`رنگ‌ها «${joinColours(u.edit.colors)}»`);
  if (u.edit.details !== undefined) parts.push(`جزئیات «${u.edit.details}»`);
  if (u.sales.price !== undefined) parts.push(`قیمت «${u.sales.price}»`);
  if (u.sales.old_price !== undefined) parts.push(`قیمت پیش از تخفیف «${u.sales.old_price}»`);
  if (u.sales.in_stock !== undefined) parts.push(u.sales.in_stock === true ? 'موجود است' : 'موجود نیست');
  return `آنچه روی کارت «${u.name}» نوشته و ذخیره نکرده بودید در دسته‌بندی تازه جایی برای ماندن پیدا نکرد (آن محصول به محصولی رفت که خودش همین‌ها را تغییر داده بود، یا عکسی از آن در کاتالوگ نماند): ${parts.join('، ')}. اگر لازم است، آن را روی کارت درست بنویسید.`;
}

/** The photos of the scan that are new to describe. */
export const newPhotos = (scan: FolderScan): number => Math.max(0, scan.described - scan.known);

/** Whether an analysis may start: photos chosen, and for new photos a model (with consent for the cloud). */
export function analysisPossible(folder: string, scan: FolderScan | null, consent: boolean): boolean {
  if (!folder || !scan || scan.described <= 0) return false;
  if (newPhotos(scan) === 0) return true;
  if (scan.vision.place === 'none') return false;
  return scan.vision.place !== 'cloud' || consent;
}

/** Whether the part's box is ticked: in the chosen list, or before any choice, the scan's own. */
export const partTicked = (part: ScanPart, chosen: readonly string[] | null): boolean =>
  chosen === null ? part.chosen : chosen.includes(part.name);

/** The chosen list after ticking or unticking one part, in the scan's part order. */
export function toggledParts(parts: readonly ScanPart[], chosen: readonly string[] | null, name: string, on: boolean): string[] {
  return parts.filter((p) => (p.name === name ? on : partTicked(p, chosen))).map((p) => p.name);
}

export const partLabel = (part: ScanPart, withLeftOut: boolean): string => {
  let line = `${part.name === '' ? 'خود پوشه' : isolatedName(part.name)}: ${formatCount(part.photos)} عکس`;
  if (part.not_product > 0) line += `، ${formatCount(part.not_product)} کنار گذاشته`;
  const all = part.photos + (withLeftOut ? part.not_product : 0);
  if (part.chosen && part.described < all) line += ` (این بار ${formatCount(part.described)})`;
  return line;
};

/** The section a photo of a folder lies in: its path's first folder, or "" for the folder itself. */
const photoSection = (relPath: string): string => {
  const slash = relPath.indexOf('/');
  return slash < 0 ? '' : relPath.slice(0, slash);
};

export const scanLine = (scan: FolderScan): string => {
  if (scan.described === 0) return 'در بخش‌های انتخاب‌شده عکس محصولی برای توصیف نیست.';
  const order =
    scan.over_limit > 0
      ? 'اول عکس‌هایی که هنوز در هیچ محصولی نیستند، بعد بقیه؛ هر دو به ترتیب خود پوشه و بعد زیرپوشه‌ها به ترتیب نام.'
      : 'اول عکس‌های خود پوشه، بعد هر زیرپوشه به ترتیب نام.';
  return `${formatCount(scan.described)} عکس توصیف می‌شود؛ ${order}`;
};

/** Whether the photos past the run's limit include some no product holds yet (then the advice is to run again). */
export const photosWait = (scan: FolderScan): boolean => scan.over_limit_new > 0;

export const overLimitLine = (scan: FolderScan): string =>
  photosWait(scan)
    ? `هر بار حداکثر ${formatCount(scan.limit)} عکس توصیف می‌شود؛ ${formatCount(scan.over_limit_new)} عکسِ بخش‌های انتخاب‌شده که هنوز در هیچ محصولی نیستند این بار بررسی نمی‌شوند. بعد از این بار، همین بخش‌ها را دوباره دسته‌بندی کنید؛ دفعهٔ بعد اول همین عکس‌ها برداشته می‌شوند.`
    : `هر بار حداکثر ${formatCount(scan.limit)} عکس توصیف می‌شود؛ ${formatCount(scan.over_limit)} عکس دیگرِ بخش‌های انتخاب‌شده در محصول‌ها هستند و این بار کنار می‌مانند: هر کدام در همان محصولی می‌ماند که دارد.`;

/** The catalogue's products of the folder with a photo in a section the run takes. */
export function earlierProducts(products: readonly Product[], folder: string, scan: FolderScan, chosen: readonly string[] | null): number {
  const taken = new Set(scan.parts.filter((p) => partTicked(p, chosen)).map((p) => p.name));
  return products.filter((p) => p.folder === folder && p.photos.some((ph) => taken.has(photoSection(ph.rel_path)))).length;
}

/** What a new description does to the products an earlier one made of the same sections. */
export const earlierLine = (count: number): string =>
  `${formatCount(count)} محصولِ این بخش‌ها از قبل در کاتالوگ است و دسته‌بندی دوباره آن‌ها را با محصول تازه عوض نمی‌کند: هر محصول به گروهی می‌رسد که بیشتر عکس‌هایش را دارد و نام و متن‌هایی که خودتان نوشته‌اید، قیمت و پیوند پست‌هایش را نگه می‌دارد؛ فقط عکس‌ها و متن‌هایی که دست نزده‌اید از توصیف تازه می‌آید. محصول‌هایی که خودتان نام، قیمت یا پستی برایشان گذاشته‌اید جدا می‌مانند و عکس‌هایشان را نگه می‌دارند، حتی اگر توصیف تازه آن عکس‌ها را در یک گروه یا در چند گروه بگذارد؛ عکسی هم که خودتان جابه‌جا کرده‌اید همان‌جا می‌ماند.`;

/** What a folder's product left without photos says: a description found its photos no longer in
 * its section (moved or deleted), and kept the product for what the person made of it. A product
 * shared by another member (no folder) says nothing. */
export const photosGoneLine = (p: Pick<Product, 'folder' | 'photos'>): string =>
  p.folder !== '' && p.photos.length === 0
    ? 'عکس‌های این محصول دیگر در بخش خودش در پوشه نیستند (جابه‌جا یا پاک شده‌اند)؛ خود محصول با نام، قیمت و پست‌هایش مانده است. اگر عکس‌ها به بخش دیگری رفته‌اند و محصول تازه‌ای از آن‌ها ساخته شده، با «انتقال به…» زیر عکس‌های آن، عکس‌ها را به این محصول بیاورید.'
    : '';

/** The photos of the product whose file is no longer where it lies, by their places in its list. */
export const missingPhotos = (p: Pick<Product, 'photos' | 'missing'>): Set<number> =>
  new Set((p.missing ?? []).filter((i) => i >= 0 && i < p.photos.length));

/** What a card says of photos gone from their folder on this computer (the folder renamed, moved
 * or not mounted, a file moved or deleted): how many, that the product stays, and how to bring the
 * photos back when a new description made another product of them. */
export function photosMissingLine(p: Pick<Product, 'photos' | 'missing'>): string {
  const n = missingPhotos(p).size;
  if (n === 0) return '';
  const which =
    n === p.photos.length
      ? 'عکس‌های این محصول دیگر در پوشهٔ خود روی این رایانه نیستند'
      : `${formatCount(n)} عکس از ${formatCount(p.photos.length)} عکس این محصول دیگر در پوشهٔ خود روی این رایانه نیست`;
  return `${which} (پوشه یا عکس جابه‌جا شده، نامش عوض شده یا پاک شده، یا دیسکش وصل نیست)؛ خود محصول با نام، قیمت و پست‌هایش مانده است. اگر عکس‌ها در پوشهٔ تازه‌شان دوباره دسته‌بندی شده‌اند و محصول تازه‌ای از آن‌ها ساخته شده، با «انتقال به…» زیر عکس‌های آن، عکس‌ها را به این محصول بیاورید.`;
}

/** What moving a product's last photo to another product takes with it: the product itself, with
 * its name and what else the person gave it (a price, posts). */
export function lastPhotoLine(p: Pick<Product, 'name' | 'price' | 'old_price' | 'last_posted_at'>): string {
  const made = [p.price || p.old_price ? 'قیمت' : '', p.last_posted_at != null ? 'پست‌هایش' : ''].filter((w) => w !== '');
  const what = made.length === 0 ? '' : ` با نام${made.length === 1 ? ' و ' : '، '}${made.join(' و ')}`;
  return `با انتقال آخرین عکس، محصول «${p.name}»${what} از کاتالوگ حذف می‌شود.`;
}

export const knownLine = (scan: FolderScan): string =>
  newPhotos(scan) === 0
    ? `همهٔ این ${formatCount(scan.described)} عکس قبلاً توصیف شده‌اند؛ فقط دوباره گروه‌بندی می‌شوند و عکسی فرستاده نمی‌شود.`
    : `${formatCount(scan.known)} عکس قبلاً توصیف شده‌اند و دوباره فرستاده نمی‌شوند.`;

/** The cloud service's name, or a plain word when the route has none. */
const serviceName = (service: string): string => service || 'سرویس ابری';

export const cloudConsentLine = (scan: FolderScan): string =>
  `نسخهٔ کوچک (حداکثر ۴۴۸ پیکسل) ${formatCount(newPhotos(scan))} عکس تازه برای توصیف به ${serviceName(scan.vision.service)} فرستاده می‌شود و عکس اصلی روی این رایانه می‌ماند؛ می‌پذیرم`;

export const fallbackConsentLine = (scan: FolderScan): string =>
  `اگر مدل این رایانه پاسخ نداد، فرستادن نسخهٔ کوچک عکس‌ها به ${serviceName(scan.vision.fallback)} را می‌پذیرم`;

export const exampleLine = (e: { rel_path: string; reason: string }): string =>
  `${ltrPath(e.rel_path)} — ${e.reason === 'screen' ? 'تصویر صفحه' : 'بخشی از یک طرح'}`;

/** The progress line of the analysis by its state. */
export function progressLine(p: CatalogProgress): string {
  switch (p.state) {
    case 'describe':
      return `توصیف عکس‌ها: ${formatCount(p.done)} از ${formatCount(p.total)} (چهار عکس با هم؛ عکس‌هایی که قبلاً توصیف شده‌اند دوباره فرستاده نمی‌شوند)`;
    case 'group':
      return 'گروه‌بندی عکس‌ها به محصول...';
    case 'done':
      return `${formatCount(p.products)} محصول پیدا شد؛ بازبینی و اصلاح کنید.`;
    case 'stopped':
      return `متوقف شد؛ ${formatCount(p.done)} عکسِ توصیف‌شده به ${formatCount(p.products)} محصول دسته‌بندی شد. اجرای دوباره عکس‌های توصیف‌شده را دوباره نمی‌فرستد.`;
    case 'canceled':
      return 'متوقف شد؛ هنوز عکسی توصیف نشده بود.';
    default:
      return '';
  }
}

/** What is said of a description run that the program's end cut short. */
export function cutShortLine(run: CutShortRun): string {
  const folder = ltrPath(run.folder);
  const taken =
    run.done > 0
      ? `${formatCount(run.done)} عکس از ${formatCount(run.total)} بررسی شده بود و توصیف‌هایشان نگه داشته شده است`
      : `هنوز عکسی از ${formatCount(run.total)} عکس توصیف نشده بود`;
  return `دسته‌بندی عکس‌های پوشهٔ ${folder} با بسته شدن برنامه نیمه‌تمام ماند: ${taken}. برای ساختن محصول‌ها «دسته‌بندی عکس‌ها به محصول» را دوباره بزنید؛ عکس‌های توصیف‌شده دوباره فرستاده نمی‌شوند.`;
}

/** The folder's last name ("پوشه" for none). */
export function folderLabel(folder: string): string {
  const parts = folder.split(/[\\/]/).filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1]! : 'پوشه';
}

/** The page's summary for the assistant; `making` is the make part, put before the folder's. */
export function catalogSummary(products: readonly Product[], scan: FolderScan | null, folder: string, making = ''): string {
  const selectable = selectableProducts(products).length;
  let s = `${formatCount(products.length)} محصول در کاتالوگ برند؛ ${formatCount(selectable)} محصول را «انتخاب همه» برمی‌دارد`;
  const noted = products.filter((p) => p.note);
  if (noted.length > 0)
    s += `؛ ${formatCount(noted.length)} محصول یادداشت دارد و فقط دستی انتخاب می‌شود (${noted.map((p) => p.name).join('، ')})`;
  s += making;
  if (scan) {
    s += `؛ پوشهٔ ${folderLabel(folder)}: ${formatCount(scan.described)} عکس برای توصیف، ${formatCount(scan.not_product)} تصویر صفحه یا طرح کنار گذاشته، ${formatCount(scan.over_limit)} عکس بیش از حد یک بار؛ توصیف `;
    if (scan.vision.place === 'cloud') s += `در ${serviceName(scan.vision.service)} و فقط با رضایت کاربر`;
    else if (scan.vision.place === 'local') s += 'روی همین رایانه';
    else s += 'ممکن نیست (مدلی برای توصیف عکس نیست)';
  }
  return s;
}

/** Of the selected ids, the product that stays in a merge: the first in catalogue order. */
export function mergeTarget(products: readonly Product[], selected: readonly string[]): Product | null {
  return products.find((p) => selected.includes(p.id)) ?? null;
}
