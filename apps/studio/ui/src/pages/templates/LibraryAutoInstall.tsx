// Installs a whole folder of layered templates in the background: those that pass the automatic
// checks are installed, the rest wait for review on the curation page.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { FolderPicker } from '../../widgets/FolderPicker';
import { formatCount } from '../../widgets/format';
import { NotTakenList } from '../curation/LibraryNotTaken';
import { LibraryJobNotes } from '../curation/LibraryJobNotes';
import { libraryStartErrorText, libraryWaits, undecidedClause, useLibraryJob } from '../curation/useLibraryJob';
import type { LibraryProgress } from './templates';
import styles from './TemplatesPage.module.css';

export function libraryProgressLine(p: LibraryProgress): string {
  let line = `${formatCount(p.done)} از ${formatCount(p.total)}؛ نصب‌شده ${formatCount(p.installed)}، منتظر بازبینی ${formatCount(p.review)}، رد‌شده ${formatCount(p.failed)}${undecidedClause(p)}`;
  // While it waits for another curator's turn, the file it takes next is not under review yet.
  if (p.current && !libraryWaits(p)) line += ` — در حال بررسی: ${p.current}`;
  if (p.state === 'done') line += ' (تمام شد)';
  else if (p.state === 'canceled') line += ' (متوقف شد)';
  return line;
}

export function LibraryAutoInstall({ onInstalled }: { onInstalled: () => void }) {
  const { settings, loadSettings } = useApp();
  const folders = settings?.allowed_folders ?? [];
  const [folder, setFolder] = useState('');
  const [acceptSubstitutes, setAcceptSubstitutes] = useState(true);
  const [error, setError] = useState('');
  // The installs of the followed job told so far: each new one reloads the templates list.
  const installedSeen = useRef(0);
  const job = useLibraryJob({
    progress: (p) => {
      if (p.installed > installedSeen.current) {
        installedSeen.current = p.installed;
        onInstalled();
      }
    },
  });
  const { progress, running } = job;

  useEffect(() => {
    if (!folder && folders.length > 0) setFolder(folders[0]!);
  }, [folder, folders]);

  const start = useAction(
    () => {
      setError('');
      return callCommand('curate_library_start', { folder, relPaths: [], acceptSubstitutes });
    },
    {
      done: (id) => {
        installedSeen.current = 0;
        job.follow({ job_id: id, state: 'running', done: 0, total: 0, installed: 0, review: 0, skipped: 0, failed: 0, current: null, not_taken: [], undecided: 0, machine: null, waiting: false });
      },
      failed: (e) => setError(libraryStartErrorText(e)),
    },
  );

  return (
    <section className={page.box} aria-labelledby="library-auto-title">
      <h2 id="library-auto-title" className={page.sectionTitle}>
        نصب خودکار کتابخانهٔ قالب
      </h2>
      <p className={page.hint}>
        پوشهٔ قالب‌های PSD را بدهید؛ قالب‌هایی که بررسی‌های خودکار را بگذرانند نصب می‌شوند و بقیه برای بازبینی در «افزودن قالب» می‌مانند؛ فایلی که قالب از آن ساخته نمی‌شود (مثلاً CMYK) در پایان با دلیلش نام برده می‌شود. هر قالب حدود یک دقیقه طول می‌کشد؛ در این مدت می‌توانید کار دیگری بکنید.
      </p>
      <div className={page.row}>
        <FolderPicker
          folders={folders}
          readFolders={loadSettings}
          value={folder}
          onChange={setFolder}
          hideWhenEmpty
          disabled={running}
          labelClassName={styles.inline}
          add={{ title: 'پوشهٔ قالب‌های PSD', onError: setError }}
        />
      </div>
      <label className={styles.inline}>
        <input type="checkbox" checked={acceptSubstitutes} disabled={running} onChange={(e) => setAcceptSubstitutes(e.target.checked)} />
        قلم جایگزین اعلام‌شده (با بررسی دیداری) را بپذیر
      </label>
      <div className={page.row}>
        <Button disabled={!folder || running} onClick={() => void start.run()}>
          نصب خودکار همهٔ قالب‌های این پوشه
        </Button>
        {running && (
          <Button variant="secondary" onClick={() => void callCommand('curate_library_cancel').catch(() => {})}>
            توقف
          </Button>
        )}
      </div>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {progress && (
        <div aria-live="polite">
          {running && <progress max={progress.total > 0 ? progress.total : 1} value={progress.done} aria-label="پیشرفت نصب کتابخانه" />}
          <p>{libraryProgressLine(progress)}</p>
          <LibraryJobNotes progress={progress} />
          <NotTakenList files={progress.not_taken} />
        </div>
      )}
    </section>
  );
}
