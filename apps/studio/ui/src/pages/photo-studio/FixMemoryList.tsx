// What the studio has learned from the brand's earlier fixes, read when the person opens it.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { lessonLine, type FixLesson } from './fix';

export function FixMemoryList() {
  const alive = useAlive();
  const [lessons, setLessons] = useState<FixLesson[] | null>(null);
  const [error, setError] = useState('');

  const read = () => {
    if (lessons !== null) return;
    callCommand('photo_fix_memory').then(
      (list) => alive.current && setLessons(Array.isArray(list) ? list : []),
      (e) => alive.current && setError(errorText(e)),
    );
  };

  return (
    <details onToggle={(e) => (e.currentTarget as HTMLDetailsElement).open && read()}>
      <summary>آنچه استودیو از اصلاح‌های قبلی این برند یاد گرفته</summary>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {lessons !== null &&
        (lessons.length === 0 ? (
          <p className={page.hint}>هنوز اصلاحی داوری نشده است.</p>
        ) : (
          <ul aria-label="درس‌های اصلاح">
            {lessons.map((l) => (
              <li key={l.id}>{lessonLine(l)}</li>
            ))}
          </ul>
        ))}
    </details>
  );
}
