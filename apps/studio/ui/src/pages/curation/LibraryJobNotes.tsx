// What a folder install says beside its counts, on every page that follows one: that it waits for
// another curator's turn (its stop at hand beside it), and a fault of the machine once for the
// files it left undecided.
import type { LibraryProgress } from '../../core/commands.gen';
import page from '../../style/page.module.css';
import { LIBRARY_WAITING_TEXT, libraryMachineText, libraryWaits } from './useLibraryJob';

export function LibraryJobNotes({ progress }: { progress: LibraryProgress }) {
  return (
    <>
      {libraryWaits(progress) && <p role="status">{LIBRARY_WAITING_TEXT}</p>}
      {progress.machine && <p className={page.error}>{libraryMachineText(progress)}</p>}
    </>
  );
}
