// What the studio has learned from the brand's earlier fixes, read when the person opens it.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import { lessonLine, type FixLesson } from './fix';

export function FixMemoryList() {
  const [lessons, setLessons] = useState<FixLesson[] | null>(null);
  const [error, setError] = useState('');

  const lessonsRead = useAction(() => callCommand('photo_fix_memory'), {
    done: (list) => setLessons(Array.isArray(list) ? list : []),
    failed: (e) => setError(errorText(e)),
  });
  const read = () => {
    if (lessons !== null) return;
    void lessonsRead.run();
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
