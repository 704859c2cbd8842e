// Sign-in: through the identity service Tolvek, with a password (and a second-step code when the
// account asks for one), a new account, or a new password with a reset code.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { DEFAULT_SERVER_URL, serverAddress } from '../../core/config';
import { errorText, signedOutErrorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useAlive } from '../../core/useAlive';
import type { Settings } from '../../core/types';
import { Button } from '../../widgets/Button';
import { Ltr } from '../../widgets/isolate';
import { TextField } from '../../widgets/TextField';
import { WhyHint } from '../../widgets/WhyHint';
import { useDeveloperMode } from '../settings/useDeveloperMode';
import styles from './LoginPage.module.css';

type View = 'signin' | 'signup' | 'reset';

const SECOND_STEP = 'auth.second_step_required';

const codeOf = (e: unknown) => (typeof e === 'object' && e !== null ? (e as { code?: unknown }).code : undefined);

/** A password the person chooses (a new account's, or a new one with a reset code). */
const NEW_PASSWORD = { type: 'password', required: true, minLength: 12, autoComplete: 'new-password' } as const;

/** Input properties that bind a field to one piece of page state. */
const bound = (value: string, set: (value: string) => void) => ({ value, onText: set });

/** The heading and the lead line that open each view. */
function ViewHead({ title, lead }: { title: string; lead: string }) {
  return (
    <>
      <h1 className={styles.title}>{title}</h1>
      <p className={styles.lead}>{lead}</p>
    </>
  );
}

/** A failure's sentence, when there is one. */
function ErrorLine({ text }: { text: string }) {
  return text ? (
    <p role="alert" className={styles.error}>
      {text}
    </p>
  ) : null;
}

/**
 * The address sign-in goes to. In developer mode it can be changed here, before there is a session
 * (the settings page, which also offers it, opens only after sign-in); it is saved as the settings'
 * server address, which every request then uses. Saving writes the whole settings record, so it
 * waits until the settings were read: a record made up without them would drop every allowed folder.
 */
function ServerLine({ server }: { server: string }) {
  const { settings, saveSettings } = useApp();
  const { developer } = useDeveloperMode();
  const [address, setAddress] = useState(server);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  useEffect(() => setAddress(server), [server]);
  const save = useAction(
    (read: Settings) => {
      setMessage(null);
      return saveSettings({ ...read, server_url: address.trim() });
    },
    {
      done: () => setMessage({ text: 'نشانی ذخیره شد ✓', error: false }),
      failed: (err) => setMessage({ text: `خطا در ذخیره: ${errorText(err)}`, error: true }),
    },
  );
  const saving = save.busy;

  if (!developer) {
    return (
      <p className={styles.server}>
        نشانی پلمورا: <Ltr>{server}</Ltr>
      </p>
    );
  }
  const use = async (e: FormEvent) => {
    e.preventDefault();
    if (settings) await save.run(settings);
  };
  return (
    <form className={styles.server} onSubmit={(e) => void use(e)}>
      <TextField label="آدرس سرور پلمورا (حالت سازنده)" value={address} placeholder={DEFAULT_SERVER_URL} dir="ltr" onText={setAddress} />
      <Button
        type="submit"
        variant="secondary"
        loading={saving}
        disabled={!settings || address.trim() === '' || address.trim() === server}
        aria-describedby={settings ? undefined : 'server-unread'}
      >
        استفاده از این نشانی
      </Button>
      <WhyHint id="server-unread" when={!settings}>
        تنظیمات خوانده نشد؛ نشانی را پس از باز کردن دوبارهٔ برنامه عوض کنید.
      </WhyHint>
      {message && (
        <p role={message.error ? 'alert' : 'status'} className={message.error ? styles.error : styles.status}>
          {message.text}
        </p>
      )}
    </form>
  );
}

/** The end of each form: its error line and its submit button, which names the request while it runs. */
function FormEnd({ error, busy, label, busyLabel }: { error: string; busy: boolean; label: string; busyLabel: string }) {
  return (
    <>
      <ErrorLine text={error} />
      <Button type="submit" loading={busy}>
        {busy ? busyLabel : label}
      </Button>
    </>
  );
}

export function LoginPage() {
  const { login, loginWithTolvek, cancelTolvek, settings, sessionNotice } = useApp();
  const navigate = useNavigate();
  const server = serverAddress(settings);

  const [view, setView] = useState<View>('signin');
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [otp, setOtp] = useState('');
  const [resetCode, setResetCode] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [businessName, setBusinessName] = useState('');
  const [contact, setContact] = useState('');
  const [secondStep, setSecondStep] = useState(false);
  const [busy, setBusy] = useState(false);
  const [formError, setFormError] = useState('');
  const [waiting, setWaiting] = useState(false);
  const [tolvekError, setTolvekError] = useState('');
  const [resetDone, setResetDone] = useState(false);

  // A running identity-service attempt belongs to this page: leaving the page (say, after a
  // password sign-in) stops it, so that it neither polls on nor signs in and navigates later.
  const mounted = useAlive();
  const tolvekRunning = useRef(false);
  useEffect(() => {
    return () => {
      if (tolvekRunning.current) {
        tolvekRunning.current = false;
        cancelTolvek();
      }
    };
  }, [cancelTolvek]);

  const startTolvek = async () => {
    setFormError('');
    setTolvekError('');
    setWaiting(true);
    tolvekRunning.current = true;
    try {
      await loginWithTolvek();
      tolvekRunning.current = false;
      if (mounted.current) navigate('/brand-select');
    } catch (e) {
      tolvekRunning.current = false;
      if (mounted.current) setTolvekError(signedOutErrorText(e, server));
    } finally {
      if (mounted.current) setWaiting(false);
    }
  };

  /** One form request: clears the error line, holds the busy state, and shows a failure's sentence. */
  const runForm =
    (action: () => Promise<void>, failed: (err: unknown) => void = (err) => setFormError(signedOutErrorText(err, server))) =>
    async (e: FormEvent) => {
      e.preventDefault();
      setFormError('');
      setBusy(true);
      try {
        await action();
      } catch (err) {
        failed(err);
      } finally {
        setBusy(false);
      }
    };

  const submitSignIn = runForm(
    async () => {
      await login(username, password, secondStep ? otp.trim() : undefined);
      navigate('/brand-select');
    },
    (err) => {
      // The second step is asked for by showing its field; the error line stays empty.
      if (codeOf(err) === SECOND_STEP) setSecondStep(true);
      else setFormError(signedOutErrorText(err, server));
    },
  );

  const submitSignUp = runForm(async () => {
    const made = await callCommand('auth_signup', {
      serverUrl: server,
      request: { username: username.trim(), password, business_name: businessName.trim(), contact: contact.trim() },
    });
    await login(typeof made === 'string' ? made : username.trim(), password);
    navigate('/brand-select');
  });

  const submitReset = runForm(async () => {
    await callCommand('auth_redeem_reset', {
      serverUrl: server,
      request: { username: username.trim(), code: resetCode.trim(), new_password: newPassword },
    });
    setResetDone(true);
    setView('signin');
    setPassword('');
    setResetCode('');
    setNewPassword('');
  });

  const switchTo = (next: View) => {
    setFormError('');
    if (next === 'reset') setResetDone(false);
    setView(next);
  };

  let body;
  if (view === 'signup') {
    body = (
      <>
        <ViewHead
          title="ساخت حساب تازه"
          lead="حساب، مجموعه و اولین برند شما همین حالا ساخته می‌شود و اعتبار آزمایشی می‌گیرید. بعد می‌توانید پلن یا بستهٔ اعتبار بخرید."
        />
        <form className={styles.form} onSubmit={submitSignUp}>
          <TextField
            label="نام کاربری (حروف انگلیسی کوچک، عدد و . _ -)"
            dir="ltr"
            required
            minLength={3}
            limit={50}
            autoFocus
            autoComplete="username"
            {...bound(username, setUsername)}
          />
          <TextField label="رمز (دست‌کم ۱۲ نویسه)" {...NEW_PASSWORD} {...bound(password, setPassword)} />
          <TextField
            label="نام کسب‌وکار یا برند"
            required
            limit={100}
            {...bound(businessName, setBusinessName)}
          />
          <TextField
            label="ایمیل یا تلفن (اختیاری)"
            dir="ltr"
            limit={100}
            autoComplete="email"
            {...bound(contact, setContact)}
          />
          <FormEnd error={formError} busy={busy} label="ساخت حساب و ورود" busyLabel="در حال ساخت حساب..." />
          <Button variant="secondary" onClick={() => switchTo('signin')}>
            حساب دارم؛ ورود
          </Button>
        </form>
      </>
    );
  } else if (view === 'reset') {
    body = (
      <>
        <ViewHead
          title="رمز تازه با کد بازنشانی"
          lead="کد بازنشانی را مدیر حساب شما یا پشتیبانی پلمورا می‌دهد. کد یک ساعت اعتبار دارد و فقط یک بار کار می‌کند."
        />
        <form className={styles.form} onSubmit={submitReset}>
          <TextField label="نام کاربری" dir="auto" required autoFocus {...bound(username, setUsername)} />
          <TextField
            label="کد بازنشانی"
            dir="ltr"
            required
            minLength={12}
            autoComplete="off"
            {...bound(resetCode, setResetCode)}
          />
          <TextField label="رمز تازه (دست‌کم ۱۲ نویسه)" {...NEW_PASSWORD} {...bound(newPassword, setNewPassword)} />
          <FormEnd error={formError} busy={busy} label="ثبت رمز تازه" busyLabel="در حال ثبت..." />
          <Button variant="secondary" onClick={() => switchTo('signin')}>
            بازگشت به ورود
          </Button>
        </form>
      </>
    );
  } else {
    body = (
      <>
        <ViewHead
          title="ورود به پلمورا"
          lead="ورود فقط با حساب تولوک است: رمز و کد دومرحله‌ای را در تولوک می‌زنید و به همین برنامه برمی‌گردید."
        />
        <div role="group" aria-label="ورود با حساب تولوک" className={styles.tolvek}>
          {waiting && (
            <p role="status" className={styles.status}>
              مرورگر باز شد؛ ورود را در آنجا کامل کنید…
            </p>
          )}
          <ErrorLine text={tolvekError} />
          <Button className={styles.wide} loading={waiting} onClick={() => void startTolvek()}>
            {waiting ? 'منتظر تولوک…' : 'ادامه با حساب تولوک'}
          </Button>
          {waiting && (
            <Button variant="secondary" onClick={cancelTolvek}>
              انصراف
            </Button>
          )}
        </div>
        <p className={styles.note}>یا، اگر ورود با رمز هنوز برای حساب شما باز است:</p>
        <form className={styles.form} onSubmit={submitSignIn}>
          <TextField
            label="نام کاربری"
            placeholder="ایمیل یا نام کاربری"
            dir="auto"
            required
            autoFocus
            autoComplete="username"
            {...bound(username, setUsername)}
          />
          <TextField
            label="رمز عبور"
            type="password"
            required
            autoComplete="current-password"
            {...bound(password, setPassword)}
          />
          {secondStep && (
            <>
              <TextField
                label="کد دومرحله‌ای"
                placeholder="کد ۶ رقمی برنامهٔ تأیید هویت یا کد یدکی"
                inputMode="numeric"
                required
                autoFocus
                autoComplete="one-time-code"
                {...bound(otp, setOtp)}
              />
              <p role="status" className={styles.status}>
                این حساب کد دومرحله‌ای دارد. کد را از برنامهٔ تأیید هویت خود بخوانید.
              </p>
            </>
          )}
          {!formError && resetDone && (
            <p role="status" className={styles.status}>
              رمز تازه ثبت شد. با آن وارد شوید.
            </p>
          )}
          {!formError && sessionNotice && (
            <p role="status" className={styles.status}>
              {sessionNotice}
            </p>
          )}
          <FormEnd error={formError} busy={busy} label="ورود" busyLabel="در حال ورود..." />
        </form>
        <div className={styles.more}>
          <Button variant="secondary" className={styles.wide} onClick={() => switchTo('reset')}>
            رمزم را فراموش کرده‌ام؛ کد بازنشانی دارم
          </Button>
          <Button variant="secondary" className={styles.wide} onClick={() => switchTo('signup')}>
            حساب ندارم؛ ساخت حساب تازه
          </Button>
        </div>
        <ServerLine server={server} />
      </>
    );
  }

  return (
    <div className={styles.page}>
      <div className={styles.card}>{body}</div>
    </div>
  );
}
