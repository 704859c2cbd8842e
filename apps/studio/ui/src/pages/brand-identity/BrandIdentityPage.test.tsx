import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { notifyAssistantChanged } from '../../assistant/pageContext';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { colorsToSave, identityColorTexts, isValidColor, type BrandIdentity } from './BrandIdentityPage';

const b1 = brand('b1', 'کافه');

const identity = (extra: Partial<BrandIdentity> = {}): BrandIdentity => ({
  logo: null,
  colors: [],
  placement: { corner: 'auto', width_pct: 20, margin_pct: 3 },
  enabled: false,
  contact: { phone: '', address: '', website: '' },
  is_test: false,
  ...extra,
});

function native(first = identity()) {
  return signedInNative([b1], b1)
    .on('get_brand_identity', first)
    .on('set_brand_identity', (args) => identity({ colors: args.colors }))
    .on('create_test_identity', identity({ logo: '/ws/identity/logo.png', is_test: true, colors: ['#112233'] }))
    .on('clear_brand_identity', identity())
    .on('import_brand_logo_file', identity({ logo: '/ws/identity/logo.png' }));
}

const open = async (n = native()) => {
  renderApp(n, '/brand-identity');
  await screen.findByRole('heading', { level: 2, name: 'هویت برند «کافه»' });
  await waitFor(() => expect(screen.queryByText('در حال خواندن هویت برند...')).toBeNull());
  return n;
};

describe('identity colours', () => {
  it.each([
    ['#6b3fa0', true],
    ['  #6B3FA0 ', true],
    ['#abc', false],
    ['6b3fa0', false],
    ['#6b3fa0x', false],
  ])('%j valid: %s', (text, valid) => expect(isValidColor(text)).toBe(valid));

  it('shows the first three colours and saves the trimmed, non-empty ones', () => {
    expect(identityColorTexts(['#111111', '#222222', '#333333', '#444444', '#555555'])).toEqual(['#111111', '#222222', '#333333']);
    expect(identityColorTexts(['#111111'])).toEqual(['#111111', '', '']);
    expect(colorsToSave([' #111111 ', '', '#333333'])).toEqual(['#111111', '#333333']);
  });
});

describe('brand identity page', () => {
  it('an identity of five colours shows three and saves only those', async () => {
    const user = userEvent.setup();
    const n = await open(native(identity({ colors: ['#111111', '#222222', '#333333', '#444444', '#555555'] })));
    expect(screen.getByLabelText('رنگ تأکید')).toHaveValue('#333333');
    await user.click(screen.getByRole('button', { name: 'ذخیرهٔ هویت' }));
    await screen.findByText('هویت برند ذخیره شد.');
    expect(n.callsOf('set_brand_identity')[0]!.colors).toEqual(['#111111', '#222222', '#333333']);
  });

  it('a colour with spaces is sent trimmed; a three-digit colour blocks saving', async () => {
    const user = userEvent.setup();
    const n = await open();
    await user.type(screen.getByLabelText('رنگ اصلی'), '  #6b3fa0 ');
    await user.type(screen.getByLabelText('رنگ دوم'), '#abc');
    expect(screen.getByRole('button', { name: 'ذخیرهٔ هویت' })).toBeDisabled();
    const hint = screen.getByText((_, el) => el?.tagName === 'P' && el.textContent === 'رنگ را به شکل #rrggbb بنویسید، مثل #6b3fa0.');
    // The colour codes stay left to right inside the Persian sentence: "#" in front.
    expect([...hint.querySelectorAll('bdi[dir=ltr]')].map((b) => b.textContent)).toEqual(['#rrggbb', '#6b3fa0']);
    expect(screen.getByLabelText('رنگ دوم')).toHaveAttribute('aria-invalid', 'true');
    await user.clear(screen.getByLabelText('رنگ دوم'));
    await user.click(screen.getByRole('button', { name: 'ذخیرهٔ هویت' }));
    await screen.findByText('هویت برند ذخیره شد.');
    expect(n.callsOf('set_brand_identity')[0]).toMatchObject({ colors: ['#6b3fa0'], enabled: false, contact: { phone: '', address: '', website: '' } });
  });

  it('without a logo the switch is off and says why; a real logo disables the sample button', async () => {
    await open();
    expect(screen.getByLabelText('لوگو روی تصویر نهایی طرح‌ها و دسته‌ها قرار بگیرد')).toBeDisabled();
    expect(screen.getByText('برای روشن کردن، اول لوگو انتخاب یا هویت آزمایشی بسازید.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'ساخت هویت آزمایشی' })).toBeEnabled();
    expect(screen.queryByRole('button', { name: 'حذف هویت' })).toBeNull();
  });

  it.each([
    ['a real identity', false, true],
    ['a sample identity', true, false],
  ])('with the logo of %s the sample button is disabled: %s', async (_name, isTest, disabled) => {
    await open(native(identity({ logo: '/ws/identity/logo.png', is_test: isTest })));
    expect(screen.getByRole('button', { name: 'ساخت هویت آزمایشی' }).hasAttribute('disabled')).toBe(disabled);
    expect(screen.getByLabelText('لوگو روی تصویر نهایی طرح‌ها و دسته‌ها قرار بگیرد')).toBeEnabled();
    expect(screen.getByRole('button', { name: 'حذف هویت' })).toBeInTheDocument();
    expect(screen.getByRole('img', { name: 'لوگوی کافه' }).getAttribute('src')).toMatch(/^pelmora-asset:\/\/localhost\/ws\/identity\/logo\.png\?v=false/);
  });

  it('chooses a logo through the dialog; a cancelled dialog does nothing', async () => {
    const user = userEvent.setup();
    const n = await open();
    n.on('plugin:dialog|open', null);
    await user.click(screen.getByRole('button', { name: 'انتخاب فایل لوگو' }));
    expect(n.callsOf('import_brand_logo_file')).toHaveLength(0);
    expect(n.callsOf('plugin:dialog|open')[0]).toEqual({
      options: { title: 'انتخاب لوگو', multiple: false, filters: [{ name: 'لوگو (SVG، PNG، JPEG، WebP)', extensions: ['svg', 'png', 'jpg', 'jpeg', 'webp'] }] },
    });
    n.on('plugin:dialog|open', '/home/mina/logo.svg');
    await user.click(screen.getByRole('button', { name: 'انتخاب فایل لوگو' }));
    const said = await screen.findByText('لوگو ذخیره شد و روی تصویر نهایی طرح‌ها و دسته‌ها قرار می‌گیرد.');
    // The answer stands beside the button that asked, not by the save button further down.
    expect(said.parentElement).toContainElement(screen.getByRole('button', { name: 'انتخاب فایل لوگو' }));
    expect(said.parentElement).not.toContainElement(screen.getByRole('button', { name: 'ذخیرهٔ هویت' }));
    expect(n.callsOf('import_brand_logo_file')).toEqual([{ path: '/home/mina/logo.svg' }]);
    expect(screen.getByRole('img', { name: 'لوگوی کافه' })).toBeInTheDocument();
  });

  it('a failed action shows its text and keeps the form', async () => {
    const user = userEvent.setup();
    const n = await open();
    n.fail('set_brand_identity', 'identity.invalid');
    await user.type(screen.getByLabelText('تلفن'), '021');
    await user.click(screen.getByRole('button', { name: 'ذخیرهٔ هویت' }));
    expect(await screen.findByRole('alert')).not.toHaveTextContent('');
    expect(screen.getByLabelText('تلفن')).toHaveValue('021');
  });

  it('a refused save says so beside its button and takes the keyboard to the line in error', async () => {
    const user = userEvent.setup();
    const n = await open();
    n.fail('set_brand_identity', 'identity.invalid');
    const address = screen.getByLabelText('نشانی');
    // A line pasted from a table carries a tab.
    await user.click(address);
    await user.paste('تهران\tخیابان انقلاب');
    expect(address).toHaveAttribute('aria-invalid', 'true');
    const save = screen.getByRole('button', { name: 'ذخیرهٔ هویت' });
    await user.click(save);
    const alert = await screen.findByRole('alert');
    expect(alert.parentElement).toContainElement(save);
    await waitFor(() => expect(address).toHaveFocus());
  });

  it('a failed load offers a retry; an assistant change reloads', async () => {
    const user = userEvent.setup();
    const n = native().fail('get_brand_identity', 'workspace.db');
    renderApp(n, '/brand-identity');
    await screen.findByText('هویت برند خوانده نشد.');
    n.on('get_brand_identity', identity({ colors: ['#101010'] }));
    await user.click(screen.getByRole('button', { name: 'دوباره بخوان' }));
    await waitFor(() => expect(screen.getByLabelText('رنگ اصلی')).toHaveValue('#101010'));
    n.on('get_brand_identity', identity({ colors: ['#202020'] }));
    act(() => notifyAssistantChanged());
    await waitFor(() => expect(screen.getByLabelText('رنگ اصلی')).toHaveValue('#202020'));
  });
});
