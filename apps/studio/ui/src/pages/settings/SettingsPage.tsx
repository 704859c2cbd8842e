// Settings: three tabs (account and team, AI, this computer) gathering everything the person can
// change; a tab is chosen by the address's fragment, which also scrolls to the section it names.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useAssistantChanged, usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { DEFAULT_SERVER_URL } from '../../core/config';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { folderName, openFileDialog } from '../../widgets/fileDialog';
import { formatCount } from '../../widgets/format';
import { useScrollToHash } from '../../widgets/hooks';
import { Ltr, ltrText } from '../../widgets/isolate';
import { TextField } from '../../widgets/TextField';
import { AccountStatusBox } from '../home/AccountStatusBox';
import { AccountSecuritySection } from '../team/AccountSecuritySection';
import { ActivityLogSection } from '../team/ActivityLogSection';
import { TeamSection } from '../team/TeamSection';
import { AboutUpdateSection } from './AboutUpdateSection';
import { AiProvidersPanel } from './AiProvidersPanel';
import { LocalAiPanel } from './LocalAiPanel';
import { GpuPanel } from './GpuPanel';
import { ImageEnginesSection } from './ImageEnginesSection';
import { SecretarySettingsSection } from './SecretarySettingsSection';
import { ToastSection } from './ToastSection';
import { useDeveloperMode } from './useDeveloperMode';
import { WebSearchPanel } from './WebSearchPanel';
import type { ModelKeyStatus } from '../../core/commands.gen';

export const settingsTabs = [
  { id: 'account', label: 'حساب و تیم' },
  { id: 'ai', label: 'هوش مصنوعی' },
  { id: 'computer', label: 'این رایانه' },
] as const;

export type SettingsTab = (typeof settingsTabs)[number]['id'];

export const settingsAnchorTabs: Readonly<Record<string, SettingsTab>> = {
  'team-title': 'account',
  'activity-title': 'account',
  'security-title': 'account',
  'toast-title': 'account',
  'cloud-providers': 'ai',
  sync: 'ai',
  'sync-title': 'ai',
  'web-search': 'ai',
  'local-ai': 'ai',
  'image-engines': 'ai',
  'comfy-mcp': 'ai',
  'fix-memory': 'ai',
  'gpu-title': 'ai',
  comfy: 'ai',
  about: 'computer',
  'about-title': 'computer',
  folders: 'computer',
  'setup-link-title': 'computer',
  'identity-link-title': 'computer',
};

/** The tab a fragment ("#about") names, or none. */
export function tabOfHash(hash: string): SettingsTab | undefined {
  if (hash.length <= 1) return undefined;
  let id: string;
  try {
    id = decodeURIComponent(hash.slice(1));
  } catch {
    id = hash.slice(1);
  }
  return Object.prototype.hasOwnProperty.call(settingsAnchorTabs, id) ? settingsAnchorTabs[id] : undefined;
}

export const DEFAULT_LLM_ENDPOINT = 'http://127.0.0.1:18434';

interface Folder {
  id: string;
  path: string;
  name: string;
}

type KeyStatus = ModelKeyStatus;

const sameEndpoint = (a: string, b: string) =>
  a.trim().replace(/\/+$/, '').toLowerCase() === b.trim().replace(/\/+$/, '').toLowerCase();

function toFolders(paths: readonly string[] | undefined): Folder[] {
  return (paths ?? []).map((path, i) => ({ id: String(i), path, name: folderName(path) }));
}

export function SettingsPage() {
  const { settings, saveSettings, selectedBrand } = useApp();
  const { developer } = useDeveloperMode();
  const { hash } = useLocation();
  const navigate = useNavigate();
  const [tab, setTab] = useState<SettingsTab>(() => tabOfHash(hash) ?? 'account');
  const [endpoint, setEndpoint] = useState(DEFAULT_LLM_ENDPOINT);
  const [server, setServer] = useState(DEFAULT_SERVER_URL);
  const [folders, setFolders] = useState<Folder[]>([]);
  // The allowed folders as last read, against which the person's additions and removals are told.
  const readFolders = useRef<readonly string[]>([]);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const [keyStatus, setKeyStatus] = useState<KeyStatus | null>(null);
  const [keyUnreadable, setKeyUnreadable] = useState(false);
  const [keyText, setKeyText] = useState('');
  const [keyMessage, setKeyMessage] = useState<{ text: string; error: boolean } | null>(null);
  const tabButtons = useRef<Record<string, HTMLButtonElement | null>>({});

  useEffect(() => {
    const named = tabOfHash(hash);
    if (named) setTab(named);
  }, [hash]);
  useScrollToHash();
  usePageSummary(
    'settings',
    'تنظیمات',
    `پوشه‌های مجاز: ${formatCount(folders.length)}؛ هویت برند، سرویس‌های هوش مصنوعی و کلید‌هایشان را خود کاربر همین‌جا ذخیره می‌کند. روشن و خاموش کردن «هوش روی همین رایانه» هم کار خود کاربر است.`,
  );

  const { reload: readKeyStatus } = useLoad(() => callCommand('model_key_status'), [], {
    done: (s) => {
      setKeyStatus(s);
      setKeyUnreadable(false);
    },
    failed: () => setKeyUnreadable(true),
  });
  useAssistantChanged(readKeyStatus);

  useEffect(() => {
    if (!settings) return;
    setEndpoint(settings.llm_endpoint);
    setServer(settings.server_url);
    readFolders.current = settings.allowed_folders;
    setFolders(toFolders(settings.allowed_folders));
  }, [settings]);

  const onTabKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const i = settingsTabs.findIndex((t) => t.id === tab);
    const step = e.key === 'ArrowLeft' ? 1 : -1;
    const next = settingsTabs[(i + step + settingsTabs.length) % settingsTabs.length]!.id;
    setTab(next);
    setTimeout(() => tabButtons.current[next]?.focus(), 0);
  };

  const folderPick = useAction(() => openFileDialog({ directory: true, multiple: false, title: 'انتخاب پوشه مجاز' }), {
    done: (chosen) => {
      if (typeof chosen !== 'string' || chosen === '') return;
      setFolders((list) => [...list, { id: String(Date.now()), path: chosen, name: folderName(chosen) }]);
    },
    failed: (e) => setMessage({ text: errorText(e), error: true }),
  });
  const addFolder = folderPick.run;

  const saver = useAction(
    async () => {
      setMessage(null);
      // Another program may have granted a folder since the page read the settings (the library
      // curator does): the person's changes go on top of the folders as they stand now.
      const current = await callCommand('get_settings');
      const shown = folders.map((f) => f.path);
      const removed = new Set(readFolders.current.filter((p) => !shown.includes(p)));
      const kept = current.allowed_folders.filter((p) => !removed.has(p));
      const allowed = [...kept, ...shown.filter((p) => !kept.includes(p))];
      return saveSettings({
        ...current,
        allowed_folders: allowed,
        llm_endpoint: developer ? endpoint : current.llm_endpoint,
        language: 'fa',
        server_url: developer ? server : current.server_url || DEFAULT_SERVER_URL,
      });
    },
    {
      done: () => {
        setMessage({ text: 'تنظیمات ذخیره شد ✓', error: false });
        readKeyStatus();
      },
      failed: (e) => setMessage({ text: `خطا در ذخیره: ${errorText(e)}`, error: true }),
    },
  );
  const saving = saver.busy;
  const save = saver.run;

  const endpointChanged = settings !== null && !sameEndpoint(endpoint, settings.llm_endpoint);
  const keyChange = useAction(
    (run: () => Promise<KeyStatus>, _done: string) => {
      setKeyMessage(null);
      return run();
    },
    {
      done: (status, _run, done) => {
        setKeyStatus(status);
        setKeyText('');
        setKeyMessage({ text: done, error: false });
      },
      failed: (e) => setKeyMessage({ text: errorText(e), error: true }),
    },
  );
  const keyBusy = keyChange.busy;
  const keyAction = keyChange.run;

  const panel = (id: SettingsTab) => ({
    role: 'tabpanel' as const,
    id: `settings-panel-${id}`,
    'aria-labelledby': `settings-tab-${id}`,
    hidden: tab !== id,
  });

  return (
    <div className={page.page}>
      <div className={page.row}>
        <h1 className={page.title}>تنظیمات</h1>
        <Button variant="secondary" onClick={() => navigate('/dashboard')}>
          بازگشت
        </Button>
      </div>
      <div role="tablist" aria-label="بخش‌های تنظیمات">
        {settingsTabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`settings-tab-${t.id}`}
            aria-selected={tab === t.id}
            aria-controls={`settings-panel-${t.id}`}
            tabIndex={tab === t.id ? 0 : -1}
            ref={(el) => {
              tabButtons.current[t.id] = el;
            }}
            onClick={() => setTab(t.id)}
            onKeyDown={onTabKey}
          >
            {t.label}
          </button>
        ))}
      </div>

      <div {...panel('account')}>
        {selectedBrand && <AccountStatusBox />}
        {selectedBrand && <TeamSection />}
        <AccountSecuritySection />
        <ToastSection />
        <SecretarySettingsSection />
        {selectedBrand && <ActivityLogSection />}
      </div>

      <div {...panel('ai')}>
        {developer && (
          <section className={page.box}>
            <h2 className={page.sectionTitle}>مدل زبانی محلی (حالت سازنده؛ فقط برای آزمون روی همین رایانه)</h2>
            <p className={page.hint}>
              در کار عادی همهٔ کار‌ها با «ارائه‌دهنده‌های ابری» انجام می‌شود؛ این مدل فقط وقتی به کار می‌رود که حالت انتخاب کنید یا
              مدل‌های ابری پاسخ ندهند.
            </p>
            <TextField label="درگاه LLM" value={endpoint} placeholder={DEFAULT_LLM_ENDPOINT} dir="ltr" onText={setEndpoint} />
            <TextField
              label="کلید API مدل (اختیاری)"
              type="password"
              autoComplete="off"
              spellCheck={false}
              dir="ltr"
              value={keyText}
              aria-describedby="model-key-hint"
              onText={setKeyText}
            />
            <p id="model-key-hint" className={page.hint}>
              اگر مدل شما کلید می‌خواهد، آن را این‌جا وارد کنید. کلید فقط در جای امن رمز‌های سیستم (keyring) نگه داشته می‌شود، هرگز دوباره
              نمایش داده نمی‌شود و فقط به نشانی ذخیره‌شدهٔ مدل فرستاده می‌شود.
            </p>
            <p>
              {keyUnreadable
                ? 'وضعیت کلید خوانده نشد.'
                : keyStatus
                  ? keyStatus.saved
                    ? `برای «${ltrText(keyStatus.endpoint)}» کلید ثبت شده است.`
                    : `برای «${ltrText(keyStatus.endpoint)}» کلیدی ثبت نشده است.`
                  : null}
            </p>
            {endpointChanged && (
              <p className={page.hint}>نشانی مدل تغییر کرده است؛ اول تنظیمات را ذخیره کنید، سپس کلید نشانی تازه را ثبت کنید.</p>
            )}
            <div className={page.controls}>
              <Button
                variant="secondary"
                disabled={keyBusy || keyText.trim() === '' || endpointChanged}
                onClick={() => void keyAction(() => callCommand('set_model_key', { key: keyText }), 'کلید در جای امن رمز‌های سیستم ثبت شد.')}
              >
                ثبت کلید
              </Button>
              {keyStatus?.saved && (
                <Button
                  variant="danger"
                  disabled={keyBusy || endpointChanged}
                  onClick={() => void keyAction(() => callCommand('clear_model_key'), 'کلید حذف شد.')}
                >
                  حذف کلید
                </Button>
              )}
            </div>
            {keyMessage && (
              <p role={keyMessage.error ? 'alert' : 'status'} className={keyMessage.error ? page.error : undefined}>
                {keyMessage.text}
              </p>
            )}
          </section>
        )}
        {<AiProvidersPanel developer={developer} />}
        <WebSearchPanel />
        <LocalAiPanel />
        {developer && <GpuPanel />}
        {selectedBrand && <ImageEnginesSection />}
      </div>

      <div {...panel('computer')}>
        <section className={page.box}>
          <h2 className={page.sectionTitle}>اتصال</h2>
          {developer ? (
            <TextField
              label="آدرس سرور پلمورا (حالت سازنده)"
              value={server}
              placeholder={DEFAULT_SERVER_URL}
              dir="ltr"
              onText={setServer}
            />
          ) : (
            <p>
              پلمورا شما: <Ltr>{settings?.server_url || DEFAULT_SERVER_URL}</Ltr>
              <br />
              <span className={page.hint}>این نشانی ثابت است و همهٔ کار‌های برند شما با همین پلمورا انجام می‌شود.</span>
            </p>
          )}
        </section>
        <section className={page.box} aria-labelledby="setup-link-title">
          <h2 id="setup-link-title" className={page.sectionTitle}>
            راه‌اندازی و بخش پیشرفته
          </h2>
          <p className={page.hint}>
            قدم‌های شروع را دوباره ببینید، یا بخش پیشرفته را باز کنید: مدل‌های روی همین رایانه، ComfyUI و اتصال دستیار‌های هوش مصنوعی
            دیگر. برای کار عادی لازم نیستند.
          </p>
          <div className={page.controls}>
            <Button variant="secondary" onClick={() => navigate('/setup')}>
              باز کردن راه‌اندازی
            </Button>
            <Button variant="secondary" onClick={() => navigate('/setup/advanced')}>
              باز کردن بخش پیشرفته
            </Button>
          </div>
        </section>
        <AboutUpdateSection />
        {selectedBrand && (
          <section className={page.box} aria-labelledby="identity-link-title">
            <h2 id="identity-link-title" className={page.sectionTitle}>
              هویت برند
            </h2>
            <p className={page.hint}>لوگو، رنگ‌ها و راه‌های تماس برند حالا صفحهٔ جدا دارند؛ این صفحه فقط برای تنظیم‌های همین رایانه است.</p>
            <Button variant="secondary" onClick={() => navigate('/brand-identity')}>
              باز کردن هویت برند
            </Button>
          </section>
        )}
        <section id="folders" className={page.box}>
          <h2 className={page.sectionTitle}>پوشه‌های مجاز</h2>
          <p className={page.hint}>استودیو فقط به این پوشه‌ها دسترسی دارد</p>
          {folders.length === 0 ? (
            <p>هنوز پوشه‌ای اضافه نشده</p>
          ) : (
            <ul>
              {folders.map((f) => (
                <li key={f.id} className={page.row}>
                  <span aria-hidden="true">📁</span> <b>{f.name}</b> <Ltr path>{f.path}</Ltr>
                  <Button variant="danger" onClick={() => setFolders((list) => list.filter((x) => x.id !== f.id))}>
                    حذف
                  </Button>
                </li>
              ))}
            </ul>
          )}
          <Button variant="secondary" onClick={() => void addFolder()}>
            + افزودن پوشه
          </Button>
        </section>
        {message && (
          <p role={message.error ? 'alert' : 'status'} className={message.error ? page.error : undefined}>
            {message.text}
          </p>
        )}
        <Button loading={saving} onClick={() => void save()}>
          ذخیره تنظیمات
        </Button>
      </div>
    </div>
  );
}
