// Choosing one of the folders the person allowed, and allowing a new one from the folder dialog.
import { useEffect, useRef } from 'react';
import { callCommand } from '../core/bridge';
import { errorText } from '../core/errors';
import { useAction } from '../core/useAction';
import { Button } from './Button';
import { folderName, pickOnePath } from './fileDialog';
import { ltrPath } from './isolate';

/**
 * Asks for a folder, allows it on the native side and waits until the allowed list was read
 * again. Answers the folder, or null when the dialog was cancelled.
 */
export async function allowNewFolder(title: string, foldersChanged: () => void | Promise<void>): Promise<string | null> {
  const path = await pickOnePath({ directory: true, multiple: false, title });
  if (!path) return null;
  await callCommand('add_allowed_folder', { path, name: folderName(path) });
  await foldersChanged();
  return path;
}

export interface FolderPickerProps {
  /** The allowed folders, as the settings hold them. */
  folders: readonly string[];
  /**
   * Reads the allowed folders again. The picker calls it when it opens, since a folder may have been
   * allowed since they were read (by `shelvane --folder` while the studio is open), and after
   * `add` allowed one; a failed read keeps the list as it was.
   */
  readFolders: () => void | Promise<void>;
  value: string;
  onChange: (path: string) => void;
  /** The label of the list. */
  label?: string;
  /** A first, empty choice; without it the list offers only folders. */
  none?: string;
  /** Each choice as "name — path" rather than the path alone. */
  named?: boolean;
  /** The list is left out while no folder is allowed (the add button stays). */
  hideWhenEmpty?: boolean;
  disabled?: boolean;
  labelClassName?: string;
  /** With `add`, a button opens the folder dialog, allows the chosen folder and picks it once the list was read again. */
  add?: {
    /** The dialog's title. */
    title: string;
    /** The button's text. */
    label?: string;
    /** Called with '' when an add starts and with the failure's text when it fails. */
    onError: (text: string) => void;
  };
}

/** The list of allowed folders, with an optional button that allows another one. */
export function FolderPicker({
  folders,
  readFolders,
  value,
  onChange,
  label = 'پوشه',
  none,
  named = false,
  hideWhenEmpty = false,
  disabled = false,
  labelClassName,
  add,
}: FolderPickerProps) {
  const reading = useRef(readFolders);
  reading.current = readFolders;
  useEffect(() => {
    Promise.resolve()
      .then(() => reading.current())
      .catch(() => {});
  }, []);
  const adding = useAction(
    (of: NonNullable<FolderPickerProps['add']>) => {
      of.onError('');
      return allowNewFolder(of.title, readFolders);
    },
    {
      done: (path) => path && onChange(path),
      failed: (e, of) => of.onError(errorText(e)),
    },
  );
  const addFolder = () => (add ? adding.run(add) : undefined);
  return (
    <>
      {(folders.length > 0 || !hideWhenEmpty) && (
        <label className={labelClassName}>
          {label}
          <select value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
            {none !== undefined && <option value="">{none}</option>}
            {folders.map((f) => (
              <option key={f} value={f}>
                {named ? `${folderName(f)} — ${ltrPath(f)}` : ltrPath(f)}
              </option>
            ))}
          </select>
        </label>
      )}
      {add && (
        <Button variant="secondary" disabled={disabled} onClick={() => void addFolder()}>
          {add.label ?? 'افزودن پوشه'}
        </Button>
      )}
    </>
  );
}
