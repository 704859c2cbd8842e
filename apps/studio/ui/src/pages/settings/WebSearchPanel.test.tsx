import { StrictMode } from 'react';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { FakeNative } from '../../testing/fakeNative';
import { WebSearchPanel, type SearchService } from './WebSearchPanel';

const services = (saved: boolean, more: SearchService[] = []): SearchService[] => [{ id: 'brave', name: 'Brave Search', saved }, ...more];

function mount(native: FakeNative) {
  native.install();
  return render(
    <StrictMode>
      <WebSearchPanel />
    </StrictMode>,
  );
}

describe('WebSearchPanel', () => {
  it('saves a key as typed, then empties every typed key', async () => {
    const other = { id: 'other', name: 'Other', saved: false };
    const n = new FakeNative().on('web_search_status', services(false, [other])).on('web_search_key_set', services(true, [other]));
    mount(n);
    const save = await screen.findAllByRole('button', { name: 'ثبت کلید' });
    expect(save[0]).toBeDisabled();
    await userEvent.type(screen.getByLabelText('کلید Other'), 'half');
    await userEvent.type(screen.getByLabelText('کلید Brave Search'), '  k1 ');
    await userEvent.click(save[0]!);
    expect(await screen.findByRole('status')).toHaveTextContent('کلید در جای امن رمز‌های سیستم ثبت شد.');
    expect(n.callsOf('web_search_key_set')).toEqual([{ serviceId: 'brave', key: '  k1 ' }]);
    expect(screen.getByLabelText('کلید تازهٔ Brave Search')).toHaveValue('');
    expect(screen.getByLabelText('کلید Other')).toHaveValue('');
    const list = screen.getByRole('list', { name: 'سرویس‌های جست‌وجو' });
    expect(within(list).getByText('کلید ثبت شده')).toBeInTheDocument();
    // The Latin name is isolated wherever it sits in a Persian line: the heading and the field's label.
    const row = within(list).getAllByRole('listitem')[0]!;
    expect([...row.querySelectorAll('bdi')].map((b) => [b.closest('strong, label')?.tagName, b.textContent])).toEqual([
      ['STRONG', 'Brave Search'],
      ['LABEL', 'Brave Search'],
    ]);
  });

  it('clears a stored key and shows a refusal as an alert', async () => {
    const n = new FakeNative().on('web_search_status', services(true)).on('web_search_key_clear', services(false));
    mount(n);
    await userEvent.click(await screen.findByRole('button', { name: 'حذف کلید' }));
    expect(await screen.findByRole('status')).toHaveTextContent('کلید حذف شد.');
    expect(screen.queryByRole('button', { name: 'حذف کلید' })).toBeNull();
    n.fail('web_search_key_set', 'model.key_invalid');
    await userEvent.type(screen.getByLabelText('کلید Brave Search'), 'a b');
    await userEvent.click(screen.getByRole('button', { name: 'ثبت کلید' }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
  });

  it('says so when the status cannot be read', async () => {
    mount(new FakeNative().fail('web_search_status', 'secret.store'));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('وضعیت کلید جست‌وجو خوانده نشد.'));
  });
});
