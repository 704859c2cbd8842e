// The assistants' connection to the studio's own ComfyUI: the community MCP server installed into
// the studio's folder, with the lines that register it in an outside assistant. One box of the
// settings page's AI tab.
import { useRef, useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { formatCount, toPersianDigits, UNKNOWN } from '../../widgets/format';
import type { ComfyMcpStatus } from '../../core/commands.gen';
import { Ltr } from '../../widgets/isolate';


export type { ComfyMcpProgress, ComfyMcpStatus } from '../../core/commands.gen';

export const comfyMcpStepNames: Readonly<Record<string, string>> = {
  wheels: 'دانلود بسته‌ها',
  pip: 'نصب بسته‌ها',
  files: 'نوشتن تنظیم‌ها',
  test: 'آزمون',
};

/** The download size in megabytes, whole and at least one, whatever its size. */
export function comfyMcpSize(bytes: number): string {
  return `${formatCount(Math.max(1, Math.round(bytes / 1e6)))} مگابایت`;
}

/** The three ways of registering the server with an assistant. */
export function registrationLines(path: string): { agent: string; text: string }[] {
  return [
    { agent: 'Claude Code', text: `claude mcp add comfyui-studio -- "${path}"` },
    { agent: 'Codex', text: `codex mcp add comfyui-studio -- "${path}"` },
    { agent: 'Hermes یا هر دستیار دیگر (تنظیم دستی)', text: JSON.stringify({ command: path, args: [] }) },
  ];
}

function RegistrationLine({ agent, text }: { agent: string; text: string }) {
  const [copied, setCopied] = useState(false);
  const writing = useAction(
    () => {
      setCopied(false);
      return navigator.clipboard?.writeText(text) ?? Promise.reject(new Error('no clipboard'));
    },
    { done: () => setCopied(true), failed: () => setCopied(false) },
  );
  const copy = () => void writing.run();
  return (
    <li>
      <span>{agent}</span>{' '}
      <code dir="ltr" tabIndex={0} aria-label={`فرمان اتصال ${agent}`}>
        {text}
      </code>{' '}
      <Button variant="secondary" onClick={copy}>
        {copied ? 'کپی شد' : 'کپی'}
      </Button>
    </li>
  );
}

export function ComfyMcpBox() {
  const mcp = useLoad<ComfyMcpStatus | null>(() => callCommand('comfy_mcp_status').catch(() => null), []);
  const status = mcp.value ?? null;
  const setStatus = mcp.set;
  const load = mcp.reload;
  const acting = useRef(false);
  const change = useAction(
    async (command: 'comfy_mcp_install' | 'comfy_mcp_remove') => {
      try {
        return await callCommand(command);
      } finally {
        acting.current = false;
      }
    },
    { done: setStatus },
  );
  const { busy, message: failure } = change;

  useNativeEvent('comfy-mcp', load);
  useNativeEvent('image-engine', load);

  const act = async (command: 'comfy_mcp_install' | 'comfy_mcp_remove') => {
    if (acting.current) return;
    acting.current = true;
    await change.run(command);
  };

  if (!status) return null;
  const { progress } = status;
  const stepName = comfyMcpStepNames[progress.step];
  return (
    <section id="comfy-mcp" className={page.box} aria-labelledby="comfy-mcp-title">
      <h3 id="comfy-mcp-title">اتصال دستیار‌ها به ComfyUI استودیو</h3>
      <p>
        دستیار‌هایی مثل Claude Code، Codex یا Hermes با این اتصال می‌توانند ComfyUI استودیو را مستقیم به کار بگیرند (اجرای
        گردش‌کار، فهرست گره‌ها و مدل‌ها). این اتصال سرور رسمی ناشر ComfyUI است (<span dir="ltr">{status.version}</span>؛ مجوز{' '}
        <span dir="ltr">{status.licence}</span>؛ <Ltr>{status.source}</Ltr>) و فقط برای ComfyUI که خود استودیو
        نصب کرده فعال می‌شود؛ هرگز برای ComfyUI خودتان.
      </p>
      <p className={page.hint} role="note">
        بیرون از قاعده‌های استودیو: این سرور می‌تواند گره نصب کند، ComfyUI را به‌روز کند و مدل بگیرد؛ مجوز آن مدل‌ها را
        استودیو نمی‌سنجد و رضایت عکس را نمی‌پرسد. فقط اگر به دستیارتان اعتماد دارید روشنش کنید.
      </p>

      {status.state === 'unavailable' && <p>فقط برای ComfyUI نصب‌شده به دست استودیو؛ اول ComfyUI را همین بالا نصب کنید.</p>}

      {(status.state === 'off' || status.state === 'failed') && (
        <>
          {status.state === 'failed' && progress.error && <p role="alert">{errorText({ code: progress.error, params: {} })}</p>}
          <div className={page.controls}>
            <Button disabled={busy} onClick={() => void act('comfy_mcp_install')}>
              نصب اتصال دستیار‌ها (دانلود حدود {comfyMcpSize(status.bytes)})
            </Button>
          </div>
          <p className={page.hint}>روی همین رایانه و در پوشهٔ خود استودیو نصب می‌شود؛ چیزی در ComfyUI نوشته نمی‌شود.</p>
        </>
      )}

      {status.state === 'installing' && (
        <>
          <p role="status">
            در حال نصب: {stepName ?? '…'}
            {progress.item && (
              <>
                {' — '}
                <Ltr path>{progress.item}</Ltr>
              </>
            )}
          </p>
          {progress.total > 0 && <progress aria-label={`پیشرفت ${stepName ?? ''}`.trim()} max={progress.total} value={progress.done} />}
        </>
      )}

      {status.state === 'on' && status.mcp_exe && (
        <>
          <p>
            روشن است. ComfyUI استودیو برای دستیار‌ها روی درگاه {status.port === null ? UNKNOWN : toPersianDigits(String(status.port))} روشن
            می‌شود؛ برنامهٔ سرور: <Ltr path>{status.mcp_exe}</Ltr>
          </p>
          <ul aria-label="فرمان‌های اتصال">
            {registrationLines(status.mcp_exe).map((line) => (
              <RegistrationLine key={line.agent} agent={line.agent} text={line.text} />
            ))}
          </ul>
          <p>برای قطع، همین‌جا «حذف اتصال دستیار‌ها» را بزنید و فرمان بالا را از تنظیمات همان دستیار بردارید.</p>
          <div className={page.controls}>
            <Button variant="secondary" disabled={busy} onClick={() => void act('comfy_mcp_remove')}>
              حذف اتصال دستیار‌ها
            </Button>
          </div>
        </>
      )}

      {failure && <p role="alert">{failure}</p>}
    </section>
  );
}
