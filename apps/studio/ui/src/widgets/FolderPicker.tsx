// Choosing one of the folders the person allowed, and allowing a new one from the folder dialog.
import { callCommand } from '../core/bridge';
import { errorText } from '../core/errors';
import { useAction } from '../core/useAction';
import { Button } from './Button';
import { folderName, pickOnePath } from './fileDialog';
import { ltrText } from './format';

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
  /** With `add`, a button opens the folder dialog, allows the chosen folder and picks it. */
  add?: {
    /** The dialog's title. */
    title: string;
    /** The button's text. */
    label?: string;
    /** Reads the allowed folders again; the new folder is picked once it returns. */
    foldersChanged: () => void | Promise<void>;
    /** Called with '' when an add starts and with the failure's text when it fails. */
    onError: (text: string) => void;
  };
}

/** The list of allowed folders, with an optional button that allows another one. */
export function FolderPicker({
  folders,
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
  const adding = useAction(
    (of: NonNullable<FolderPickerProps['add']>) => {
      of.onError('');
      return allowNewFolder(of.title, of.foldersChanged);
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
                {named ? `${folderName(f)} — ${ltrText(f)}` : ltrText(f)}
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
