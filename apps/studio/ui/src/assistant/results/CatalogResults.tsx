// The assistant's results on the catalogue's photo folders and products, the work library, the ad
// scenarios and the occasions ahead.
import { useEffect, useState, type ReactNode } from 'react';
import { callCommand } from '../../core/bridge';
import { commandsBuilt } from '../../core/built';
import { persianDateText } from '../../widgets/format';
import { LibraryThumb } from '../../widgets/photo/LibraryThumb';
import type { StepResult } from '../plan';
import { count, fields, labelOf, Lines, num, records, ResultLink, text, texts, type Fields } from './resultParts';

export const scenarioPerLabels: Readonly<Record<string, string>> = {
  product: 'برای هر محصول',
  set: 'برای یک مجموعه',
  campaign: 'برای کمپین',
};

const dayFormat = new Intl.DateTimeFormat('fa-IR-u-ca-persian', { weekday: 'long', day: 'numeric', month: 'long' });

/** A year-month-day taken at 12:00 local time, as weekday, day and month of the Solar Hijri calendar. */
export function persianDay(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return date;
  return persianDateText(dayFormat, new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12));
}

/** One product as a line; a changed product says so first. */
export function productLine(product: Fields, changed: boolean): string {
  const photos = Array.isArray(product.photos) ? product.photos.length : 0;
  const colors = texts(product.colors);
  const category = text(product.category);
  const details = text(product.details);
  return (
    (changed ? 'اصلاح شد: ' : '') +
    text(product.name) +
    (category ? ` (${category})` : '') +
    (photos > 0 ? `؛ ${count(photos)} عکس` : '') +
    (colors.length > 0 ? `؛ رنگ‌ها: ${colors.join('، ')}` : '') +
    (details ? `؛ ${details}` : '')
  );
}

function visionText(vision: Fields): string {
  if (vision.place === 'cloud') return `توصیف در ${text(vision.service)} (با رضایت شما)`;
  if (vision.place === 'local') return 'توصیف روی همین رایانه';
  return 'مدلی برای توصیف عکس در دسترس نیست';
}

function folderLine(folder: Fields): string {
  const scan = fields(folder.scan);
  return (
    `${text(folder.name)}: ${count(scan.described)} عکس برای توصیف` +
    (num(scan.over_limit) > 0 ? `، ${count(scan.over_limit)} عکس بیش از حد یک بار` : '') +
    (num(scan.not_product) > 0 ? `، ${count(scan.not_product)} تصویر صفحه یا فایل طراحی کنار گذاشته` : '') +
    `؛ ${visionText(fields(scan.vision))}`
  );
}

function occasionLine(o: Fields): string {
  const left = num(o.days_left);
  return (
    `${text(o.title_fa)} — ${persianDay(text(o.date))}، ` +
    (left === 0 ? 'امروز' : `${count(left)} روز دیگر`) +
    (o.approx === true ? ' (تاریخ تقریبی)' : '')
  );
}

function scenarioLine(s: Fields): string {
  const per = text(s.per);
  return `${text(s.title_fa)} — ${labelOf(scenarioPerLabels, per)}` + (s.available === false ? ' (هنوز اجرا نمی‌شود)' : '');
}

interface FoundPhoto {
  name: string;
  folder: string;
  relPath: string;
}

/**
 * A work-library photo found by its relative path: the first listed item of that path that is a
 * photo, shown as its thumbnail; nothing when none is found or the listing fails.
 */
export function LibraryResultThumb({ name }: { name: string }) {
  const [found, setFound] = useState<FoundPhoto | null>(null);
  const built = commandsBuilt('library_items', 'library_thumb');
  useEffect(() => {
    if (!built || !name) return;
    let alive = true;
    callCommand<{ items?: unknown }>('library_items', { filter: { text: name, limit: 20 } }).then(
      (answer) => {
        if (!alive) return;
        const item = records(fields(answer).items).find((i) => i.rel_path === name && i.kind === 'photo');
        setFound(item ? { name, folder: text(item.folder), relPath: name } : null);
      },
      () => alive && setFound(null),
    );
    return () => {
      alive = false;
    };
  }, [built, name]);
  if (!found || found.name !== name) return null;
  return <LibraryThumb folder={found.folder} relPath={found.relPath} />;
}

function libraryItemLine(item: Fields): string {
  const product = text(item.product);
  const shoot = text(item.shoot);
  return (
    text(item.name) +
    (product ? ` — ${product}` : '') +
    (num(item.priority) > 0 ? ` — اولویت ${count(item.priority)}` : '') +
    (shoot ? ` (${shoot})` : '')
  );
}

function LibraryView({ result }: { result: StepResult }) {
  const read = fields(result.read);
  const counts = fields(read.counts);
  const items = records(read.items);
  return (
    <div>
      <p>
        {`کتابخانه: ${count(counts.total)} عکس؛ ${count(counts.raw)} خام، ${count(counts.selected)} نگه‌داشته، ` +
          `${count(counts.rejected)} کنار گذاشته. ${count(read.total)} عکس با این فیلتر.`}{' '}
        <ResultLink to="/library">کتابخانهٔ کار</ResultLink>
      </p>
      {items.length > 0 && (
        <ul aria-label="عکس‌های کتابخانه">
          {items.map((item, i) => (
            <li key={`${text(item.name)}-${i}`}>
              <LibraryResultThumb name={text(item.name)} />
              <span dir="auto">{libraryItemLine(item)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

type View = (r: StepResult) => ReactNode;

/** The views of these kinds, by kind. */
export const CATALOG_RESULT_VIEWS: Readonly<Record<string, View>> = {
  folders: (r) => (
    <Lines items={records(r.items).map(folderLine)} empty="هنوز پوشهٔ عکسی به استودیو داده نشده است." />
  ),
  product_changed: (r) => <p>{productLine(fields(r.product), true)}</p>,
  library: (r) => <LibraryView result={r} />,
  library_marked: (r) => <p>{`برچسب برای ${count(r.photos)} عکس ثبت شد. فایل‌ها دست نخورد.`}</p>,
  scenarios: (r) => <Lines items={records(r.items).map(scenarioLine)} />,
  occasions: (r) => (
    <Lines items={records(fields(r.view).items).map(occasionLine)} empty="مناسبتی در پیش نیست." />
  ),
};
