// The account's notices from the cloud service (subscription and credit warnings, support answers,
// administrator messages) with their read marks, and the channels that carry them: the e-mail
// address with its confirmation code, the phone number, SMS through the identity-service account
// and which category reaches which channel.
import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import type { EmailCodeOutcome, NoticeSettings as Settings, SmsNotices as Sms } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { Ltr } from '../../widgets/isolate';
import { RetryButton } from '../../widgets/RetryButton';
import {
  channelLabels,
  channelsNote,
  codeDigits,
  emailCodeResult,
  formatCount,
  formatDateTime,
  latinDigits,
  noticeCategories,
  noticeCategoryLabels,
  noticeRoute,
  noticeSeverityLabels,
  smsNoticeText,
  sortNotices,
  unreadByCategory,
  validateContact,
  type Notice,
} from '../../widgets/format';

export const contactLabels = { email: 'ایمیل', phone: 'شمارهٔ تلفن' } as const;

export function NoticesPage() {
  const { selectedBrand } = useApp();
  const navigate = useNavigate();
  const [error, setError] = useState('');
  const [category, setCategory] = useState<string | null>(null);
  const listRead = useLoad(() => callCommand('notices_list', { unreadOnly: false, before: null }), [selectedBrand?.id], {
    done: () => setError(''),
    failed: (e) => setError(errorText(e)),
  });
  const notices: Notice[] | null = listRead.value?.items ?? null;
  const unread = listRead.value?.unread ?? 0;
  const load = listRead.reload;
  usePageSummary('notices', 'هشدار‌ها و پیام‌ها', notices ? `${formatCount(unread)} مورد نخوانده.` : 'هشدار‌ها و پیام‌های حساب.');

  // The list is read again whether the mark went through or not.
  const marking = useAction(
    async (ids: string[]) => {
      try {
        await callCommand('notices_read', { ids });
      } finally {
        load();
      }
    },
    { failed: (e) => setError(errorText(e)) },
  );
  const busy = marking.busy;
  const markRead = marking.run;

  const counts = unreadByCategory(notices ?? []);
  const shown = sortNotices(notices ?? [], category);
  return (
    <div className={page.page}>
      <h1 className={page.title}>هشدار‌ها و پیام‌ها</h1>
      <p className={page.hint}>
        هشدار پیش از تمام شدن اشتراک یا اعتبار هوش مصنوعی هر برند، پاسخ پشتیبانی و پیام مدیر اینجاست. اعلان‌های کار تیمی (کار تازه،
        نظر) در «کار‌ها» می‌مانند. ایمیل و پیامک را از «تنظیم ایمیل و پیامک» در پایین همین صفحه انتخاب می‌کنید.
      </p>
      {error && (
        <p role="alert" className={page.error}>
          {error} <RetryButton onRetry={load} />
        </p>
      )}
      {!notices && !error && <p>در حال خواندن…</p>}
      {notices && (
        <>
          <div role="group" aria-label="دسته" className={page.controls}>
            <Button variant="secondary" aria-pressed={category === null} onClick={() => setCategory(null)}>
              همه ({formatCount(unread)} نخوانده)
            </Button>
            {noticeCategories.map((c) => (
              <Button key={c} variant="secondary" aria-pressed={category === c} onClick={() => setCategory(c)}>
                {noticeCategoryLabels[c]}
                {counts[c] ? ` (${formatCount(counts[c])})` : ''}
              </Button>
            ))}
            {unread > 0 && (
              <Button disabled={busy} onClick={() => markRead([])}>
                همه را خواندم
              </Button>
            )}
          </div>
          {shown.length === 0 && <p>موردی نیست.</p>}
          <ul aria-label="هشدار‌ها">
            {shown.map((n) => {
              const route = noticeRoute(n.link);
              return (
                <li key={n.id} className={page.box}>
                  <h3>
                    {n.read ? '' : '● '}
                    {n.title}{' '}
                    <span className={page.badge} data-severity={n.severity}>
                      {noticeSeverityLabels[n.severity] ?? n.severity}
                    </span>
                  </h3>
                  <p>{n.body}</p>
                  <p className={page.hint}>
                    {noticeCategoryLabels[n.category] ?? n.category} · {formatDateTime(n.created)}
                  </p>
                  <div className={page.controls}>
                    {route && (
                      <Button
                        disabled={busy}
                        onClick={async () => {
                          if (!n.read) await markRead([n.id]);
                          navigate(route);
                        }}
                      >
                        رسیدگی
                      </Button>
                    )}
                    {!n.read && (
                      <Button variant="secondary" disabled={busy} onClick={() => markRead([n.id])}>
                        خواندم: {n.title}
                      </Button>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        </>
      )}
      <details>
        <summary>تنظیم ایمیل و پیامک</summary>
        <NoticeChannelsSection />
      </details>
    </div>
  );
}

export function NoticeChannelsSection() {
  const settingsRead = useLoad<Settings>(() => callCommand('notice_settings'), []);
  const settings = settingsRead.value ?? null;
  const setSettings = settingsRead.set;
  const loadError = settingsRead.failed ? errorText(settingsRead.error) : '';
  const smsRead = useLoad<Sms>(() => callCommand('sms_notices_get'), []);
  const sms = smsRead.value ?? null;
  const setSms = smsRead.set;
  const [line, setLine] = useState<{ error: boolean; text: string } | null>(null);
  const [codeOpen, setCodeOpen] = useState(false);
  const [code, setCode] = useState('');

  type Said = { error: boolean; text: string } | string;
  // A step answers with what to say of its value, asked only while the section is open.
  const step = useAction(
    (call: () => Promise<() => Said>) => {
      setLine(null);
      return call();
    },
    {
      done: (say) => {
        const said = say();
        setLine(typeof said === 'string' ? { error: false, text: said } : said);
      },
      failed: (e) => setLine({ error: true, text: errorText(e) }),
    },
  );
  const busy = step.busy;
  const run = <T,>(call: () => Promise<T>, done: (value: T) => Said) => step.run(() => call().then((value) => () => done(value)));

  const emailCode = (result: EmailCodeOutcome) => {
    if (result.kind === 'confirmed') setSettings(result.settings);
    if (result.kind === 'sent') {
      setCodeOpen(true);
      setCode('');
    }
    if (result.kind === 'no_code' || result.kind === 'locked' || result.kind === 'already_confirmed' || result.kind === 'confirmed') {
      setCodeOpen(false);
      setCode('');
    }
    return emailCodeResult(result.kind);
  };

  return (
    <section aria-labelledby="channels-title">
      <h2 id="channels-title" className={page.sectionTitle}>
        رسیدن هشدار‌ها به ایمیل و پیامک
      </h2>
      {!settings ? (
        loadError ? (
          <p role="alert" className={page.error}>
            {loadError}
          </p>
        ) : (
          <p>در حال خواندن…</p>
        )
      ) : (
        <>
          <p>{channelsNote(settings.contact.connected)}</p>
          <p role={line?.error ? 'alert' : 'status'} className={line?.error ? page.error : undefined}>
            {line?.text ?? ''}
          </p>
          {(['email', 'phone'] as const).map((kind) => (
            <ContactForm
              key={kind}
              kind={kind}
              settings={settings}
              busy={busy}
              onSave={(value, clearing) =>
                run(
                  () => callCommand('notice_contact_set', { [kind]: value }),
                  (s) => {
                    setSettings(s);
                    if (kind === 'email') {
                      setCodeOpen(false);
                      setCode('');
                    }
                    return `${contactLabels[kind]} ${clearing ? 'پاک شد' : 'ذخیره شد'}.`;
                  },
                )
              }
            />
          ))}
          {settings.contact.email_set && !settings.contact.email_verified && settings.contact.connected.includes('email') && (
            <div className={page.controls}>
              <Button variant="secondary" disabled={busy} onClick={() => run(() => callCommand('notice_email_code_send'), emailCode)}>
                ارسال کد تأیید
              </Button>
              {codeOpen && (
                <>
                  <label className={page.field}>
                    کد شش‌رقمی
                    <input
                      dir="ltr"
                      inputMode="numeric"
                      autoComplete="one-time-code"
                      value={code}
                      onChange={(e) => setCode(codeDigits(e.target.value))}
                    />
                  </label>
                  <Button
                    disabled={busy || code.length !== 6}
                    onClick={() => run(() => callCommand('notice_email_code_confirm', { code }), emailCode)}
                  >
                    تأیید
                  </Button>
                </>
              )}
            </div>
          )}
          {sms && (
            <fieldset>
              <legend>پیامک از راه حساب تولوک</legend>
              <label>
                <input
                  type="checkbox"
                  checked={sms.enabled}
                  disabled={busy || !sms.linked}
                  onChange={(e) => {
                    const enabled = e.target.checked;
                    void run(
                      () => callCommand('sms_notices_set', { enabled }),
                      (s) => {
                        setSms(s);
                        return `پیامک اعلان‌های حساب ${s.enabled ? 'روشن' : 'خاموش'} شد.`;
                      },
                    );
                  }}
                />{' '}
                پیامک پایان اشتراک، کمبود اعتبار و خرید طرح
              </label>
              <p className={page.hint}>{smsNoticeText(sms)}</p>
            </fieldset>
          )}
          <table className={page.table}>
            <caption>کدام هشدار به کجا برسد</caption>
            <thead>
              <tr>
                <th>دسته</th>
                <th>ایمیل</th>
                <th>پیامک</th>
              </tr>
            </thead>
            <tbody>
              {settings.prefs.map((p) => {
                const label = noticeCategoryLabels[p.category] ?? p.category;
                return (
                  <tr key={p.category}>
                    <td>
                      {label}
                      {p.locked ? ' — همیشه روشن، چون به پول و اشتراک مربوط است' : ''}
                    </td>
                    {(['email', 'sms'] as const).map((channel) => (
                      <td key={channel}>
                        <input
                          type="checkbox"
                          aria-label={`${channelLabels[channel]} برای ${label}`}
                          checked={p[channel]}
                          disabled={busy || p.locked}
                          onChange={(e) => {
                            const enabled = e.target.checked;
                            void run(
                              () => callCommand('notice_pref_set', { category: p.category, channel, enabled }),
                              (s) => {
                                setSettings(s);
                                return `${channelLabels[channel]} برای «${label}» ${enabled ? 'روشن' : 'خاموش'} شد.`;
                              },
                            );
                          }}
                        />
                      </td>
                    ))}
                  </tr>
                );
              })}
            </tbody>
          </table>
          <p className={page.hint}>
            از پیام‌های منشی فقط تشکر خرید و تمدید و یادآوری پایان دوره ایمیل می‌شود؛ بقیه، از جمله پیشنهاد‌های ویژه، فقط در برنامه
            می‌آیند. انتخاب ردیف «پیشنهاد‌های ویژه» برای وقتی است که ایمیلشان روشن شود.
          </p>
        </>
      )}
    </section>
  );
}

function ContactForm({
  kind,
  settings,
  busy,
  onSave,
}: {
  kind: 'email' | 'phone';
  settings: Settings;
  busy: boolean;
  onSave: (value: string, clearing: boolean) => Promise<void>;
}) {
  const [value, setValue] = useState('');
  const [problem, setProblem] = useState('');
  const label = contactLabels[kind];
  const current = settings.contact[kind];
  const isSet = settings.contact[kind === 'email' ? 'email_set' : 'phone_set'];
  const verified = settings.contact[kind === 'email' ? 'email_verified' : 'phone_verified'];
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const text = value.trim();
    const bad = text === '' ? `${label} را بنویسید.` : validateContact(kind, text);
    if (bad) return setProblem(bad);
    await onSave(kind === 'phone' ? latinDigits(text) : text, false);
    setValue('');
  };
  return (
    <form aria-label={label} onSubmit={submit}>
      <p>
        {label} فعلی: {isSet ? <Ltr>{current}</Ltr> : 'ثبت نشده'}
        {isSet && !verified ? ' (هنوز تأیید نشده)' : ''}
      </p>
      <label className={page.field}>
        {kind === 'email' ? 'نشانی ایمیل تازه' : 'شمارهٔ تلفن تازه'}
        <input
          dir="ltr"
          type={kind === 'email' ? 'email' : 'tel'}
          maxLength={190}
          value={value}
          aria-invalid={problem ? true : undefined}
          onChange={(e) => {
            setValue(e.target.value);
            setProblem('');
          }}
        />
      </label>
      {problem && <p className={page.error}>{problem}</p>}
      <Button type="submit" disabled={busy}>
        ذخیرهٔ {label}
      </Button>
      {isSet && (
        <Button variant="secondary" disabled={busy} onClick={() => onSave('', true)}>
          پاک کردن {label}
        </Button>
      )}
    </form>
  );
}
