// The shell's file-open dialog: the options pass through unchanged; a cancel answers null.
import { callCommand } from '../core/bridge';

export interface FileDialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: FileDialogFilter[];
}

/** The chosen path (one text unless `multiple`), a list of paths, or null when cancelled. */
export async function openFileDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const frozen = Object.freeze({ ...options, filters: options.filters?.map((f) => Object.freeze({ ...f, extensions: [...f.extensions] })) });
  const answer = await callCommand('plugin:dialog|open', { options: frozen });
  if (typeof answer === 'string') return answer;
  if (Array.isArray(answer) && answer.every((p) => typeof p === 'string')) return answer as string[];
  return null;
}

/** One chosen folder or file, or null when the dialog was cancelled or answered something else. */
export async function pickOnePath(options: OpenDialogOptions): Promise<string | null> {
  const answer = await openFileDialog({ ...options, multiple: false });
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

/** The last non-empty part of a path split at "\" or "/", or the whole path. */
export function folderName(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileDialogFilter[];
}

/** The shell's file-save dialog: the chosen path, or null when cancelled. */
export async function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  const frozen = Object.freeze({ ...options, filters: options.filters?.map((f) => Object.freeze({ ...f, extensions: [...f.extensions] })) });
  const answer = await callCommand('plugin:dialog|save', { options: frozen });
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

/** Saves a JSON export where the person picks: true when written, false when the dialog was cancelled. */
export async function saveJsonExport(defaultName: string, text: string): Promise<boolean> {
  const path = await saveFileDialog({ defaultPath: defaultName, filters: [{ name: 'فایل داده', extensions: ['json'] }] });
  if (path === null) return false;
  await callCommand('save_export_file', { path, text });
  return true;
}
