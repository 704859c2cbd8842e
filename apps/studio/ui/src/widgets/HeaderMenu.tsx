import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { formatCount } from './format';
import styles from './HeaderMenu.module.css';

/** The look of the header's buttons, for a header button that opens no menu. */
export const headerButtonClass = styles.toggle;

export interface HeaderMenuProps {
  label: ReactNode;
  ariaLabel: string;
  count?: number;
  children: (close: () => void) => ReactNode;
}

export function HeaderMenu({ label, ariaLabel, count = 0, children }: HeaderMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const panelId = useId();
  const close = useCallback(() => setOpen(false), []);

  useEffect(() => {
    if (!open) return;
    const onPointer = (e: PointerEvent | MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        setOpen(false);
        button.current?.focus();
      }
    };
    document.addEventListener('pointerdown', onPointer);
    document.addEventListener('mousedown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('mousedown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  return (
    <div
      className={styles.menu}
      ref={root}
      data-header-menu=""
      onBlur={(e) => {
        const next = e.relatedTarget as Node | null;
        if (next && root.current && !root.current.contains(next)) setOpen(false);
      }}
    >
      <button
        ref={button}
        type="button"
        className={styles.toggle}
        aria-label={ariaLabel}
        aria-expanded={open}
        aria-controls={panelId}
        onClick={() => setOpen((o) => !o)}
      >
        {label}
        {count > 0 && (
          <span className={styles.count} aria-hidden="true">
            {formatCount(count)}
          </span>
        )}
      </button>
      <div id={panelId} className={styles.panel} hidden={!open}>
        {open && children(close)}
      </div>
    </div>
  );
}
