import { StrictMode, useState } from 'react';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { AppProvider } from '../../core/AppProvider';
import { FakeNative } from '../../testing/fakeNative';
import { AppProbe, appNow, baseNative } from '../../testing/render';
import { libraryItem } from '../../testing/widgets';
import { joinFolderPath, libraryItemKey } from './library';
import { PhotoStep } from './PhotoStep';
import { usePhotoChoice } from './usePhotoChoice';

describe('folder paths', () => {
  it.each([
    ['/home/mina/photos', 'a.jpg', '/home/mina/photos/a.jpg'],
    ['/home/mina/photos///', 'shoot/a.jpg', '/home/mina/photos/shoot/a.jpg'],
    ['/home/mina/photos/', '/shoot/day 2/a.jpg', '/home/mina/photos/shoot/day 2/a.jpg'],
  ])('%s + %s', (folder, rel, path) => expect(joinFolderPath(folder, rel)).toBe(path));

  it('keys a library item by folder and path', () => expect(libraryItemKey('/a', 'b.jpg')).toBe('/a\u0000b.jpg'));
});

function Step({ folders, onPhoto = () => {}, changed = () => {} }: { folders: string[]; onPhoto?: (p: string) => void; changed?: () => void }) {
  const [folder, setFolder] = useState('');
  const [photo, setPhoto] = useState('');
  return (
    <PhotoStep
      folders={folders}
      folder={folder}
      onFolder={setFolder}
      photo={photo}
      onPhoto={(p) => {
        setPhoto(p);
        onPhoto(p);
      }}
      onFoldersChanged={changed}
    />
  );
}

const mount = (native: FakeNative, folders: string[], props: Partial<Parameters<typeof Step>[0]> = {}) => {
  native.install();
  return render(
    <StrictMode>
      <Step folders={folders} {...props} />
    </StrictMode>,
  );
};

describe('photo step', () => {
  it('with no library and no folder: the folder source and the notice only', async () => {
    mount(new FakeNative(), []);
    expect(screen.getByText(/هنوز پوشه‌ای اجازه نگرفته است/)).toBeInTheDocument();
    expect(screen.queryByRole('group', { name: 'عکس را از کجا بردارم' })).toBeNull();
    expect(screen.queryByLabelText('پوشه')).toBeNull();
  });

  it('lists a folder\'s pictures, presses the chosen one and says when the list was cut', async () => {
    const user = userEvent.setup();
    const onPhoto = vi.fn();
    const n = new FakeNative().on('list_folder_images', { files: [{ rel_path: 'a.jpg', size: 10 }, { rel_path: 'b.png', size: 10 }], truncated: true });
    mount(n, ['/home/mina/photos'], { onPhoto });
    await user.selectOptions(screen.getByLabelText('پوشه'), '/home/mina/photos');
    const b = await screen.findByRole('button', { name: 'b.png' });
    await user.click(b);
    expect(onPhoto).toHaveBeenCalledWith('b.png');
    expect(b).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByText('فقط بخشی از عکس‌ها نشان داده شد؛ پوشهٔ کوچک‌تری انتخاب کنید.')).toBeInTheDocument();
    expect(n.callsOf('list_folder_images')[0]).toEqual({ folder: '/home/mina/photos' });
  });

  it('a picture the page cannot show says so in its tile, which stays a choice', async () => {
    const user = userEvent.setup();
    const n = new FakeNative().on('list_folder_images', { files: [{ rel_path: 'a.jpg', size: 10 }, { rel_path: 'broken.jpg', size: 10 }], truncated: false });
    mount(n, ['/p']);
    await user.selectOptions(screen.getByLabelText('پوشه'), '/p');
    const tile = await screen.findByRole('button', { name: 'broken.jpg' });
    fireEvent.error(tile.querySelector('img')!);
    expect(tile).toHaveAccessibleName('عکس خوانده نشد broken.jpg');
    expect(tile.querySelector('img')).toBeNull();
    expect(screen.getByRole('button', { name: 'a.jpg' }).querySelector('img')).not.toBeNull();
  });

  it('a cancelled folder dialog changes nothing and shows no error; a chosen one is granted', async () => {
    const user = userEvent.setup();
    const changed = vi.fn();
    const n = new FakeNative().on('plugin:dialog|open', null).on('add_allowed_folder', null).on('list_folder_images', { files: [], truncated: false });
    mount(n, [], { changed });
    await user.click(screen.getByRole('button', { name: 'افزودن پوشهٔ عکس' }));
    expect(n.callsOf('add_allowed_folder')).toHaveLength(0);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(n.callsOf('plugin:dialog|open')[0]).toEqual({ options: { directory: true, multiple: false, title: 'انتخاب پوشهٔ عکس‌ها' } });
    n.on('plugin:dialog|open', '/home/mina/new shoot/');
    await user.click(screen.getByRole('button', { name: 'افزودن پوشهٔ عکس' }));
    await waitFor(() => expect(changed).toHaveBeenCalled());
    expect(n.callsOf('add_allowed_folder')).toEqual([{ path: '/home/mina/new shoot/', name: 'new shoot' }]);
    await screen.findByText('در این پوشه عکس JPEG، PNG یا WebP پیدا نشد.');
  });

  it('a failing read shows its text and the step stays usable', async () => {
    const user = userEvent.setup();
    const n = new FakeNative().fail('list_folder_images', 'media.folder_not_granted');
    mount(n, ['/x']);
    await user.selectOptions(screen.getByLabelText('پوشه'), '/x');
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    expect(within(screen.getByRole('region')).getByRole('button', { name: 'افزودن پوشهٔ عکس' })).toBeEnabled();
  });
});

describe('photo step in the studio', () => {
  /** The step as a page opens it: on the studio's settings, after the person asked for it. */
  function Page() {
    const [open, setOpen] = useState(false);
    const { stepProps } = usePhotoChoice();
    return open ? (
      <PhotoStep {...stepProps} />
    ) : (
      <button type="button" onClick={() => setOpen(true)}>
        انتخاب عکس
      </button>
    );
  }

  it('offers a folder allowed after the studio read its settings, once the step opens', async () => {
    const user = userEvent.setup();
    const n = baseNative().onUntyped('library_overview', { counts: {} }).on('list_folder_images', { files: [], truncated: false });
    n.install();
    render(
      <AppProvider>
        <AppProbe />
        <Page />
      </AppProvider>,
    );
    await waitFor(() => expect(appNow().settings).not.toBeNull());
    // Another program of the studio allows a folder while the window is open.
    n.onUntyped('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: ['/home/mina/shop'] });
    await user.click(screen.getByRole('button', { name: 'انتخاب عکس' }));
    const list = await screen.findByLabelText('پوشه');
    expect(within(list).getAllByRole('option').map((o) => (o as HTMLOptionElement).value)).toContain('/home/mina/shop');
    expect(screen.queryByText(/هنوز پوشه‌ای اجازه نگرفته است/)).toBeNull();
  });
});

describe('photo step with the work library', () => {
  it('starts on the library when it has usable photos, and a pick sets folder and photo', async () => {
    const user = userEvent.setup();
    const onPhoto = vi.fn();
    const item = libraryItem('/lib', 'cup.jpg', { state: 'selected', priority: 2, product: 'فنجان' });
    const n = new FakeNative()
      .on('library_overview', { counts: { total: 12, raw: 9, selected: 2, rejected: 0, cutout: 0, edited: 0, templated: 0, ready: 1, no_product: 0, missing: 0 }, tags: [], shoots: [], products: ['فنجان'], campaigns: [] })
      .on('library_items', { total: 61, items: [item] })
      .on('library_thumb', '/cache/thumb.webp')
      .on('list_folder_images', { files: [{ rel_path: 'cup.jpg', size: 10 }], truncated: false });
    mount(n, ['/lib'], { onPhoto });
    const tile = await screen.findByRole('button', { name: 'cup.jpg؛ نگه‌داشته؛ اولویت ۲؛ فنجان' });
    // A thumbnail file the page cannot show gives way to the sentence of a failed thumbnail.
    fireEvent.error(await within(tile).findByRole('presentation'));
    expect(within(tile).getByText('پیش‌نمایش ساخته نشد')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'از کتابخانهٔ کار' })).toHaveAttribute('aria-pressed', 'true');
    expect(n.callsOf('library_items')[0]).toEqual({
      filter: { order: 'priority', states: ['selected', 'cutout', 'edited', 'templated', 'ready'], kind: 'photo', limit: 60, offset: 0 },
    });
    expect(screen.getByRole('button', { name: 'نمایش بیشتر (۶۰ عکس دیگر)' })).toBeInTheDocument();
    await user.click(tile);
    expect(onPhoto).toHaveBeenCalledWith('cup.jpg');
    await waitFor(() => expect(screen.getByRole('button', { name: 'cup.jpg؛ نگه‌داشته؛ اولویت ۲؛ فنجان' })).toHaveAttribute('aria-pressed', 'true'));
  });
});
