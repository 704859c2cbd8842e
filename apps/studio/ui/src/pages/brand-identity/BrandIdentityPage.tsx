// The brand's identity on this PC: logo, up to three colours, where the logo sits on finished
// pictures, and the contact lines that templates fill in.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { useAssistantChanged, usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { assetUrl, callCommand } from '../../core/bridge';
import type { BrandContact as IdentityContact, BrandIdentityView as BrandIdentity, Corner, LogoPlacement as Placement } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { useFocusAfterRefusal } from '../../widgets/fieldFocus';
import { pickOnePath } from '../../widgets/fileDialog';
import { formatCount } from '../../widgets/format';
import { LimitedInput } from '../../widgets/LimitedText';
import { RetryButton } from '../../widgets/RetryButton';
import styles from './BrandIdentityPage.module.css';

export type { BrandContact as IdentityContact, BrandIdentityView as BrandIdentity, LogoPlacement as Placement } from '../../core/commands.gen';

export const CORNERS: readonly { value: Corner; label: string }[] = [
  { value: 'auto', label: 'خودکار (کم‌شلوغ‌ترین گوشهٔ هر تصویر)' },
  { value: 'top_right', label: 'بالا، راست' },
  { value: 'top_left', label: 'بالا، چپ' },
  { value: 'bottom_right', label: 'پایین، راست' },
  { value: 'bottom_left', label: 'پایین، چپ' },
];

const COLOR_LABELS = ['رنگ اصلی', 'رنگ دوم', 'رنگ تأکید'] as const;
const DEFAULT_PLACEMENT: Placement = { corner: 'bottom_right', width_pct: 18, margin_pct: 4 };
const EMPTY_CONTACT: IdentityContact = { phone: '', address: '', website: '' };

/** "#" and exactly six hexadecimal digits, after trimming. */
export const isValidColor = (text: string) => /^#[0-9a-fA-F]{6}$/.test(text.trim());

/** The colour texts of the identity's first three colours (missing ones empty). */
export const identityColorTexts = (colors: readonly string[] | undefined): string[] => [0, 1, 2].map((i) => colors?.[i] ?? '');

/** The colours to store: the trimmed texts that are not empty, in their order. */
export const colorsToSave = (texts: readonly string[]) => texts.map((t) => t.trim()).filter((t) => t !== '');

/** The most characters of each contact line. */
export const CONTACT_LIMITS: Readonly<Record<keyof IdentityContact, number>> = { phone: 60, address: 300, website: 200 };

/** Whether a contact line is refused for what it holds: a control character (a tab pasted from a table, say). */
export const contactLineInvalid = (text: string) => /[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/.test(text);

// Where an action's answer is shown: beside the logo's buttons or beside the save button.
type Place = 'logo' | 'save';

export function BrandIdentityEditor({ brandName }: { brandName: string }) {
  const alive = useAlive();
  const [identity, setIdentity] = useState<BrandIdentity | null>(null);
  const [colors, setColors] = useState<string[]>(['', '', '']);
  const [placement, setPlacement] = useState<Placement>(DEFAULT_PLACEMENT);
  const [enabled, setEnabled] = useState(false);
  const [contact, setContact] = useState<IdentityContact>(EMPTY_CONTACT);
  const [message, setMessage] = useState<{ text: string; error: boolean; at: Place } | null>(null);
  const [failed, setFailed] = useState(false);
  const [reload, setReload] = useState(0);
  const generation = useRef(0);
  const section = useRef<HTMLElement>(null);
  const [refusals, setRefusals] = useState(0);

  const apply = (v: BrandIdentity) => {
    setIdentity(v);
    setColors(identityColorTexts(v.colors));
    setPlacement(v.placement ?? DEFAULT_PLACEMENT);
    setEnabled(!!v.enabled);
    setContact(v.contact ? { ...EMPTY_CONTACT, ...v.contact } : EMPTY_CONTACT);
  };

  useEffect(() => {
    const gen = ++generation.current;
    setIdentity(null);
    callCommand('get_brand_identity').then(
      (v) => {
        if (!alive.current || gen !== generation.current) return;
        setFailed(false);
        apply(v);
      },
      () => alive.current && gen === generation.current && setFailed(true),
    );
  }, [brandName, reload, alive]);
  useAssistantChanged(() => setReload((n) => n + 1));

  const change = useAction(
    (_at: Place, call: () => Promise<BrandIdentity>, _success: string) => {
      setMessage(null);
      return call();
    },
    {
      done: (answer, at, _call, success) => {
        generation.current++;
        apply(answer);
        setMessage({ text: success, error: false, at });
      },
      failed: (e, at) => {
        setMessage({ text: errorText(e), error: true, at });
        if (at === 'save') setRefusals((n) => n + 1);
      },
    },
  );
  const busy = change.busy;
  const run = change.run;
  // After a refused save, once the fields are enabled again, the keyboard goes to the first one in error.
  useFocusAfterRefusal(section, refusals, !busy);

  const logoPick = useAction(
    () => {
      setMessage(null);
      return pickOnePath({
        title: 'انتخاب لوگو',
        filters: [{ name: 'لوگو (SVG، PNG، JPEG، WebP)', extensions: ['svg', 'png', 'jpg', 'jpeg', 'webp'] }],
      });
    },
    {
      done: (path) => {
        if (path) void run('logo', () => callCommand('import_brand_logo_file', { path }), 'لوگو ذخیره شد و روی تصویر نهایی طرح‌ها و دسته‌ها قرار می‌گیرد.');
      },
      failed: (e) => setMessage({ text: errorText(e), error: true, at: 'logo' }),
    },
  );
  const chooseLogo = logoPick.run;

  const hasLogo = !!identity?.logo;
  const colorsInvalid = colors.some((c) => c.trim() !== '' && !isValidColor(c));
  const hasIdentity = hasLogo || (identity?.colors?.length ?? 0) > 0;
  const answerAt = (at: Place): ReactNode =>
    message?.at === at &&
    (message.error ? (
      <p role="alert" className={page.error}>
        {message.text}
      </p>
    ) : (
      <p role="status" className={styles.success}>
        {message.text}
      </p>
    ));
  const contactField = (key: keyof IdentityContact, label: string, ltr: boolean) => (
    <label className={styles.stack}>
      {label}
      <LimitedInput
        dir={ltr ? 'ltr' : undefined}
        limit={CONTACT_LIMITS[key]}
        value={contact[key]}
        aria-invalid={contactLineInvalid(contact[key]) || undefined}
        onText={(v) => setContact({ ...contact, [key]: v })}
      />
    </label>
  );

  return (
    <section id="identity" ref={section} className={page.box} aria-labelledby="identity-title">
      <h2 id="identity-title" className={page.sectionTitle}>
        هویت برند «{brandName}»
      </h2>
      <p className={page.hint}>
        رنگ‌ها، قالب‌ها را برای این برند رنگ می‌کنند و لوگو روی تصویر نهایی می‌نشیند. این‌ها فقط مال همین برندند. لوگو را از هر جای رایانه می‌توانید انتخاب کنید؛ اصل فایل دست‌نخورده می‌ماند.
      </p>
      {failed && (
        <div className={page.row}>
          <p role="alert">هویت برند خوانده نشد.</p>
          <RetryButton onRetry={() => setReload((n) => n + 1)} />
        </div>
      )}
      {!identity && !failed && <p role="status">در حال خواندن هویت برند...</p>}
      {identity?.is_test && <p className={page.hint}>این هویت آزمایشی و ساختگی است، نه هویت واقعی برند.</p>}
      <div className={styles.logoRow}>
        {hasLogo ? (
          <img className={styles.logo} src={`${assetUrl(identity!.logo!)}?v=${enabled}${colors[0] ?? ''}`} alt={`لوگوی ${brandName}`} />
        ) : (
          <div className={styles.noLogo}>بدون لوگو</div>
        )}
        <div className={page.row}>
          <Button variant="secondary" disabled={busy} onClick={() => void chooseLogo()}>
            انتخاب فایل لوگو
          </Button>
          <Button
            variant="secondary"
            disabled={busy || (hasLogo && !identity?.is_test)}
            onClick={() => void run('logo', () => callCommand('create_test_identity'), 'هویت آزمایشی ساخته شد.')}
          >
            ساخت هویت آزمایشی
          </Button>
          {hasIdentity && (
            <Button variant="danger" disabled={busy} onClick={() => void run('logo', () => callCommand('clear_brand_identity'), 'هویت حذف شد.')}>
              حذف هویت
            </Button>
          )}
          {answerAt('logo')}
        </div>
      </div>
      <fieldset className={styles.fieldset} disabled={busy}>
        <legend>رنگ‌های سازمانی</legend>
        {COLOR_LABELS.map((label, i) => {
          const text = colors[i] ?? '';
          const valid = isValidColor(text);
          return (
            <div key={label} className={styles.colorRow}>
              <label htmlFor={`identity-color-${i}`}>{label}</label>
              <input
                id={`identity-color-${i}`}
                dir="ltr"
                placeholder="#rrggbb"
                value={text}
                aria-invalid={text.trim() !== '' && !valid ? true : undefined}
                onChange={(e) => setColors((old) => old.map((c, j) => (j === i ? e.target.value : c)))}
              />
              <span className={styles.swatch} style={{ background: valid ? text.trim() : 'transparent' }} aria-hidden="true" />
            </div>
          );
        })}
        {colorsInvalid && (
          <p className={page.error}>
            رنگ را به شکل <bdi dir="ltr">#rrggbb</bdi> بنویسید، مثل <bdi dir="ltr">#6b3fa0</bdi>.
          </p>
        )}
      </fieldset>
      <fieldset className={styles.fieldset} disabled={busy}>
        <legend>جای لوگو روی تصویر</legend>
        <label className={styles.stack}>
          گوشه
          <select value={placement.corner} onChange={(e) => {
              const corner = CORNERS.find((c) => c.value === e.target.value)?.value;
              if (corner) setPlacement({ ...placement, corner });
            }}>
            {CORNERS.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <label className={styles.stack}>
          عرض لوگو: {formatCount(placement.width_pct)}٪ از عرض تصویر
          <input
            type="range"
            min={5}
            max={40}
            value={placement.width_pct}
            onChange={(e) => setPlacement({ ...placement, width_pct: Number(e.target.value) })}
          />
        </label>
        <label className={styles.stack}>
          فاصله از لبه: {formatCount(placement.margin_pct)}٪
          <input
            type="range"
            min={0}
            max={15}
            value={placement.margin_pct}
            onChange={(e) => setPlacement({ ...placement, margin_pct: Number(e.target.value) })}
          />
        </label>
        <label className={styles.check}>
          <input type="checkbox" checked={enabled} disabled={!hasLogo} onChange={(e) => setEnabled(e.target.checked)} />
          لوگو روی تصویر نهایی طرح‌ها و دسته‌ها قرار بگیرد
        </label>
        {!hasLogo && <p className={page.hint}>برای روشن کردن، اول لوگو انتخاب یا هویت آزمایشی بسازید.</p>}
      </fieldset>
      <fieldset className={styles.fieldset} disabled={busy}>
        <legend>اطلاعات تماس برند</legend>
        <p className={page.hint}>جای تلفن، نشانی و وب‌سایت در قالب‌ها با این‌ها پر می‌شود؛ جایی که خالی بماند در تصویر نمی‌آید.</p>
        {contactField('phone', 'تلفن', true)}
        {contactField('address', 'نشانی', false)}
        {contactField('website', 'وب‌سایت', true)}
      </fieldset>
      <div className={page.row}>
        <Button
          disabled={busy || colorsInvalid}
          onClick={() => void run('save', () => callCommand('set_brand_identity', { colors: colorsToSave(colors), placement, enabled, contact }), 'هویت برند ذخیره شد.')}
        >
          ذخیرهٔ هویت
        </Button>
        {answerAt('save')}
      </div>
    </section>
  );
}

export function BrandIdentityPage() {
  const { selectedBrand } = useApp();
  const navigate = useNavigate();
  usePageSummary('brand_identity', 'هویت برند', 'لوگو، رنگ‌ها و راه‌های تماس برند؛ روی هر تصویر نهایی می‌نشیند.');
  return (
    <div className={`${page.page} ${page.controls}`}>
      <h1 className={page.title}>هویت برند</h1>
      <p className={page.hint}>
        لوگو، رنگ‌ها و راه‌های تماس برند. لحن نوشتن، قاعده‌ها و سبک تصویر در «دفتر برند» است و پوشه‌ها و مدل‌های این رایانه در «تنظیمات».
      </p>
      {selectedBrand ? <BrandIdentityEditor brandName={selectedBrand.name} /> : <p>اول یک برند انتخاب کنید.</p>}
      <Button variant="secondary" onClick={() => navigate('/brand-book')}>
        رفتن به دفتر برند
      </Button>
    </div>
  );
}
