import { useState } from 'react';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../testing/fakeNative';
import { FolderPicker } from './FolderPicker';

function Picker({ folders, foldersChanged }: { folders: string[]; foldersChanged: () => Promise<void> }) {
  const [value, setValue] = useState('');
  const [error, setError] = useState('');
  return (
    <>
      <FolderPicker
        folders={folders}
        readFolders={foldersChanged}
        value={value}
        onChange={setValue}
        none="هیچ"
        add={{ title: 'پوشه', onError: setError }}
      />
      <output aria-label="chosen">{value}</output>
      {error && <p role="alert">{error}</p>}
    </>
  );
}

describe('folder picker', () => {
  it('picks an added folder only after the allowed list was read again', async () => {
    const user = userEvent.setup();
    let reread: () => void = () => {};
    const foldersChanged = vi.fn(() => new Promise<void>((resolve) => (reread = resolve)));
    new FakeNative().on('plugin:dialog|open', '/photos/new').on('add_allowed_folder', null).install();
    render(<Picker folders={['/photos/old']} foldersChanged={foldersChanged} />);
    await waitFor(() => expect(foldersChanged).toHaveBeenCalledTimes(1));
    await user.click(screen.getByRole('button', { name: 'افزودن پوشه' }));
    await waitFor(() => expect(foldersChanged).toHaveBeenCalledTimes(2));
    expect(screen.getByLabelText('chosen')).toHaveTextContent(/^$/);
    reread();
    await waitFor(() => expect(screen.getByLabelText('chosen')).toHaveTextContent('/photos/new'));
  });

  it('shows a refused folder as an error and picks nothing', async () => {
    const user = userEvent.setup();
    const foldersChanged = vi.fn(async () => {});
    new FakeNative().on('plugin:dialog|open', '/etc').fail('add_allowed_folder', 'app.unknown').install();
    render(<Picker folders={[]} foldersChanged={foldersChanged} />);
    await user.click(screen.getByRole('button', { name: 'افزودن پوشه' }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(foldersChanged).toHaveBeenCalledTimes(1); // when it opened, not after the refusal
    expect(screen.getByLabelText('chosen')).toHaveTextContent(/^$/);
  });
});
