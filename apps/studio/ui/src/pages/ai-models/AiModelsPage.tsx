// Which cloud model does each of the studio's tasks for the selected brand: the person's own
// choice, the brand's default set by its owner, or the task's default; and the models offered with
// their prices. The cost of work comes from the brand's AI credit whichever model is chosen.
import { useEffect, useState } from 'react';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { RetryButton } from '../../widgets/RetryButton';
import { formatCount, formatFixed, rateLine, toLocalAmount, type Currency } from '../../widgets/format';
import { useAccess, useAccountLocales } from '../../widgets/hooks';
import type { AiCatalogView, CatalogModelRow } from '../../core/commands.gen';

export type CatalogModel = CatalogModelRow;
export type Catalog = AiCatalogView;

export const TASKS: readonly { task: string; kind: string; name: string; text: string }[] = [
  { task: 'text', kind: 'chat', name: 'نوشتن متن پست', text: 'کپشن، عنوان و متن آگهی' },
  { task: 'assistant', kind: 'chat', name: 'دستیار', text: 'گفت‌وگو و کار‌هایی که دستیار انجام می‌دهد' },
  { task: 'vision', kind: 'chat', name: 'دیدن عکس', text: 'وقتی عکسی باید دیده و توضیح داده شود' },
  { task: 'image', kind: 'image', name: 'ساخت تصویر', text: 'پس‌زمینه و تصویر تازه' },
  { task: 'research', kind: 'chat', name: 'پژوهش', text: 'گردآوری و خلاصه‌کردن شواهد' },
];
const kindLabels: Readonly<Record<string, string>> = {
  chat: 'متن',
  image: 'تصویر',
  search: 'جست‌وجو',
  speech: 'گفتار',
  video: 'ویدیو',
  embedding: 'نمایه',
};
const sourceLabels = { mine: 'انتخاب شما', brand: 'پیش‌فرض برند', default: 'پیش‌فرض این کار' } as const;

export const modelName = (m: CatalogModel) => `${m.title_fa || m.title}${m.maker ? ` — ${m.maker}` : ''}`;

/** The models offered for a task: its kind, and for vision those that can see (all when none can). */
export function offeredModels(models: readonly CatalogModel[], task: string): CatalogModel[] {
  const kind = TASKS.find((t) => t.task === task)?.kind;
  const ofKind = models.filter((m) => m.kind === kind);
  if (task !== 'vision') return ofKind;
  const seeing = ofKind.filter((m) => m.abilities.includes('vision'));
  return seeing.length > 0 ? seeing : ofKind;
}

/** The model that does the task now and why. */
export function modelInEffect(catalog: Catalog, task: string): { model: CatalogModel; source: keyof typeof sourceLabels } | null {
  const kind = TASKS.find((t) => t.task === task)?.kind;
  const ofKind = catalog.models.filter((m) => m.kind === kind);
  for (const source of ['mine', 'brand'] as const) {
    const id = catalog.choices[source].find(([t]) => t === task)?.[1];
    const model = ofKind.find((m) => m.id === id);
    if (model) return { model, source };
  }
  const fallback = ofKind.find((m) => m.roles.includes(task)) ?? ofKind[0];
  return fallback ? { model: fallback, source: 'default' } : null;
}

/** A choice sent for a field ("mine" or "brand" of a task); `saved` once the service took it. */
interface SentChoice {
  model: string;
  saved: boolean;
}

const fieldKey = (task: string, brandDefault: boolean) => `${brandDefault ? 'brand' : 'mine'}:${task}`;

/** The choices still on their way: those saved are in the list read after their save. */
function keepUnsaved(sent: Readonly<Record<string, SentChoice>>): Readonly<Record<string, SentChoice>> {
  const left = Object.entries(sent).filter(([, c]) => !c.saved);
  return left.length === Object.keys(sent).length ? sent : Object.fromEntries(left);
}

/** The field's choice once its save answered: kept until the next read when saved, dropped when refused; a later choice stays. */
function settle(sent: Readonly<Record<string, SentChoice>>, key: string, model: string, saved: boolean) {
  if (sent[key]?.model !== model || sent[key]?.saved) return sent;
  if (saved) return { ...sent, [key]: { model, saved: true } };
  const { [key]: _, ...rest } = sent;
  return rest;
}

const dollars = new Intl.NumberFormat('fa-IR', { maximumFractionDigits: 6 });

/** A dollar price in the person's currency when a rate is known, else in dollars. */
export function priceText(price: number | null, currency: Currency | null, rate: number | null): string {
  if (price === null || price === undefined) return '—';
  if (currency && currency.code !== 'USD' && rate !== null) {
    const local = toLocalAmount(Math.round(price * 1e9), rate, currency.decimals);
    if (local !== undefined) return `${formatFixed(local, currency.decimals)} ${currency.name_fa}`;
  }
  return `$${dollars.format(price)}`;
}

export function AiModelsPage() {
  const { selectedBrand } = useApp();
  const access = useAccess();
  const locales = useAccountLocales();
  const [note, setNote] = useState('');
  // The choices sent whose field shows them until a read of the list made after their save lands,
  // so a field never falls back to the stored choice while its own is on its way.
  const [sent, setSent] = useState<Readonly<Record<string, SentChoice>>>({});
  const catalogRead = useLoad(() => callCommand('ai_catalog'), [selectedBrand], {
    enabled: !!selectedBrand,
    done: () => setSent((s) => keepUnsaved(s)),
  });
  const catalog = catalogRead.value ?? null;
  const choosing = useAction(
    (task: string, model: string, brandDefault: boolean) => {
      setNote('');
      setSent((s) => ({ ...s, [fieldKey(task, brandDefault)]: { model, saved: false } }));
      return callCommand('ai_choose', { role: task, model, brandDefault });
    },
    {
      done: (_, task, model, brandDefault) => {
        setSent((s) => settle(s, fieldKey(task, brandDefault), model, true));
        setNote(model ? 'انتخاب ذخیره شد.' : 'به حالت خودکار برگشت.');
        load();
      },
      failed: (_, task, model, brandDefault) => setSent((s) => settle(s, fieldKey(task, brandDefault), model, false)),
    },
  );
  const clearChoice = choosing.clear;
  // A read starting clears the failure shown, whichever of the two it was.
  const load = () => {
    clearChoice();
    catalogRead.reload();
  };
  useEffect(clearChoice, [clearChoice, selectedBrand]);
  // A choice sent for the brand before is not this brand's.
  useEffect(() => setSent({}), [selectedBrand]);
  const error = choosing.message || (catalogRead.failed && !catalogRead.loading ? errorText(catalogRead.error) : '');
  usePageSummary(
    'ai-models',
    'مدل‌های هوش مصنوعی',
    catalog ? `${formatCount(catalog.models.length)} مدل در دسترس.` : 'مدل هر کار و قیمت مدل‌ها.',
  );

  if (!selectedBrand)
    return (
      <div className={page.page}>
        <h1 className={page.title}>مدل‌های هوش مصنوعی</h1>
        <p>اول یک برند انتخاب کنید؛ مدل‌ها برای هر برند جداست.</p>
      </div>
    );

  const owner = ((access.view as { access?: { level?: number } } | null)?.access?.level ?? 0) >= 2;
  const rate = catalog?.rate_u ?? locales.rate?.rate_u ?? null;
  const saving = choosing.busy;
  const choose = choosing.run;

  return (
    <div className={page.page}>
      <h1 className={page.title}>مدل‌های هوش مصنوعی</h1>
      <p className={page.hint}>
        هر کار با مدلی انجام می‌شود. اگر چیزی انتخاب نکنید، مدل پیش‌فرض همان کار به کار می‌رود. مدل‌ها را با نام و سازنده
        می‌بینید؛ هزینهٔ کار از اعتبار همین برند کم می‌شود، هر مدلی که انتخاب کنید. کار روی همین رایانه هزینهٔ هوش مصنوعی ندارد.
      </p>
      <div aria-live="polite">
        {note && <p role="status">{note}</p>}
        {error && (
          <p role="alert" className={page.error}>
            {error} <RetryButton onRetry={load} />
          </p>
        )}
      </div>
      {!catalog && !error && <p>در حال خواندن مدل‌ها…</p>}
      {catalog && (
        <>
          <section className={page.box} aria-labelledby="task-models" aria-busy={saving || catalogRead.loading}>
            <h2 id="task-models" className={page.sectionTitle}>
              مدل هر کار
            </h2>
            {TASKS.map((t) => {
              const now = modelInEffect(catalog, t.task);
              const offered = offeredModels(catalog.models, t.task);
              const current = (source: 'mine' | 'brand') => {
                const stored = catalog.choices[source].find(([task]) => task === t.task)?.[1] ?? '';
                const id = sent[fieldKey(t.task, source === 'brand')]?.model ?? stored;
                return offered.some((m) => m.id === id) ? id : '';
              };
              const list = (source: 'mine' | 'brand', label: string) => (
                <label className={page.field}>
                  {label}
                  <select
                    value={current(source)}
                    disabled={saving || offered.length === 0}
                    onChange={(e) => {
                      // A change naming what the field already holds (the same event again) saves nothing.
                      if (e.target.value !== current(source)) void choose(t.task, e.target.value, source === 'brand');
                    }}
                  >
                    <option value="">خودکار</option>
                    {offered.map((m) => (
                      <option key={m.id} value={m.id}>
                        {modelName(m)}
                      </option>
                    ))}
                  </select>
                </label>
              );
              return (
                <div key={t.task} className={page.box} role="group" aria-label={t.name}>
                  <h3>{t.name}</h3>
                  <p className={page.hint}>{t.text}</p>
                  <p>
                    {now ? `اکنون: ${modelName(now.model)} (${sourceLabels[now.source]})` : 'اکنون مدلی برای این کار در دسترس نیست.'}
                  </p>
                  {list('mine', 'انتخاب من')}
                  {owner && list('brand', 'پیش‌فرض برند')}
                </div>
              );
            })}
            {!owner && <p className={page.hint}>پیش‌فرض برند را مالک برند تعیین می‌کند.</p>}
          </section>
          <section className={page.box} aria-labelledby="model-prices">
            <h2 id="model-prices" className={page.sectionTitle}>
              مدل‌های در دسترس و قیمت
            </h2>
            <p>
              قیمت متن بر اساس حجم: هر یک میلیون واحد ورودی یا خروجی (مدل‌های تصویر: هر تصویر). {rateLine(locales.rate, locales.currency)}
            </p>
            <table className={page.table}>
              <caption className="visually-hidden">مدل‌ها و قیمت</caption>
              <thead>
                <tr>
                  <th>مدل</th>
                  <th>نوع</th>
                  <th>ورودی</th>
                  <th>خروجی</th>
                  <th>هر تصویر</th>
                </tr>
              </thead>
              <tbody>
                {catalog.models.length === 0 && (
                  <tr>
                    <td colSpan={5}>اکنون مدلی در دسترس نیست.</td>
                  </tr>
                )}
                {catalog.models.map((m) => (
                  <tr key={m.id}>
                    <td>
                      {m.title_fa || m.title} {m.maker && <small>{m.maker}</small>}
                      {m.note_fa && <div>{m.note_fa}</div>}
                    </td>
                    <td>{kindLabels[m.kind] ?? m.kind}</td>
                    <td>{priceText(m.input, locales.currency, rate)}</td>
                    <td>{priceText(m.output, locales.currency, rate)}</td>
                    <td>{priceText(m.per_image, locales.currency, rate)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </section>
        </>
      )}
    </div>
  );
}
