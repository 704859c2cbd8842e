// The whole step of picking a photo: from the work library, or from a folder the person allowed.
import { useState } from 'react';
import { assetUrl, callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useLoad } from '../../core/useLoad';
import { FolderPicker } from '../FolderPicker';
import { LibraryPhotoPicker } from './LibraryPhotoPicker';
import { PictureOr } from './LibraryThumb';
import { joinFolderPath, usablePhotoStates } from './library';
import styles from './photo.module.css';
import { Ltr } from '../isolate';

export interface PhotoStepProps {
  folders: readonly string[];
  folder: string;
  onFolder: (path: string) => void;
  photo: string;
  onPhoto: (relPath: string) => void;
  onFoldersChanged: () => void | Promise<void>;
  title?: string;
}

export function PhotoStep({ folders, folder, onFolder, photo, onPhoto, onFoldersChanged, title = 'عکس پست را انتخاب کنید' }: PhotoStepProps) {
  const [choice, setChoice] = useState<'library' | 'folder' | null>(null);
  const [error, setError] = useState('');

  const libraryPhotos =
    useLoad(
      () =>
        callCommand('library_overview').then((o) => {
          const counts = o?.counts ?? {};
          return usablePhotoStates.reduce((n, s) => n + (typeof counts[s] === 'number' ? counts[s]! : 0), 0);
        }),
      [],
    ).value ?? 0;

  // The photos of the folder chosen last; none are shown while they are read, and a folder that
  // cannot be read shows as empty beside its error.
  const filesRead = useLoad(
    () =>
      callCommand('list_folder_images', { folder }).then((r) => ({
        folder,
        list: (r?.files ?? []).map((f) => f.rel_path),
        truncated: !!r?.truncated,
      })),
    [folder],
    { enabled: !!folder, failed: (e) => setError(errorText(e)) },
  );
  const files = !folder || filesRead.loading ? null : filesRead.failed ? { folder, list: [], truncated: false } : (filesRead.value ?? null);

  const hasLibrary = libraryPhotos > 0;
  const source = hasLibrary ? (choice ?? (photo ? 'folder' : 'library')) : 'folder';

  return (
    <section className={styles.step} aria-label={title}>
      <h3>{title}</h3>
      <p className={styles.hint}>
        استودیو فقط عکس‌های پوشه‌هایی را می‌خواند که خودتان اجازه داده‌اید. عکس اصلی تغییر نمی‌کند و به سرور فرستاده نمی‌شود؛ فقط تصویر نهایی پس از «ارسال» می‌رود.
      </p>
      {hasLibrary && (
        <div role="group" aria-label="عکس را از کجا بردارم" className={styles.sources}>
          <button type="button" aria-pressed={source === 'library'} onClick={() => setChoice('library')}>
            از کتابخانهٔ کار
          </button>
          <button type="button" aria-pressed={source === 'folder'} onClick={() => setChoice('folder')}>
            از یک پوشه
          </button>
        </div>
      )}
      {error && <p role="alert">{error}</p>}
      {source === 'library' ? (
        <LibraryPhotoPicker
          folder={folder}
          photo={photo}
          onPick={(item) => {
            setChoice('library');
            onFolder(item.folder);
            onPhoto(item.rel_path);
          }}
        />
      ) : (
        <>
          <div className={styles.folderRow}>
            <FolderPicker
              folders={folders}
              readFolders={onFoldersChanged}
              value={folder}
              onChange={onFolder}
              none="یک پوشه انتخاب کنید"
              named
              hideWhenEmpty
              add={{ title: 'انتخاب پوشهٔ عکس‌ها', label: 'افزودن پوشهٔ عکس', onError: setError }}
            />
          </div>
          {folders.length === 0 && (
            <p>هنوز پوشه‌ای اجازه نگرفته است. با «افزودن پوشهٔ عکس» پوشهٔ عکس‌های محصول را انتخاب کنید.</p>
          )}
          {folder && files === null && <p role="status">در حال خواندن عکس‌های پوشه...</p>}
          {files && files.list.length === 0 && <p>در این پوشه عکس JPEG، PNG یا WebP پیدا نشد.</p>}
          {files && files.list.length > 0 && (
            <div className={styles.grid}>
              {files.list.map((rel) => (
                <button type="button" key={rel} className={styles.tile} aria-pressed={rel === photo} onClick={() => onPhoto(rel)}>
                  <PictureOr src={assetUrl(joinFolderPath(files.folder, rel))} alt="" loading="lazy" fallback="عکس خوانده نشد" />
                  <span className={styles.tileName}>
                    <Ltr path>{rel}</Ltr>
                  </span>
                </button>
              ))}
            </div>
          )}
          {files?.truncated && <p className={styles.hint}>فقط بخشی از عکس‌ها نشان داده شد؛ پوشهٔ کوچک‌تری انتخاب کنید.</p>}
        </>
      )}
    </section>
  );
}
