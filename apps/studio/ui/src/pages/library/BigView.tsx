// One library photo large, with the pictures made from it; each can be saved on this PC.
import { assetUrl, callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { saveFileDialog } from '../../widgets/fileDialog';
import { Ltr } from '../../widgets/isolate';
import { joinFolderPath, outputKindLabels, type LibraryItem } from '../../widgets/photo/library';
import type { DerivedView } from '../../core/commands.gen';

export type Derived = DerivedView;

/** The default file name of a derived picture: the photo's name without extension, "-", the kind, ".png". */
export function derivedFileName(relPath: string, kind: string): string {
  const name = relPath.split('/').pop() ?? relPath;
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}-${kind}.png`;
}

export function BigView({
  item,
  onKeep,
  onReject,
  onClose,
  onSaved,
  onError,
}: {
  item: LibraryItem;
  onKeep: () => void;
  onReject: () => void;
  onClose: () => void;
  onSaved: () => void;
  onError: (text: string) => void;
}) {
  const derived =
    useLoad<Derived[]>(
      () =>
        callCommand('library_derived', { folder: item.folder, relPath: item.rel_path }).then(
          (list) => (Array.isArray(list) ? list : []),
          () => [],
        ),
      [item.folder, item.rel_path],
    ).value ?? null;

  const save = async (d: Derived) => {
    const dest = await saveFileDialog({
      defaultPath: derivedFileName(item.rel_path, d.kind),
      filters: [{ name: 'تصویر', extensions: ['png', 'jpg'] }],
    });
    if (dest === null) return;
    try {
      await callCommand('library_derived_save', { folder: item.folder, relPath: item.rel_path, id: d.id, dest });
      onSaved();
    } catch (e) {
      onError(errorText(e));
    }
  };
  const taken = typeof item.taken_at === 'string' && item.taken_at ? ` · ${item.taken_at.replace('T', ' ')}` : '';

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={item.rel_path}
      className={page.box}
      onKeyDown={(e) => {
        if (e.key === 'Escape') onClose();
      }}
    >
      <img src={assetUrl(joinFolderPath(item.folder, item.rel_path))} alt={item.rel_path} style={{ maxWidth: '100%', maxHeight: '60vh' }} />
      <p>
        <Ltr path>{item.rel_path}</Ltr>
        {taken}
      </p>
      {derived === null ? (
        <p className={page.hint}>در حال خواندن ساخته‌ها...</p>
      ) : (
        <ul>
          {derived.map((d) => (
            <li key={d.id} className={page.row}>
              <img src={assetUrl(d.path)} alt={outputKindLabels[d.kind] ?? d.kind} style={{ width: 96 }} />
              <span>{outputKindLabels[d.kind] ?? d.kind}</span>
              <Button variant="secondary" onClick={() => void save(d)}>
                ذخیره روی رایانه
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div className={page.row}>
        <Button autoFocus onClick={onKeep}>
          نگه دار
        </Button>
        <Button variant="secondary" onClick={onReject}>
          کنار بگذار
        </Button>
        <Button variant="secondary" onClick={onClose}>
          بستن
        </Button>
      </div>
    </div>
  );
}
