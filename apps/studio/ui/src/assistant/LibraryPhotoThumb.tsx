// The thumbnail of a work-library photo that a step result names by its relative path.
import { useEffect, useState } from 'react';
import { callCommand } from '../core/bridge';
import { LibraryThumb } from '../widgets/photo/LibraryThumb';

export const THUMB_SEARCH_LIMIT = 20;

/** Finds the photo by its path through the library's own search; nothing when it is not found. */
export function LibraryPhotoThumb({ name }: { name: string }) {
  const [found, setFound] = useState<{ name: string; folder: string } | null>(null);
  useEffect(() => {
    if (!name) return;
    let alive = true;
    callCommand('library_items', { filter: { text: name, limit: THUMB_SEARCH_LIMIT } }).then(
      (page) => {
        if (!alive) return;
        const item = (Array.isArray(page?.items) ? page.items : []).find((i) => i?.rel_path === name && i.kind === 'photo');
        setFound(item && typeof item.folder === 'string' ? { name, folder: item.folder } : null);
      },
      () => alive && setFound(null),
    );
    return () => {
      alive = false;
    };
  }, [name]);
  // An answer for a name that is no longer shown counts as none.
  if (!found || found.name !== name) return null;
  return <LibraryThumb folder={found.folder} relPath={name} />;
}
