// One line on ComfyUI on this PC: whether it runs and who started it, with the button that starts
// it or leads to its settings.
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useAssistantChanged } from '../../assistant/pageContext';
import { callCommand } from '../../core/bridge';
import type { ComfyView } from '../../core/commands.gen';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';

const SETTINGS_PLACE = '/settings#image-engines';

function ComfyStatusBody({ measured }: { measured: number }) {
  const navigate = useNavigate();
  const [message, setMessage] = useState('');
  const comfy = useLoad<ComfyView | null>(() => callCommand('comfy_status').catch(() => null), [measured]);
  const status = comfy.value ?? null;
  const load = comfy.reload;
  useNativeEvent('image-engine', load);
  useAssistantChanged(load);
  const starter = useAction(
    () => {
      setMessage('');
      return callCommand('comfy_start');
    },
    { done: () => setMessage('ComfyUI روشن شد.'), reloads: [comfy] },
  );
  const starting = starter.busy;
  const error = starter.message;
  if (!status) return null;

  const configured = status.mode !== 'none';
  const stopped = status.running === 'stopped';
  const start = starter.run;

  return (
    <span>
      <b>ComfyUI</b>{' '}
      {stopped
        ? configured
          ? 'روشن نیست؛ هر کاری که به آن نیاز دارد آن را روشن می‌کند یا همین‌جا روشنش کنید.'
          : 'روی این رایانه معرفی یا نصب نشده است.'
        : status.running === 'studio'
          ? 'روشن است (استودیو روشنش کرده).'
          : 'روشن است (خودتان روشنش کرده‌اید).'}
      {configured && stopped && status.python && (
        <Button variant="secondary" disabled={starting} onClick={() => void start()}>
          {starting ? 'در حال روشن کردن… (تا سه دقیقه)' : 'روشن کردن ComfyUI'}
        </Button>
      )}
      {!configured && (
        <Button variant="secondary" onClick={() => navigate(SETTINGS_PLACE)}>
          نصب یا انتخاب ComfyUI
        </Button>
      )}
      {configured && stopped && !status.python && (
        <Button variant="secondary" onClick={() => navigate(SETTINGS_PLACE)}>
          بررسی ComfyUI در تنظیمات
        </Button>
      )}
      {message && <span role="status">{message}</span>}
      {error && (
        <span role="alert" className={page.error}>
          {error}
        </span>
      )}
    </span>
  );
}

/** `measured` counts the page's measurements: each new one reads the status again. */
export function ComfyStatusLine({ measured = 0 }: { measured?: number }) {
  return <ComfyStatusBody measured={measured} />;
}
