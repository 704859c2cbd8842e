// Every capability of the cloud panel and where the person finds it from the desktop: a page of
// the studio, the panel in a window of its own (signed in with a one-time ticket), or both.
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { isAppRoute } from '../../core/routes';
import { serverAddress } from '../../core/config';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { RetryButton } from '../../widgets/RetryButton';

export interface Capability {
  id: string;
  title_fa: string;
  status: string;
  native?: string;
  panel?: string;
}

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const optionalText = (v: unknown): v is string | undefined => v === undefined || typeof v === 'string';

/**
 * The capabilities of the parity view, which the native side passes on as the cloud wrote it: the
 * rows with an id, a title and a status (and text routes where they are given); the rest are left out.
 */
export function capabilitiesOf(view: unknown): Capability[] {
  if (!isRecord(view) || !Array.isArray(view.capabilities)) return [];
  return view.capabilities.flatMap((c: unknown): Capability[] => {
    if (!isRecord(c)) return [];
    const { id, title_fa, status, native, panel } = c;
    if (typeof id !== 'string' || typeof title_fa !== 'string' || typeof status !== 'string') return [];
    if (!optionalText(native) || !optionalText(panel)) return [];
    return [{ id, title_fa, status, ...(native !== undefined && { native }), ...(panel !== undefined && { panel }) }];
  });
}

export const STATUS_LABELS: Readonly<Record<string, string>> = {
  native: 'کامل در استودیو',
  native_panel: 'در استودیو، و کامل‌تر در پنل',
  panel: 'در پنل پلمورا (داخل همین برنامه)',
};

/** Opens one feature of the cloud panel in its window; the error text when it cannot. */
export async function openPanelPage(settings: { server_url?: unknown } | null, feature: string): Promise<string | null> {
  try {
    await callCommand('open_panel_page', { serverUrl: serverAddress(settings), feature });
    return null;
  } catch (e) {
    return errorText(e);
  }
}

export function FeaturesPage() {
  const { settings, selectedBrand } = useApp();
  const navigate = useNavigate();
  const list = useLoad(() => callCommand('parity_view').then(capabilitiesOf), []);
  // A retry shows the reading again, not the last failure.
  const items = list.loading ? null : (list.value ?? null);
  const loadError = list.failed && !list.loading ? errorText(list.error) : '';
  const [error, setError] = useState('');
  usePageSummary('features', 'همهٔ امکانات و پنل', 'فهرست همهٔ امکانات پلمورا و جایی که هر کدام در استودیو یا پنل باز می‌شود.');

  const open = useAction(
    (feature: string) => {
      setError('');
      return openPanelPage(settings, feature);
    },
    { done: (failed) => failed && setError(failed) },
  );

  return (
    <div className={page.page}>
      <h1 className={page.title}>همهٔ امکانات و پنل</h1>
      <p className={page.hint}>
        هر کاری که در پنل پلمورا هست از همین‌جا در دسترس است: یا صفحهٔ خود استودیو، یا پنل در پنجرهٔ جدا که بدون ورود دوباره باز
        می‌شود. هر دو همان دسترسی نقش شما را دارند.
      </p>
      {loadError ? (
        <>
          <p role="alert" className={page.error}>
            {loadError}
          </p>
          <RetryButton onRetry={list.reload} />
        </>
      ) : items === null ? (
        <p role="status">در حال خواندن فهرست امکانات…</p>
      ) : (
        <ul aria-label="امکانات">
          {items.map((c) => (
            <li key={c.id} className={page.box}>
              <b>{c.title_fa}</b> <span className={page.badge}>{STATUS_LABELS[c.status] ?? c.status}</span>
              <div className={page.controls}>
                {c.native && isAppRoute(c.native) && (
                  <Button variant="secondary" onClick={() => navigate(c.native!)}>
                    {`باز کردن «${c.title_fa}» در استودیو`}
                  </Button>
                )}
                {c.panel && (
                  <Button
                    variant={c.status === 'panel' ? 'primary' : 'secondary'}
                    disabled={!selectedBrand}
                    onClick={() => void open.run(c.panel!)}
                  >
                    {`باز کردن «${c.title_fa}» در پنل`}
                  </Button>
                )}
              </div>
            </li>
          ))}
        </ul>
      )}
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {!selectedBrand && <p className={page.hint}>برای بازکردن صفحه‌های پنل، ابتدا یک برند انتخاب کنید.</p>}
    </div>
  );
}
