import { useEffect, useRef, useState, type ImgHTMLAttributes } from 'react';
import { assetUrl, callCommand } from '../../core/bridge';
import styles from './photo.module.css';

export const THUMB_MARGIN = '200px';
export const THUMB_FAILED = 'پیش‌نمایش ساخته نشد';

/** A picture that the page cannot show (unreadable, or no picture at all) gives way to a labelled placeholder. */
export function PictureOr({ src, fallback, ...rest }: ImgHTMLAttributes<HTMLImageElement> & { src: string; fallback: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (failed === src) return <span className={styles.thumbFailed}>{fallback}</span>;
  return <img {...rest} src={src} onError={() => setFailed(src)} />;
}

/** The work library's cached thumbnail of one photo, fetched once its box comes near the screen. */
export function LibraryThumb({ folder, relPath }: { folder: string; relPath: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(false);
  const [state, setState] = useState<{ key: string; path: string | null; failed: boolean }>({ key: '', path: null, failed: false });
  const key = `${folder}\u0000${relPath}`;

  useEffect(() => {
    if (near) return;
    const el = box.current;
    if (!el || typeof IntersectionObserver === 'undefined') {
      setNear(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          observer.disconnect();
          setNear(true);
        }
      },
      { rootMargin: THUMB_MARGIN },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [near]);

  useEffect(() => {
    if (!near) return;
    let alive = true;
    callCommand('library_thumb', { folder, relPath }).then(
      (path) => alive && setState({ key, path: typeof path === 'string' ? path : null, failed: typeof path !== 'string' }),
      () => alive && setState({ key, path: null, failed: true }),
    );
    return () => {
      alive = false;
    };
  }, [near, folder, relPath, key]);

  const mine = state.key === key;
  return (
    <div ref={box} className={styles.thumb}>
      {mine && state.path && <PictureOr src={assetUrl(state.path)} alt="" fallback={THUMB_FAILED} />}
      {mine && state.failed && <span className={styles.thumbFailed}>{THUMB_FAILED}</span>}
    </div>
  );
}
