// "ساخت گروهی": making for many products at once, started from a folder of product photos
// ("/catalog") or from a table of products ("/batch").
import { useRef, type KeyboardEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';
import page from '../../style/page.module.css';
import { BatchFromTable } from './BatchFromTable';
import { CatalogueFromFolder } from './CatalogueFromFolder';
import styles from './CatalogPage.module.css';

const TABS = [
  { key: 'folder', path: '/catalog', label: 'از پوشهٔ عکس محصول' },
  { key: 'table', path: '/batch', label: 'از جدول محصولات' },
] as const;

/** The tab a path shows: "table" under "/batch", else "folder". */
export const tabOfPath = (path: string): 'folder' | 'table' => (path.startsWith('/batch') ? 'table' : 'folder');

export function GroupMakingPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const current = tabOfPath(location.pathname);
  const buttons = useRef<Record<string, HTMLButtonElement | null>>({});

  const open = (key: string) => {
    const tab = TABS.find((t) => t.key === key);
    if (tab && key !== current) navigate(tab.path);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    const other = TABS.find((t) => t.key !== current);
    if (!other) return;
    e.preventDefault();
    open(other.key);
    setTimeout(() => buttons.current[other.key]?.focus(), 0);
  };

  return (
    <div className={page.page}>
      <h1 className={page.title}>ساخت گروهی</h1>
      <p className={page.hint}>برای چند محصول با هم پست، استوری و کاروسل بسازید. عکس اصلی هیچ‌وقت تغییر نمی‌کند و چیزی خودکار منتشر نمی‌شود.</p>
      <div role="tablist" aria-label="روش شروع ساخت گروهی" className={styles.tabs} onKeyDown={onKey}>
        {TABS.map((t) => (
          <button
            key={t.key}
            ref={(el) => {
              buttons.current[t.key] = el;
            }}
            type="button"
            role="tab"
            id={`group-tab-${t.key}`}
            aria-selected={t.key === current}
            aria-controls="group-panel"
            tabIndex={t.key === current ? 0 : -1}
            onClick={() => open(t.key)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="group-panel" aria-labelledby={`group-tab-${current}`}>
        {current === 'folder' && <CatalogueFromFolder embedded />}
        {current === 'table' && <BatchFromTable embedded />}
      </div>
    </div>
  );
}
