import type { LibraryItemView } from '../../core/commands.gen';
// The work library's vocabulary, shared by the photo pickers and the work-library page, and the
// joining of an allowed folder with a path inside it.

export const photoStates = ['raw', 'selected', 'rejected', 'cutout', 'edited', 'templated', 'ready'] as const;
export type PhotoState = (typeof photoStates)[number];

export const photoStateLabels: Readonly<Record<PhotoState, string>> = {
  raw: 'خام',
  selected: 'نگه‌داشته',
  rejected: 'کنار گذاشته',
  cutout: 'بدون پس‌زمینه',
  edited: 'ویرایش‌شده',
  templated: 'در قالب',
  ready: 'آمادهٔ پست',
};

/** Every state but raw and rejected. */
export const usablePhotoStates: readonly PhotoState[] = ['selected', 'cutout', 'edited', 'templated', 'ready'];

export const shootKinds: readonly { value: string; label: string }[] = [
  { value: 'shoot', label: 'روز عکاسی' },
  { value: 'catalog', label: 'کاتالوگ' },
  { value: 'event', label: 'رویداد' },
];

export const outputKindLabels: Readonly<Record<string, string>> = {
  cutout: 'بدون پس‌زمینه',
  edit: 'ویرایش‌شده',
  template: 'در قالب',
  final: 'آمادهٔ پست',
};

// The members of a library item (the native `LibraryItemView`) that the pickers and pages read; the
// view has more, which a page that needs them reads from the generated record.
export type LibraryItem = LibraryItemView;

export const libraryItemKey = (folder: string, relPath: string) => `${folder}\u0000${relPath}`;

/**
 * An allowed folder and a relative path inside it: the folder without trailing separators, one
 * "/", and the relative path with "/" kept inside (Linux paths, for `assetUrl`).
 */
export function joinFolderPath(folder: string, relPath: string): string {
  const base = folder.replace(/[\\/]+$/, '');
  const rest = relPath.replace(/^[\\/]+/, '');
  return `${base}/${rest}`;
}
