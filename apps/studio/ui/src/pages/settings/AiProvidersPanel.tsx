// Outside AI providers with the person's own keys: the studio finds the models each key reaches,
// measures them and picks one per task. One command per action; each answer is the new view.
import { useRef, useState } from 'react';
import { useAssistantChanged } from '../../assistant/pageContext';
import { callCommand } from '../../core/bridge';
import type { CloudView, DirectoryEntry, ModelRef, ProviderView } from '../../core/commands.gen';
import { errorText, namedErrorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { formatCount, formatDateTime, toPersianDigits } from '../../widgets/format';
import { Ltr } from '../../widgets/isolate';
import { WhyHint } from '../../widgets/WhyHint';

export type { CloudView };
export type Provider = ProviderView;

/** A provider the add form offers: a preset of the page or an entry of the directory. */
type ProviderPreset = Pick<DirectoryEntry, 'name' | 'endpoint' | 'note'> & { api?: string };

export const routingTasks = [
  ['write', 'نوشتن متن (کپشن، متن قالب، مطلب سایت)'],
  ['plan', 'برنامه‌ریزی دستیار'],
  ['vision', 'دیدن عکس محصول'],
  ['image_generate', 'ساخت پس‌زمینه'],
  ['image_edit', 'جدا کردن پس‌زمینه و اصلاح بخشی از تصویر'],
] as const;

export const providerPresets: ProviderPreset[] = [
  { name: 'AvalAI', endpoint: 'https://api.avalai.ir/v1', note: '' },
  { name: 'OpenAI', endpoint: 'https://api.openai.com/v1', note: '' },
  { name: 'Anthropic (Claude)', endpoint: 'https://api.anthropic.com', note: '', api: 'anthropic' },
  { name: 'OpenRouter', endpoint: 'https://openrouter.ai/api/v1', note: '' },
];

const MODES = [
  ['cloud', 'ابری (پیشنهادی): همهٔ کار‌ها با مدل‌های ابری؛ مدل محلی فقط اگر ابر پاسخ ندهد'],
  ['local', 'فقط مدل محلی این رایانه (برای آزمون)'],
  ['auto', 'اول مدل محلی، ابری وقتی محلی در دسترس نیست یا کارت گرافیک برای تصویر لازم است'],
] as const;

const TIERS: Record<string, string> = { best: 'بهترین', balanced: 'متعادل', fast: 'سریع', economical: 'اقتصادی' };

const ROLES: Record<string, string> = {
  copywriter: 'نویسندهٔ محتوا',
  sales_responder: 'پاسخ به مشتری',
  strategist: 'راهبرد',
  calendar_planner: 'برنامهٔ تقویم',
  analyst: 'تحلیل',
  reviewer: 'بازبینی',
  source_analyst: 'خواندن منابع و عکس',
  media_director: 'کارگردان رسانه',
};

/** A pin choice "provider|model" split at its first "|"; the empty value unpins. */
export function pinOf(value: string): ModelRef {
  const bar = value.indexOf('|');
  return bar < 0 ? { provider: '', model: '' } : { provider: value.slice(0, bar), model: value.slice(bar + 1) };
}

export function tierText(tiers: readonly string[] | undefined): string {
  if (!tiers || tiers.length === 0) return '—';
  if (['best', 'balanced', 'fast', 'economical'].every((t) => tiers.includes(t))) return 'بهترین از هر نظر';
  return tiers.map((t) => TIERS[t] ?? t).join('، ');
}

export function canShare(p: Provider, owner: boolean): boolean {
  return owner && p.api !== 'anthropic' && (p.shared || p.key_saved);
}

function badge(p: Provider): [string, string] {
  if (!p.enabled) return ['خاموش', page.badge!];
  if (!p.key_saved) return ['کلید لازم است', page.badgeWarn!];
  if (p.models > 0) return [`${formatCount(p.models)} مدل یافته‌شده`, page.badgeOk!];
  return ['کلید ثبت شده؛ مدل‌ها هنوز یافته نشده', page.badge!];
}

const seconds = (ms: number) => `${toPersianDigits(String(Math.round(ms / 100) / 10))} ثانیه`;

export function AiProvidersPanel({ developer = false }: { developer?: boolean }) {
  const alive = useAlive();
  const [view, setView] = useState<CloudView | null>(null);
  const [directory, setDirectory] = useState<ProviderPreset[]>(providerPresets);
  const [chosen, setChosen] = useState(providerPresets[0]!.endpoint);
  const [customName, setCustomName] = useState('');
  const [customEndpoint, setCustomEndpoint] = useState('');
  const [customApi, setCustomApi] = useState('');
  const [newKey, setNewKey] = useState('');
  const [addOpen, setAddOpen] = useState(false);
  const [keys, setKeys] = useState<Record<string, string>>({});
  const [changing, setChanging] = useState<Record<string, boolean>>({});
  const [removing, setRemoving] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);

  // The first read shows nothing when it fails; a later one keeps what is shown.
  const keepOld = useRef(false);
  const statusRead = useLoad(() => callCommand('cloud_status'), [], {
    done: setView,
    failed: () => !keepOld.current && setView(null),
  });
  const again = statusRead.reload;
  const status = () => {
    keepOld.current = true;
    again();
  };
  useLoad(() => callCommand('cloud_directory'), [], {
    done: (list) => {
      if (!Array.isArray(list) || list.length === 0) return;
      setDirectory(list);
      setChosen(list[0]!.endpoint);
    },
  });
  useNativeEvent('cloud-sync', status);
  useAssistantChanged(status);
  useNativeEvent('cloud-discover-progress', (e) => {
    const p = e.payload ?? {};
    setMessage({
      error: false,
      text:
        p.step === 'list'
          ? `در حال خواندن فهرست مدل‌های ${p.provider ?? ''}…`
          : `در حال سنجیدن ${p.model ?? ''} از ${p.provider ?? ''} (${formatCount((p.done ?? 0) + 1)} از ${formatCount(p.total ?? 0)})؛ هر سنجش تا یک دقیقه طول می‌کشد و برنامه گیر نکرده است.`,
    });
  });

  const act = async (run: () => Promise<CloudView>, done: string | ((v: CloudView) => string)): Promise<boolean> => {
    setBusy(true);
    setMessage(null);
    try {
      const next = await run();
      if (!alive.current) return false;
      setView(next);
      setMessage({ text: typeof done === 'string' ? done : done(next), error: false });
      return true;
    } catch (e) {
      if (alive.current) setMessage({ text: errorText(e), error: true });
      return false;
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const providers = view?.providers ?? [];
  const owner = view?.sync?.owner === true;
  const formShown = providers.length === 0 || addOpen;
  const entry = directory.find((d) => d.endpoint === chosen);
  const form =
    chosen === 'custom' || !entry
      ? { name: customName.trim(), endpoint: customEndpoint.trim(), api: customApi }
      : { name: entry.name, endpoint: entry.endpoint, api: entry.api ?? '' };
  const canAdd = !busy && newKey.trim() !== '' && form.endpoint !== '';

  const add = async () => {
    setBusy(true);
    setMessage({ text: `در حال ثبت ${form.name || 'ارائه‌دهنده'} و کلید آن…`, error: false });
    try {
      const next = await callCommand('cloud_provider_add', { name: form.name, endpoint: form.endpoint, key: newKey, api: form.api });
      if (!alive.current) return;
      setView(next);
      setNewKey('');
      setCustomName('');
      setCustomEndpoint('');
      setAddOpen(false);
    } catch (e) {
      if (alive.current) {
        setMessage({ text: errorText(e), error: true });
        setBusy(false);
      }
      return;
    }
    setMessage({ text: 'کلید ثبت شد؛ در حال یافتن و سنجیدن مدل‌ها (ممکن است یک دقیقه طول بکشد)…', error: false });
    try {
      const found = await callCommand('cloud_discover');
      if (!alive.current) return;
      setView(found);
      setMessage({ text: `${formatCount(found.discovered ?? 0)} مدل یافته و برای هر کار بهترین انتخاب شد.`, error: false });
    } catch (e) {
      if (alive.current) setMessage({ text: `${errorText(e)} ارائه‌دهنده و کلید ذخیره شده‌اند.`, error: true });
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const someReady = providers.some((p) => p.enabled && p.key_saved);
  const nameOf = (id: string) => providers.find((p) => p.id === id)?.name ?? id;

  return (
    <section id="cloud-providers" className={page.box} aria-labelledby="cloud-providers-title">
      <h2 id="cloud-providers-title" className={page.sectionTitle}>
        ارائه‌دهنده‌های ابری
      </h2>
      <p className={page.hint}>
        کلید سرویس هوش مصنوعی خود را بدهید. استودیو خودش مدل‌هایی را که کلید شما به آن‌ها دسترسی دارد پیدا می‌کند، می‌سنجد و برای هر کار
        بهترین را انتخاب می‌کند. کلید فقط در جای امن رمز‌های سیستم (<span dir="ltr">Secret Service</span>) می‌ماند؛ عکس فقط با رضایت همان کار
        فرستاده می‌شود.
      </p>
      {developer && (
        <fieldset>
          <legend>محل اجرای مدل‌ها (حالت سازنده)</legend>
          {MODES.map(([id, label]) => (
            <label key={id}>
              <input
                type="radio"
                name="model-mode"
                checked={view?.mode === id}
                disabled={busy || !view}
                onChange={() => void act(() => callCommand('cloud_mode_set', { mode: id }), 'حالت ذخیره شد.')}
              />{' '}
              {label}
            </label>
          ))}
        </fieldset>
      )}
      <ul aria-label="ارائه‌دهنده‌ها">
        {providers.map((p) => {
          const [label, style] = badge(p);
          const keyOpen = !p.key_saved || changing[p.id] === true;
          const typed = keys[p.id] ?? '';
          return (
            <li key={p.id} className={page.box}>
              <b>{p.name}</b> <span className={style}>{label}</span>
              {p.shared && <span className={page.badgeOk}>مشترک با پلمورا</span>}
              {p.api === 'anthropic' && <span className={page.badgeOk}>از نوع Anthropic</span>}
              {p.preferred && <span className={page.badgeOk}>ترجیح برای همهٔ کار‌ها</span>}
              <div dir="ltr">{p.endpoint}</div>
              {p.origin === 'pelmora' && (
                <p className={page.hint}>از پلمورا آمده است؛ برای به کار بردن آن در این رایانه کلیدش را این‌جا هم ثبت کنید.</p>
              )}
              {keyOpen && (
                <div className={page.controls}>
                  <label>
                    {p.key_saved ? `کلید تازهٔ ${p.name}` : `کلید سرویس ${p.name}`}{' '}
                    <input
                      type="password"
                      dir="ltr"
                      autoComplete="off"
                      spellCheck={false}
                      value={typed}
                      disabled={busy}
                      onChange={(e) => setKeys((k) => ({ ...k, [p.id]: e.currentTarget.value }))}
                    />
                  </label>
                  <Button
                    variant="secondary"
                    disabled={busy || typed.trim() === ''}
                    onClick={() =>
                      void act(
                        () => callCommand('cloud_provider_set_key', { id: p.id, key: typed }),
                        `کلید ${p.name} ثبت شد؛ برای یافتن مدل‌ها «یافتن دوبارهٔ مدل‌ها» را بزنید.`,
                      ).then((ok) => {
                        if (!ok) return;
                        setKeys((k) => ({ ...k, [p.id]: '' }));
                        setChanging((c) => ({ ...c, [p.id]: false }));
                      })
                    }
                  >
                    {`ثبت کلید ${p.name}`}
                  </Button>
                  {p.key_saved && (
                    <Button variant="secondary" disabled={busy} onClick={() => setChanging((c) => ({ ...c, [p.id]: false }))}>
                      انصراف
                    </Button>
                  )}
                </div>
              )}
              <label>
                <input
                  type="checkbox"
                  checked={p.shared}
                  disabled={busy || !canShare(p, owner)}
                  onChange={(e) => {
                    const shared = e.currentTarget.checked;
                    void act(
                      () => callCommand('cloud_share', { id: p.id, shared }),
                      shared
                        ? `کلید ${p.name} برای اتصال‌های مدل برند در پلمورا ثبت شد.`
                        : `اشتراک ${p.name} متوقف شد و اتصال‌های آن در پلمورا غیرفعال شدند.`,
                    );
                  }}
                />{' '}
                {`اشتراک ${p.name} با پلمورا`}
              </label>
              <p className={page.hint}>
                {p.api === 'anthropic'
                  ? 'این سرویس (از نوع Anthropic) فقط روی همین رایانه به کار می‌رود؛ پلمورا فقط سرویس‌های سازگار با OpenAI را می‌پذیرد.'
                  : owner
                    ? !p.key_saved && !p.shared
                      ? 'برای اشتراک، اول کلید این ارائه‌دهنده را ثبت کنید.'
                      : 'کلید به‌صورت مهروموم‌شده در پلمورا نگه داشته می‌شود تا پنل وب هم همین مدل‌ها را به کار ببرد.'
                    : 'فقط مالک برند می‌تواند کلید را با پلمورا به اشتراک بگذارد.'}
              </p>
              <label>
                <input
                  type="checkbox"
                  checked={p.preferred}
                  disabled={busy || !p.enabled}
                  onChange={(e) => {
                    const preferred = e.currentTarget.checked;
                    void act(
                      () => callCommand('cloud_provider_prefer', { id: p.id, preferred }),
                      preferred ? `مدل‌های ${p.name} برای همهٔ کار‌ها اول پرسیده می‌شوند.` : `ترجیح ${p.name} برداشته شد.`,
                    );
                  }}
                />{' '}
                {`ترجیح ${p.name} برای همهٔ کار‌ها`}
              </label>
              <div className={page.controls}>
                {!keyOpen && (
                  <Button variant="secondary" disabled={busy} onClick={() => setChanging((c) => ({ ...c, [p.id]: true }))}>
                    {`تغییر کلید ${p.name}`}
                  </Button>
                )}
                <Button
                  variant="secondary"
                  disabled={busy}
                  onClick={() =>
                    void act(
                      () => callCommand('cloud_provider_save', { id: p.id, name: p.name, endpoint: p.endpoint, enabled: !p.enabled }),
                      p.enabled ? `${p.name} خاموش شد.` : `${p.name} روشن شد.`,
                    )
                  }
                >
                  {p.enabled ? `خاموش کردن ${p.name}` : `روشن کردن ${p.name}`}
                </Button>
                {removing === p.id ? (
                  <span role="group" aria-label={`${p.name} و کلیدش از این رایانه حذف شود؟`}>
                    {`${p.name} و کلیدش از این رایانه حذف شود؟`}{' '}
                    <Button
                      variant="danger"
                      disabled={busy}
                      onClick={() => void act(() => callCommand('cloud_provider_remove', { id: p.id }), `${p.name} حذف شد.`).then(() => setRemoving(null))}
                    >
                      {`بله، حذف ${p.name}`}
                    </Button>
                    <Button variant="secondary" onClick={() => setRemoving(null)}>
                      انصراف
                    </Button>
                  </span>
                ) : (
                  <Button variant="danger" disabled={busy} onClick={() => setRemoving(p.id)}>
                    {`حذف ${p.name}`}
                  </Button>
                )}
              </div>
            </li>
          );
        })}
      </ul>
      {!formShown && (
        <div className={page.controls}>
          <Button
            variant="secondary"
            disabled={busy || !someReady}
            aria-describedby="discover-why"
            onClick={() => void act(() => callCommand('cloud_discover'), 'مدل‌ها یافته، سنجیده و برای هر کار انتخاب شدند.')}
          >
            {busy ? 'در حال کار…' : 'یافتن دوبارهٔ مدل‌ها'}
          </Button>
          <WhyHint id="discover-why" when={!someReady}>
            برای یافتن مدل‌ها دست‌کم یک ارائه‌دهندهٔ روشن با کلید لازم است.
          </WhyHint>
          <Button variant="secondary" disabled={busy} onClick={() => setAddOpen(true)}>
            افزودن ارائه‌دهندهٔ دیگر
          </Button>
        </div>
      )}
      {formShown && (
        <div className={page.box}>
          <h3>{providers.length === 0 ? 'افزودن نخستین ارائه‌دهنده' : 'افزودن ارائه‌دهنده'}</h3>
          {providers.length === 0 && (
            <p className={page.hint}>هنوز ارائه‌دهنده‌ای ندارید. سرویس را انتخاب کنید، کلیدش را وارد کنید و دکمه را بزنید.</p>
          )}
          <label>
            سرویس{' '}
            <select value={chosen} disabled={busy} onChange={(e) => setChosen(e.currentTarget.value)}>
              {directory.map((d) => (
                <option key={d.endpoint} value={d.endpoint}>
                  {d.name}
                </option>
              ))}
              <option value="custom">سرویس دیگر (نشانی دلخواه)</option>
            </select>
          </label>
          {chosen === 'custom' ? (
            <>
              <label>
                نام ارائه‌دهنده <input value={customName} disabled={busy} onChange={(e) => setCustomName(e.currentTarget.value)} />
              </label>
              <label>
                نشانی سرویس <input dir="ltr" value={customEndpoint} disabled={busy} onChange={(e) => setCustomEndpoint(e.currentTarget.value)} />
              </label>
              <label>
                نوع سرویس{' '}
                <select value={customApi} disabled={busy} onChange={(e) => setCustomApi(e.currentTarget.value)}>
                  <option value="">سازگار با OpenAI (بیشتر سرویس‌ها)</option>
                  <option value="anthropic">Anthropic (Claude) یا درگاه سازگار با آن</option>
                </select>
              </label>
              <p className={page.hint}>
                نشانی با https شروع می‌شود و برای نوع رایج به مسیر نسخه مانند <span dir="ltr">/v1</span> ختم می‌شود؛ برای نوع Anthropic
                نشانی پایه بس است.
              </p>
            </>
          ) : (
            entry && (
              <p>
                نشانی: <Ltr>{entry.endpoint}</Ltr>
                {entry.note && ` — ${entry.note}`}
              </p>
            )
          )}
          <label>
            کلید سرویس{' '}
            <input
              type="password"
              dir="ltr"
              autoComplete="off"
              spellCheck={false}
              value={newKey}
              disabled={busy}
              aria-describedby="new-key-hint"
              onChange={(e) => setNewKey(e.currentTarget.value)}
            />
          </label>
          <p id="new-key-hint" className={page.hint}>
            کلید را از پنل همان سرویس کپی کنید؛ دوباره نمایش داده نمی‌شود.
          </p>
          <div className={page.controls}>
            <Button disabled={!canAdd} aria-describedby="add-why" onClick={() => void add()}>
              افزودن و یافتن مدل‌ها
            </Button>
            <WhyHint id="add-why" when={!canAdd && !busy}>
              سرویس را انتخاب کنید و کلیدش را بنویسید.
            </WhyHint>
            {providers.length > 0 && (
              <Button variant="secondary" disabled={busy} onClick={() => setAddOpen(false)}>
                انصراف
              </Button>
            )}
          </div>
        </div>
      )}
      {message && (
        <p role={message.error ? 'alert' : 'status'} className={message.error ? page.error : undefined}>
          {message.text}
        </p>
      )}
      {view?.discovered_at ? (
        <p className={page.hint}>
          {`آخرین به‌روزرسانی مدل‌ها: ${formatDateTime(view.discovered_at)}`}
          {(view.added?.length ?? 0) > 0 &&
            `؛ ${formatCount(view.added!.length)} مدل تازه (${view.added!.slice(0, 3).join('، ')}${view.added!.length > 3 ? '، …' : ''})`}
          {(view.removed?.length ?? 0) > 0 && `؛ ${formatCount(view.removed!.length)} مدل کنار رفت`}
          . هر روز خودکار به‌روز می‌شود؛ مدل‌های تازه سنجیده و در صورت بهتر بودن جایگزین می‌شوند.
        </p>
      ) : null}
      {view && (view.discovered ?? 0) > 0 && (
        <div>
          <h3>{`مدل هر کار (${formatCount(view.discovered)} مدل یافته‌شده)`}</h3>
          <ul aria-label="مدل هر کار">
            {routingTasks.map(([task, label]) => {
              const choice = view.tasks?.[task]?.[0];
              const detail = view.details?.[task]?.[0];
              const pinned = view.pinned?.[task];
              const via = view.via_pelmora?.[task];
              const measured = detail && (detail.latency_ms != null || detail.quality != null);
              return (
                <li key={task} className={page.box}>
                  <b>{label}</b>{' '}
                  {choice ? (
                    <>
                      <Ltr>{choice.model}</Ltr> {`از ${nameOf(choice.provider)}`}
                      {pinned && <span className={page.badgeOk}>انتخاب شما</span>}
                    </>
                  ) : (
                    'هنوز مدلی برای این کار یافته نشده است'
                  )}
                  {via && (
                    <p className={page.hint}>{`اگر مدل‌های این رایانه پاسخ ندادند، از اتصال برند در پلمورا (${via}) استفاده می‌شود؛ هر بار یک کار از سهمیهٔ روزانهٔ برند حساب می‌شود و عکس فقط با رضایت شما می‌رود.`}</p>
                  )}
                  {choice && !measured && <p className={page.hint}>هنوز سنجیده نشده؛ با نخستین استفاده سنجیده می‌شود.</p>}
                  {choice && measured && (
                    <p>
                      {`سرعت: ${detail!.latency_ms != null ? seconds(detail!.latency_ms) : '—'} · کیفیت: ${
                        detail!.quality != null ? `${formatCount(Math.round(detail!.quality * 100))}٪` : 'سنجیده‌نشده'
                      } · رده: ${tierText(detail!.tiers)}`}
                    </p>
                  )}
                  <label>
                    تغییر مدل{' '}
                    <select
                      value={pinned ? `${pinned.provider}|${pinned.model}` : ''}
                      disabled={busy}
                      onChange={(e) => {
                        const pin = pinOf(e.currentTarget.value);
                        void act(() => callCommand('cloud_pin', { task, provider: pin.provider, model: pin.model }), 'ذخیره شد.');
                      }}
                    >
                      <option value="">انتخاب خودکار (پیشنهادی)</option>
                      {(view.options?.[task] ?? []).map((o) => (
                        <option key={`${o.provider}|${o.model}`} value={`${o.provider}|${o.model}`}>
                          {`${o.model} — ${nameOf(o.provider)}`}
                        </option>
                      ))}
                    </select>
                  </label>
                </li>
              );
            })}
          </ul>
        </div>
      )}
      {view && (
        <div id="sync">
          <h3 id="sync-title">همگام با پلمورا</h3>
          <p className={page.hint}>
            مدل انتخابی هر کار از ارائه‌دهندهٔ مشترک، اتصال مدل همان نقش برند در پلمورا می‌شود و اتصال‌هایی که در وب ساخته می‌شوند این‌جا هم
            دیده و به کار برده می‌شوند.{!owner && ' فقط مالک برند می‌تواند کلیدی را به اشتراک بگذارد؛ شما اتصال‌ها را می‌بینید.'}
          </p>
          <p className={page.hint}>
            همگام‌سازی خودکار است: هنگام باز شدن برنامه، بعد از هر تغییر در همین صفحه، هر پنج دقیقه و وقتی به برنامه برمی‌گردید. آنچه در
            پلمورا یا رایانهٔ دیگری از برند عوض شود، بالای همهٔ صفحه‌ها خبر داده می‌شود.
          </p>
          <p>
            {view.sync?.at ? `آخرین همگام‌سازی: ${formatDateTime(view.sync.at)}` : 'هنوز همگام‌سازی نشده است.'}
            {view.sync?.at && !view.sync.error && (view.sync.notices?.length ?? 0) === 0 && ' تغییری از پلمورا نبود.'}
            {(view.sync?.stopped?.length ?? 0) > 0 &&
              ` اشتراک ${view.sync!.stopped!.join('، ')} متوقف شد چون اتصال آن در پلمورا غیرفعال شد.`}
            {(view.sync?.added?.length ?? 0) > 0 && ` ${view.sync!.added!.join('، ')} از پلمورا افزوده شد.`}
          </p>
          {view.sync?.at && (
            <p className={page.hint}>
              {typeof view.sync.registry_revision === 'number'
                ? `فهرست ارائه‌دهنده‌ها، مدل‌ها و سنجش‌ها با رایانه‌های دیگر برند و وب یکی است (نسخهٔ ${formatCount(view.sync.registry_revision)}${
                    view.sync.registry_written ? '؛ یافته‌های این رایانه هم فرستاده شد' : ''
                  }).`
                : 'فهرست مشترک مدل‌ها هنوز روی پلمورا فعال نیست؛ اتصال‌های مدل همگام می‌شوند.'}
            </p>
          )}
          {(view.sync?.notices?.length ?? 0) > 0 && (
            <ul aria-label="تغییر‌های آخرین همگام‌سازی">
              {view.sync!.notices!.map((n) => (
                <li key={n}>{n}</li>
              ))}
            </ul>
          )}
          {view.sync?.error && (
            <p role="alert" className={page.error}>
              {namedErrorText('همگام‌سازی با پلمورا انجام نشد', { code: view.sync.error, params: {} })}
            </p>
          )}
          {(view.sync?.roles?.length ?? 0) > 0 && (
            <table className={page.table}>
              <caption>اتصال مدل نقش‌های برند در پلمورا</caption>
              <thead>
                <tr>
                  <th>نقش</th>
                  <th>مدل</th>
                  <th>انتخاب‌شده در</th>
                  <th>وضعیت</th>
                </tr>
              </thead>
              <tbody>
                {view.sync!.roles!.map((r) => (
                  <tr key={r.role}>
                    <td>{ROLES[r.role] ?? r.role}</td>
                    <td dir="ltr">{r.model}</td>
                    <td>{r.source === 'web' ? 'وب پلمورا' : 'استودیو'}</td>
                    <td>{r.healthy ? 'سالم' : 'خطا در آخرین استفاده'}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <Button variant="secondary" disabled={busy} onClick={() => void act(() => callCommand('cloud_sync'), 'با پلمورا همگام شد.')}>
            همگام‌سازی اکنون
          </Button>
        </div>
      )}
    </section>
  );
}
