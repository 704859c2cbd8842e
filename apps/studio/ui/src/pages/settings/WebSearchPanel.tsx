// The keys of the web search services that the assistant and the research page search with: one
// box of the settings page's AI tab. The key stays in the system keyring of this PC.
import { useState } from 'react';
import { useAssistantChanged } from '../../assistant/pageContext';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import type { SearchProviderStatus as SearchService } from '../../core/commands.gen';

export type { SearchProviderStatus as SearchService } from '../../core/commands.gen';

interface Message {
  text: string;
  failed: boolean;
}

export function WebSearchPanel() {
  const status = useLoad<SearchService[]>(() => callCommand('web_search_status'), []);
  const services = status.value ?? null;
  const setServices = status.set;
  const unreadable = status.failed;
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [message, setMessage] = useState<Message | null>(null);

  useAssistantChanged(status.reload);

  const change = useAction(
    (call: () => Promise<SearchService[]>, _done: string) => {
      setMessage(null);
      return call();
    },
    {
      done: (list, _call, done) => {
        setServices(list);
        setTyped({});
        setMessage({ text: done, failed: false });
      },
      failed: (e) => setMessage({ text: errorText(e), failed: true }),
    },
  );
  const busy = change.busy;
  const act = (call: () => Promise<SearchService[]>, done: string) => void change.run(call, done);

  return (
    <section id="web-search" className={page.box} aria-labelledby="web-search-title">
      <h2 id="web-search-title">جست‌وجوی وب</h2>
      <p>
        برای اینکه دستیار و صفحهٔ «پژوهش» بتوانند در وب بگردند، کلید جست‌وجوی خودتان را بدهید. هزینهٔ جست‌وجو را سرویس از
        حساب خودتان می‌گیرد؛ کلید فقط در جاکلیدی سیستم (<span dir="ltr">keyring</span>) همین رایانه می‌ماند و فقط عبارت
        جست‌وجو برای آن سرویس فرستاده می‌شود، نه عکس و نه اطلاعات دیگری. بدون کلید هیچ جست‌وجویی انجام نمی‌شود.
      </p>
      {services === null && !unreadable && <p>در حال خواندن وضعیت...</p>}
      {unreadable && <p role="alert">وضعیت کلید جست‌وجو خوانده نشد.</p>}
      {services !== null && (
        <ul aria-label="سرویس‌های جست‌وجو">
          {services.map((s) => {
            const key = typed[s.id] ?? '';
            return (
              <li key={s.id} className={page.row}>
                {/* The service's Latin name is isolated, so the row reads right to left around it. */}
                <strong>
                  <bdi>{s.name}</bdi>
                </strong>
                <span className={`${page.badge} ${s.saved ? page.badgeOk : ''}`}>{s.saved ? 'کلید ثبت شده' : 'کلید ثبت نشده'}</span>
                <label className={page.row}>
                  <span>
                    {s.saved ? 'کلید تازهٔ ' : 'کلید '}
                    <bdi>{s.name}</bdi>
                  </span>
                  <input
                    type="password"
                    dir="ltr"
                    autoComplete="off"
                    spellCheck={false}
                    value={key}
                    disabled={busy}
                    onChange={(e) => setTyped({ ...typed, [s.id]: e.target.value })}
                  />
                </label>
                <Button
                  disabled={busy || key.trim() === ''}
                  onClick={() => act(() => callCommand('web_search_key_set', { serviceId: s.id, key }), 'کلید در جای امن رمز‌های سیستم ثبت شد.')}
                >
                  ثبت کلید
                </Button>
                {s.saved && (
                  <Button variant="secondary" disabled={busy} onClick={() => act(() => callCommand('web_search_key_clear', { serviceId: s.id }), 'کلید حذف شد.')}>
                    حذف کلید
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {message && (message.failed ? <p role="alert">{message.text}</p> : <p role="status">{message.text}</p>)}
    </section>
  );
}
