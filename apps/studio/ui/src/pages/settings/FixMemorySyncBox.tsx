// The brand's memory of picture fixes, shared through Pelmora with the brand's other PCs: the
// switch, what the memory holds and how the last sync went. One box of the settings page's AI tab.
import { useRef, useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { formatCount, formatDateTime } from '../../widgets/format';
import type { FixSyncView } from '../../core/commands.gen';


export type { FixSyncState, FixSyncView } from '../../core/commands.gen';

/** The status line of the memory and, while on, of its last sync. */
export function fixMemoryStatus(view: FixSyncView): string {
  let text = `در حافظهٔ این رایانه: ${formatCount(view.own)} اصلاح از همین رایانه و ${formatCount(view.synced)} اصلاح از رایانه‌های دیگر برند.`;
  if (!view.on) return `${text} همگام‌سازی خاموش است؛ حافظه فقط روی همین رایانه است.`;
  const s = view.state;
  if (!s) return text;
  if (s.at) text += ` آخرین همگام‌سازی: ${formatDateTime(s.at)}.`;
  if (s.unavailable)
    text += ' پلمورا هنوز این حافظه را نمی‌پذیرد؛ اصلاح‌ها فعلاً روی همین رایانه می‌مانند و چیزی لازم نیست انجام دهید.';
  else if (!s.error && s.pulled > 0) text += ` ${formatCount(s.pulled)} اصلاح تازه از رایانه‌های دیگر رسید.`;
  if (s.pushed) text += ' اصلاح‌های این رایانه فرستاده شد.';
  return text;
}

export function FixMemorySyncBox() {
  const [kind, setKind] = useState<'set' | 'now'>('set');
  const acting = useRef(false);

  const sync = useLoad<FixSyncView>(() => callCommand('fix_memory_sync_view'), []);
  const view = sync.value ?? null;
  const setView = sync.set;
  const load = sync.reload;
  useNativeEvent('image-engine', load);
  const change = useAction(
    async (call: () => Promise<FixSyncView>) => {
      try {
        return await call();
      } finally {
        acting.current = false;
      }
    },
    { done: setView },
  );
  const busy = change.busy ? kind : '';
  const failure = change.message;

  const act = async (kind: 'set' | 'now', call: () => Promise<FixSyncView>) => {
    if (acting.current) return;
    acting.current = true;
    setKind(kind);
    await change.run(call);
  };

  if (!view) return null;
  return (
    <section id="fix-memory" className={page.box} aria-labelledby="fix-memory-title">
      <h3 id="fix-memory-title">حافظهٔ اصلاح‌ها با پلمورا</h3>
      <p>
        وقتی می‌گویید اصلاحی «بهتر شد» یا «هنوز ایراد دارد»، استودیو یادش می‌ماند تا اصلاح‌های بعدی دقیق‌تر شوند. با
        همگام‌سازی، رایانه‌های دیگر همین برند هم یاد می‌گیرند. فقط متن فرستاده می‌شود؛ هرگز عکس، مسیر فایل یا کلید.
      </p>
      <label>
        <input
          type="checkbox"
          checked={view.on}
          disabled={busy !== ''}
          onChange={(e) => void act('set', () => callCommand('fix_memory_sync_set', { on: e.target.checked }))}
        />
        حافظهٔ اصلاح‌های این برند با پلمورا همگام شود
      </label>
      <p role="status" aria-live="polite">
        {fixMemoryStatus(view)}
      </p>
      {view.on && (
        <>
          {view.state?.error && <p role="alert">{errorText({ code: view.state.error, params: {} })}</p>}
          <div className={page.controls}>
            <Button variant="secondary" disabled={busy !== ''} onClick={() => void act('now', () => callCommand('fix_memory_sync_now'))}>
              {busy === 'now' ? 'در حال همگام‌سازی…' : 'همگام‌سازی اکنون'}
            </Button>
          </div>
        </>
      )}
      {failure && <p role="alert">{failure}</p>}
    </section>
  );
}
