import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { LayerRow, LibraryProgress } from '../../core/commands.gen';
import type { FakeNative } from '../../testing/fakeNative';
import { AppProbe, appNow, brand, renderApp, signedInNative } from '../../testing/render';
import { libraryProgress } from '../../testing/templates';
import {
  draftFilePath,
  drawingLine,
  filterFiles,
  finishRefusalText,
  LISTING_FAILED_TEXT,
  proposalChanged,
  ready,
  setLayerHidden,
  setSlotRole,
  type CurationDraft,
  type FinishRefusal,
  type Proposal,
} from './curation';
import { notTakenText, type LibraryNotTaken } from './LibraryNotTaken';
import { LIBRARY_FOLDER_UNREADABLE_TEXT } from './useLibraryJob';

const b1 = brand('b1', 'کافه');

const layer = (id: number, name: string, kind: string, depth: number): LayerRow => ({ id, name, kind, depth, bounds: null, text: null, font: null });

function proposal(extra: Partial<Proposal> = {}): Proposal {
  return {
    title_fa: 'پست پاییزی',
    width: 1080,
    height: 1350,
    formats: ['post_4x5'],
    slots: [
      { id: 's1', native_layer_id: 3, kind: 'type', role: 'title', label_fa: 'تیتر', sample: 'حراج' },
      { id: 's2', native_layer_id: 4, kind: 'smart_object', role: 'photo', label_fa: 'عکس' },
    ],
    remove_layers: [{ native_layer_id: 7, reason: 'watermark' }],
    recolor: [{ native_layer_id: 5, palette_key: 'primary', method: 'fill' }],
    layers: [
      layer(3, 'Title', 'type', 0),
      layer(4, 'Photo', 'smart', 0),
      layer(5, 'Band', 'shape', 1),
      layer(7, 'stock-mark', 'pixel', 0),
      layer(8, 'Inner group', 'group', 1),
    ],
    families: ['Vazirmatn'],
    ...extra,
  };
}

function draft(extra: Partial<CurationDraft> = {}): CurationDraft {
  return {
    draft_id: 'd1',
    file_name: 'autumn/post.psd',
    source_file: '/home/mina/templates/autumn/post.psd',
    template_id: 'autumn-post',
    proposal: proposal(),
    original: '/ws/cache/d1/original.png',
    basis: 'preview',
    reference: '/ws/cache/d1/reference.png',
    test: '/ws/cache/d1/test.png',
    diff: 0.01,
    watermark_clear: true,
    slots_tested: true,
    notes: [],
    fonts: [{ family: 'Vazirmatn', state: 'library', substitute: null }],
    package_fonts: 0,
    can_share: false,
    ...extra,
  };
}

describe('curation rules', () => {
  it.each([
    ['all green', {}, false, true],
    ['a difference of exactly 0.02', { diff: 0.02 }, false, true],
    ['a difference of 0.021', { diff: 0.021 }, false, false],
    ['slots not tested', { slots_tested: false }, false, false],
    ['a watermark left', { watermark_clear: false }, false, false],
    ['a substitute font not seen', { fonts: [{ family: 'X', state: 'substitute', substitute: 'Vazirmatn' }] }, false, false],
    ['a substitute font seen', { fonts: [{ family: 'X', state: 'substitute', substitute: 'Vazirmatn' }] }, true, true],
    ['a missing font, even seen', { fonts: [{ family: 'X', state: 'missing', substitute: null }] }, true, false],
    ['no format', { proposal: proposal({ formats: [] }) }, false, false],
  ])('readiness: %s', (_name, extra, seen, isReady) => {
    const d = draft(extra as Partial<CurationDraft>);
    expect(ready(d, d.proposal, seen)).toBe(isReady);
  });

  it('compares the proposal by its JSON text; an edit undone by hand is no change', () => {
    const d = draft();
    const edited = setSlotRole(d.proposal, 's1', 'price');
    expect(edited.slots[0]).toMatchObject({ role: 'price', label_fa: 'قیمت' });
    expect(proposalChanged(d, edited)).toBe(true);
    expect(ready(d, edited, false)).toBe(false);
    expect(proposalChanged(d, setSlotRole(edited, 's1', 'title'))).toBe(false);
    expect(setLayerHidden(setLayerHidden(d.proposal, 9, true), 9, false).remove_layers).toEqual(d.proposal.remove_layers);
  });

  it.each([
    ['a failed readiness test', { check: 'watermark_removed' }, 'نصب انجام نشد: واترمارک مانده'],
    ['a font not resolved', { check: 'fonts_resolved', font: 'Lalezar' }, 'نصب انجام نشد: قلم «\u2068Lalezar\u2069» حل نشده است'],
    ['a test the page does not know', { check: 'later_test' }, 'نصب انجام نشد: قالب هنوز آمادهٔ نصب نیست'],
    ['the template name', { field: 'title_fa' }, 'نصب انجام نشد: «نام قالب» پذیرفته نشد'],
    ['a slot, by its layer', { field: 'slots.0.max_chars', layer: 'Title' }, 'نصب انجام نشد: جای لایهٔ «\u2068Title\u2069» پذیرفته نشد'],
    ['a recolouring without its layer', { field: 'recolor.2.native_layer_id' }, 'نصب انجام نشد: رنگ برند روی یک لایه پذیرفته نشد'],
    ['another member, as written', { field: 'readiness.reviewed_at' }, 'نصب انجام نشد: «\u2066readiness.reviewed_at\u2069» پذیرفته نشد'],
    ['no detail', {}, 'نصب انجام نشد: اطلاعات قالب پذیرفته نشد'],
  ])('a refused install told: %s', (_name, detail, text) => {
    const r: FinishRefusal = { code: 'curate.invalid', check: null, font: null, field: null, layer: null, ...detail };
    expect(finishRefusalText(r)).toBe(text);
  });

  it.each([
    ['a frame whose warp a new photo does not take', [['warp_not_applied']], 'عکس تازه در قاب پیچانده نمی‌شود'],
    [
      'a frame without its warp and filters, over two layers',
      [['filters_not_applied'], ['warp_not_applied', 'filters_not_applied']],
      'عکس تازه در قاب پیچانده نمی‌شود؛ فیلتر هوشمند قاب روی عکس تازه اعمال نمی‌شود',
    ],
    ['a warp beside an effect not drawn', [['warp_not_applied'], ['effect_not_drawn']], 'موتور بخشی از طرح را نکشید'],
    // A frame without stored pixels draws without its warp: the file itself is not drawn as designed.
    ['a warp the frame is drawn without', [['warp_not_drawn']], 'موتور بخشی از طرح را نکشید'],
    ['a group kept before its kinds were', [undefined], 'موتور بخشی از طرح را نکشید'],
  ])('what the engine left out is told: %s', (_name, kinds, line) => {
    const left_out = kinds.map((k, i) => ({ layer: `L${i}`, words: ['…'], ...(k ? { kinds: k } : {}) }));
    expect(drawingLine(draft({ notes: ['doc.open:engine.not_drawn'], left_out }))).toBe(line);
  });

  it('lists 200 of 350 files; the footer names the file where it was curated from', () => {
    const files = Array.from({ length: 350 }, (_, i) => ({ rel_path: `Set/T${i}.psd`, size: 1 }));
    expect(filterFiles(files, '')).toMatchObject({ matched: 350 });
    expect(filterFiles(files, '').shown).toHaveLength(200);
    expect(filterFiles(files, ' t34').matched).toBe(11);
    expect(draftFilePath({ source_file: '/home/mina/old/autumn/post.psd', file_name: 'post.psd' })).toBe('/home/mina/old/autumn/post.psd');
    // A draft kept before drafts named their folder: its file's name alone, no folder it may not be in.
    expect(draftFilePath({ file_name: 'post.psd' })).toBe('post.psd');
  });
});

function native(fileCount = 2): FakeNative {
  return signedInNative([b1], b1)
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: ['/home/mina/templates'] })
    .on('curate_files', Array.from({ length: fileCount }, (_, i) => ({ rel_path: `autumn/post${i}.psd`, size: 5 * 1048576 })))
    .on('curate_drafts', [])
    .on('curate_open', () => draft())
    .on('curate_discard', null)
    .on('curate_check', (args) => draft({ proposal: args.proposal as Proposal }))
    .on('curate_finish', { template_id: 'autumn-post', title_fa: 'پست پاییزی', revision: 1 });
}

const open = async (n: FakeNative) => {
  renderApp(n, '/curation');
  await screen.findByRole('heading', { level: 1, name: 'افزودن قالب' });
  return n;
};

describe('curation page', () => {
  it('a folder of 350 files lists 200 with the note', async () => {
    await open(native(350));
    // The page lists hundreds of controls: a look-up by role and name reads the accessible name of
    // every one of them (seconds on a busy machine), so the list is counted by its file names.
    expect(await screen.findByText('۲۰۰ از ۳۵۰ فایل نشان داده شد؛ برای دیدن بقیه جست\u200cوجو کنید.', {}, { timeout: 15_000 })).toBeInTheDocument();
    expect(screen.getAllByText(/^autumn\/post\d+\.psd$/, { selector: 'button > bdi' })).toHaveLength(200);
  }, 60_000);

  it('the file line writes the path left to right with each Persian name a run of its own', async () => {
    const user = userEvent.setup();
    await open(native().on('curate_open', () => draft({ file_name: 'پست حراج.psd', source_file: '/home/mina/templates/پاییز/پست حراج.psd' })));
    await user.click(await screen.findByRole('button', { name: /autumn\/post0\.psd/ }));
    await screen.findByRole('heading', { name: 'بررسی\u200cها' });
    const path = screen.getByRole('contentinfo').querySelector('bdi');
    expect(path).toHaveAttribute('dir', 'ltr');
    expect(path?.textContent).toBe('/home/mina/templates/\u2066پاییز\u2069/\u2066پست حراج.psd\u2069');
  });

  it('opening another file discards the open draft first', async () => {
    const user = userEvent.setup();
    const n = await open(native());
    await user.click(await screen.findByRole('button', { name: /autumn\/post0\.psd/ }));
    await screen.findByRole('heading', { name: 'بررسی\u200cها' });
    expect(screen.getByRole('contentinfo')).toHaveTextContent('فایل: /home/mina/templates/autumn/post.psd');
    await user.click(screen.getByRole('button', { name: 'کنار گذاشتن' }));
    expect(n.callsOf('curate_discard')).toEqual([{ draftId: 'd1' }]);
    await user.click(await screen.findByRole('button', { name: /autumn\/post1\.psd/ }));
    await screen.findByRole('heading', { name: 'بررسی\u200cها' });
    expect(n.callsOf('curate_open')).toEqual([
      { folder: '/home/mina/templates', relPath: 'autumn/post0.psd' },
      { folder: '/home/mina/templates', relPath: 'autumn/post1.psd' },
    ]);
  });

  it('a substitute font: install waits for the seen box, then sends acceptedFonts true', async () => {
    const user = userEvent.setup();
    const n = native().on('curate_open', draft({ fonts: [{ family: 'Lalezar', state: 'substitute', substitute: 'Vazirmatn' }], can_share: true }));
    await open(n);
    await user.click(await screen.findByRole('button', { name: /autumn\/post0\.psd/ }));
    const install = await screen.findByRole('button', { name: 'ثبت و نصب قالب' });
    expect(install).toBeDisabled();
    expect(screen.getByText('ثبت وقتی ممکن است که همهٔ بررسی\u200cها سبز باشند.')).toBeInTheDocument();
    expect(screen.getByText('Lalezar: جایگزین: Vazirmatn')).toBeInTheDocument();
    await user.click(screen.getByLabelText('قلم جایگزین را در «آزمون جای\u200cها» دیدم و درست است'));
    expect(install).toBeEnabled();
    await user.click(screen.getByLabelText(/کتابخانهٔ مشترک همهٔ برند/));
    await user.click(install);
    expect(await screen.findByRole('heading', { name: 'قالب نصب شد' })).toBeInTheDocument();
    expect(n.callsOf('curate_finish')).toEqual([{ draftId: 'd1', licence: 'cleared', acceptedFonts: true }]);
    expect(n.callsOf('curate_check')).toHaveLength(0);
  });

  it('an edited proposal must be tested again; the test sends the edited proposal', async () => {
    const user = userEvent.setup();
    const n = await open(native());
    await user.click(await screen.findByRole('button', { name: /autumn\/post0\.psd/ }));
    await screen.findByRole('button', { name: 'ثبت و نصب قالب' });
    expect(screen.getByText('✓ اختلاف رندر با پیش\u200cنمایش طراح: ۱٫۰٪ (حداکثر ۲٫۰٪)')).toBeInTheDocument();
    await user.selectOptions(screen.getByLabelText('کاربرد Title'), 'price');
    expect(screen.getByText('تغییرهای شما هنوز آزموده نشده است؛ «آزمون دوباره» را بزنید.'.replace('تغییرهای', 'تغییر\u200cهای'))).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'ثبت و نصب قالب' })).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'آزمون دوباره' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'ثبت و نصب قالب' })).toBeEnabled());
    const sent = n.callsOf('curate_check')[0]!;
    expect(sent.acceptedFonts).toBe(false);
    expect((sent.proposal as Proposal).slots[0]).toMatchObject({ role: 'price', label_fa: 'قیمت' });
    expect((sent.proposal as Proposal).families).toEqual(['Vazirmatn']);
  });

  it('hidden layers: a used layer cannot be ticked, groups show only at the top level', async () => {
    const user = userEvent.setup();
    await open(native());
    await user.click(await screen.findByRole('button', { name: /autumn\/post0\.psd/ }));
    await screen.findByRole('button', { name: 'ثبت و نصب قالب' });
    const layers = screen.getByText('لایه\u200cهایی که پنهان می\u200cشوند (واترمارک و تبلیغ)').closest('details')!;
    expect(within(layers).getByLabelText('Title (type)')).toBeDisabled();
    expect(within(layers).getByLabelText('Band (shape)')).toBeDisabled();
    expect(within(layers).getByLabelText('stock-mark (pixel)')).toBeChecked();
    expect(within(layers).queryByLabelText('Inner group (group)')).toBeNull();
  });

  it('a draft the engine did not draw whole: the reason, its message and the engine\'s words layer by layer', async () => {
    const user = userEvent.setup();
    const texture = 'layer "Title": the bevel and emboss effect: its texture is not drawn';
    const blend = 'layer "Title": blend mode "diss" is drawn as normal';
    const n = native()
      .on(
        'curate_open',
        draft({
          notes: ['doc.open:engine.not_drawn'],
          left_out: [
            { layer: 'Title', words: [texture, blend], kinds: ['effect_not_drawn', 'blend_mode_as_normal'] },
            // Kinds this page has no phrase for read as one general phrase.
            { layer: null, words: ['the gradient fill is not drawn', 'a lens is not drawn', 'a mirror is not drawn'], kinds: ['fill_not_drawn', 'lens_not_drawn', 'mirror_not_drawn'] },
            // A group kept before its kinds were: the engine's words alone.
            { layer: 'Band', words: ['layer "Band": its knockout is not drawn'] },
          ],
        }),
      )
      .on('curate_drafts', [{ draft_id: 'd9', title_fa: '', file_name: 'old.psd', reference: '/ws/r.png', reasons: ['drawing'] }])
      .on('curate_load', draft({ draft_id: 'd9', notes: ['doc.render:engine.not_drawn', 'type.edit:engine.rejected'], slots_tested: false }));
    await open(n);
    await user.click(await screen.findByRole('button', { name: /autumn\/post0\.psd/ }));
    await screen.findByRole('heading', { name: 'بررسی\u200cها' });
    expect(screen.getByText('✗ موتور بخشی از طرح را نکشید')).toBeInTheDocument();
    expect(screen.getByText(/^موتور Lumara بخشی از این فایل را نکشید/)).toBeInTheDocument();
    const words = screen.getByRole('list', { name: 'گفتهٔ موتور، لایه\u200cبه\u200cلایه' });
    const groups = within(words).getAllByRole('listitem').filter((li) => li.parentElement === words);
    expect(groups.map((g) => within(g).getAllByRole('listitem').map((w) => w.textContent))).toEqual([
      [texture, blend],
      ['the gradient fill is not drawn', 'a lens is not drawn', 'a mirror is not drawn'],
      ['layer "Band": its knockout is not drawn'],
    ]);
    // What kind of thing was left out, in Persian, between the layer's name and the engine's words.
    expect(groups.map((g) => g.querySelector('p')?.textContent ?? null)).toEqual([
      'جلوه\u200cای که کشیده نمی\u200cشود، حالت ترکیبی که عادی کشیده می\u200cشود',
      'پُرکردنی که کشیده نمی\u200cشود، چیزی که کشیده نمی\u200cشود',
      null,
    ]);
    expect(groups[0]!.textContent).toMatch(/^لایهٔ «Title»جلوه\u200cای که .* کشیده می\u200cشودlayer "Title"/);
    expect(groups[1]).toHaveTextContent(/^کل فایل/);
    expect(groups[2]).toHaveTextContent(/^لایهٔ «Band»layer "Band"/);
    // The person decides after looking: the install stays open.
    expect(screen.getByRole('button', { name: 'ثبت و نصب قالب' })).toBeEnabled();

    // A draft stored before the words were kept: the message, without the list.
    await user.click(screen.getByRole('button', { name: 'کنار گذاشتن' }));
    await user.click(await screen.findByRole('button', { name: 'بررسی' }));
    await waitFor(() => expect(n.callsOf('curate_load')).toHaveLength(1));
    expect(await screen.findByText('✗ موتور بخشی از طرح را نکشید')).toBeInTheDocument();
    expect(screen.queryByRole('list', { name: 'گفتهٔ موتور، لایه\u200cبه\u200cلایه' })).toBeNull();
    // The places' test counts its own notes only.
    expect(screen.getByText('✗ آزمون جای\u200cها کامل نشد (۱ مورد)')).toBeInTheDocument();
  });

  it('a frame whose warp a new photo does not take, set in a stand-in without its face: each said as it is', async () => {
    const user = userEvent.setup();
    const warp = 'layer "Frame": the warp "Arc" is not applied to a new photo';
    const n = native()
      .on(
        'curate_open',
        draft({
          notes: ['doc.open:engine.not_drawn'],
          left_out: [{ layer: 'Frame', words: [warp], kinds: ['warp_not_applied'] }],
          fonts: [{ family: 'NowhereDisplay-Black', state: 'substitute', substitute: 'Lalezar', lacks: 'Black' }],
        }),
      )
      .on('curate_drafts', [
        { draft_id: 'd8', title_fa: '', file_name: 'nowhere.psd', reference: '/ws/r.png', reasons: ['face'] },
        { draft_id: 'd9', title_fa: '', file_name: 'arc.psd', reference: '/ws/r.png', reasons: ['drawing'], left_out_kinds: ['warp_not_applied'] },
      ]);
    await open(n);
    expect(await screen.findByText('قلم جایگزین وزن یا حالت متن را ندارد')).toBeInTheDocument();
    expect(screen.getByText('عکس تازه در قاب پیچانده نمی‌شود')).toBeInTheDocument();
    await user.click(await screen.findByRole('button', { name: /autumn\/post0\.psd/ }));
    await screen.findByRole('heading', { name: 'بررسی‌ها' });
    expect(screen.queryByText(/موتور بخشی از طرح را نکشید/)).toBeNull();
    expect(screen.getByText('✗ عکس تازه در قاب پیچانده نمی‌شود')).toBeInTheDocument();
    expect(screen.getByText(/^موتور Lumara خود فایل را همان‌طور که ذخیره شده کشید؛ .*: عکس تازه در قاب پیچانده نمی‌شود\./)).toBeInTheDocument();
    expect(screen.getByText('✗ قلم جایگزین وزن یا حالت متن را ندارد')).toBeInTheDocument();
    expect(screen.getByText('⁨Lalezar⁩ چهرهٔ ⁦Black⁩ ندارد؛ متن تازه در چهرهٔ دیگری از آن چیده می‌شود')).toBeInTheDocument();
  });

  it('a draft kept over an installed revision says what that revision lacks, and names the folder it came from', async () => {
    const user = userEvent.setup();
    const lacks = 'نسخهٔ نصب‌شده جای عکس ندارد؛ بررسی را تمام کنید تا نسخهٔ تازه با جای عکس نصب شود.';
    const n = native()
      .on('curate_drafts', [{ draft_id: 'd9', title_fa: '', file_name: 'frame.psd', reference: '/ws/r.png', reasons: ['fonts'], installed_lacks: ['photo'] }])
      .on('curate_load', draft({ draft_id: 'd9', file_name: 'frame.psd', source_file: '/home/mina/earlier/frames/frame.psd', installed_lacks: ['photo'] }));
    await open(n);
    const card = (await screen.findByRole('heading', { name: 'منتظر بررسی (۱)' })).closest('section')!;
    expect(within(card).getByText('قلم جایگزین لازم دارد')).toBeInTheDocument();
    expect(within(card).getByText(lacks)).toBeInTheDocument();
    await user.click(within(card).getByRole('button', { name: 'بررسی' }));
    await screen.findByRole('heading', { name: 'بررسی‌ها' });
    expect(screen.getByText(`✗ ${lacks}`)).toBeInTheDocument();
    // The page's folder is another: the draft's own is named.
    expect(screen.getByRole('contentinfo')).toHaveTextContent('فایل: /home/mina/earlier/frames/frame.psd');
  });

  it('pending drafts show their reasons; reviewing one discards nothing', async () => {
    const n = native().on('curate_drafts', [{ draft_id: 'd9', title_fa: '', file_name: 'x.zip', reference: '/ws/r.png', reasons: ['diff', 'fonts'] }]);
    await open(n);
    expect(await screen.findByRole('heading', { name: 'منتظر بررسی (۱)' })).toBeInTheDocument();
    expect(screen.getByText('رندر با طرح اصلی فرق دارد، قلم جایگزین لازم دارد')).toBeInTheDocument();
    n.on('curate_load', draft({ draft_id: 'd9' }));
    await act(async () => screen.getByRole('button', { name: 'بررسی' }).click());
    await screen.findByRole('heading', { name: 'بررسی\u200cها' });
    expect(n.callsOf('curate_discard')).toHaveLength(0);
  });

  it('a pending draft installed from its review leaves the pending list', async () => {
    const user = userEvent.setup();
    const waiting = { draft_id: 'd9', title_fa: 'پست پاییزی', file_name: 'autumn/post.psd', reference: '/ws/r.png', reasons: [] };
    const n = native().on('curate_drafts', [waiting]).on('curate_load', draft({ draft_id: 'd9' }));
    await open(n);
    const card = (await screen.findByRole('heading', { name: 'منتظر بررسی (۱)' })).closest('section')!;
    await user.click(within(card).getByRole('button', { name: 'بررسی' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'ثبت و نصب قالب' })).toBeEnabled());
    const reads = n.callsOf('curate_drafts').length;
    n.on('curate_drafts', []);
    await user.click(screen.getByRole('button', { name: 'ثبت و نصب قالب' }));
    await waitFor(() => expect(screen.queryByRole('heading', { name: /^منتظر بررسی/ })).toBeNull());
    expect(n.callsOf('curate_finish')).toEqual([{ draftId: 'd9', licence: 'brand_private', acceptedFonts: false }]);
    expect(n.callsOf('curate_drafts').length).toBeGreaterThan(reads);
  });

  it('a folder whose files cannot be listed says so beside the folder, never that it has no files, and is read again', async () => {
    const user = userEvent.setup();
    const n = await open(native().fail('curate_files', 'workspace.io'));
    const alert = await screen.findByText(LISTING_FAILED_TEXT);
    expect(alert.closest('[role="alert"]')).not.toBeNull();
    expect(LISTING_FAILED_TEXT).toContain('فایل\u200cهای این پوشه');
    expect(screen.queryByText('در این پوشه فایل PSD یا ZIP پیدا نشد.')).toBeNull();
    expect(screen.queryByText(/پوشهٔ کار استودیو/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'نصب همهٔ قالب\u200cهای پوشه' })).toBeNull();
    n.on('curate_files', [{ rel_path: 'autumn/post0.psd', size: 1048576 }]);
    await user.click(screen.getByRole('button', { name: 'خواندن دوباره' }));
    expect(await screen.findByRole('button', { name: /autumn\/post0\.psd/ })).toBeInTheDocument();
    expect(screen.queryByText(LISTING_FAILED_TEXT)).toBeNull();
    expect(n.callsOf('curate_files')).toHaveLength(2);
  });

  it('a library run whose folder can no longer be listed is told in the words of the folder', async () => {
    const user = userEvent.setup();
    await open(native().fail('curate_library_start', 'workspace.io'));
    await user.click(await screen.findByRole('button', { name: 'نصب همهٔ قالب\u200cهای پوشه' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(LIBRARY_FOLDER_UNREADABLE_TEXT);
  });

  it('drops an open answer that arrives after the brand changed', async () => {
    const user = userEvent.setup();
    const b2 = brand('b2', 'دو');
    const n = native().onUntyped('restore_session', { account: { username: 'sara' }, brands: [b1, b2] }).on('select_brand', null).hold('curate_open');
    renderApp(n, '/curation', <AppProbe />);
    await user.click(await screen.findByRole('button', { name: /autumn\/post0\.psd/ }));
    await waitFor(() => expect(n.pendingCalls('curate_open')).toHaveLength(1));
    const drafts = n.callsOf('curate_drafts').length;
    await act(() => appNow().selectBrand(b2));
    await waitFor(() => expect(n.callsOf('curate_drafts').length).toBeGreaterThan(drafts));
    await act(async () => n.resolveNext('curate_open', draft()));
    expect(screen.queryByRole('heading', { name: 'بررسی\u200cها' })).toBeNull();
    expect(screen.getByRole('contentinfo')).toHaveTextContent('فایل: —');
  });

  it('a refused install: the reason beside the button and among the checks, then on the pending card', async () => {
    const user = userEvent.setup();
    const refused: FinishRefusal = { code: 'curate.invalid', check: null, font: null, field: 'slots.0.max_chars', layer: 'Title' };
    const n = native()
      .fail('curate_finish', 'curate.invalid')
      .on('curate_load', draft({ finish_refused: refused }));
    await open(n);
    await user.click(await screen.findByRole('button', { name: /autumn\/post0\.psd/ }));
    await user.selectOptions(await screen.findByLabelText('کاربرد Title'), 'price');
    n.on('curate_drafts', [{ draft_id: 'd1', title_fa: 'پست پاییزی', file_name: 'autumn/post.psd', reference: '/ws/r.png', reasons: [], finish_refused: refused }]);
    await user.click(screen.getByRole('button', { name: 'آزمون دوباره' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'ثبت و نصب قالب' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: 'ثبت و نصب قالب' }));

    const section = screen.getByRole('heading', { name: 'ثبت' }).closest('section')!;
    const reason = 'نصب انجام نشد: جای لایهٔ «\u2068Title\u2069» پذیرفته نشد';
    const alert = await within(section).findByRole('alert');
    await waitFor(() => expect(alert).toHaveTextContent(reason));
    expect(alert).toHaveTextContent('اطلاعات قالب پذیرفته نشد. خانه\u200cها را بررسی کنید.');
    expect(screen.getAllByRole('alert')).toEqual([alert]);
    expect(screen.getByText(`✗ ${reason}`)).toBeInTheDocument();
    // The tested edit stays on the page.
    expect(screen.getByLabelText('کاربرد Title')).toHaveValue('price');
    expect(n.callsOf('curate_load')).toEqual([{ draftId: 'd1' }]);

    await user.click(screen.getByRole('button', { name: 'کنار گذاشتن' }));
    const card = (await screen.findByRole('heading', { name: 'منتظر بررسی (۱)' })).closest('section')!;
    expect(within(card).getByText(reason)).toBeInTheDocument();
    expect(within(card).queryByText('آمادهٔ بررسی')).toBeNull();
  });
});

describe('the library run', () => {
  const ended = (extra: Partial<LibraryProgress> = {}): LibraryProgress =>
    libraryProgress({ state: 'done', done: 12, skipped: 12, ...extra });
  const endLine = '۱۲ از ۱۲ — نصب\u200cشده ۰، منتظر بررسی ۰، از پیش نصب ۱۲، ناموفق ۰ (تمام شد)';

  it('while another curator holds the turn, the card says the run waits and keeps its stop; then it goes on', async () => {
    const user = userEvent.setup();
    const n = native(12).on('curate_library_start', 'j1').on('curate_library_cancel', null);
    await open(n);
    await user.click(await screen.findByRole('button', { name: 'نصب همهٔ قالب\u200cهای پوشه' }));
    await act(async () =>
      n.emit('curate-library-progress', ended({ state: 'running', done: 0, skipped: 0, current: 'autumn/post0.psd', waiting: true })),
    );
    const status = await screen.findByText(/^نصب منتظر نوبت است: برنامهٔ دیگری \(مثلاً shelvane در خط فرمان\)/);
    expect(status).toHaveAttribute('role', 'status');
    expect(screen.queryByText(/در حال کار:/)).toBeNull();
    await user.click(screen.getByRole('button', { name: 'توقف' }));
    expect(n.callsOf('curate_library_cancel')).toHaveLength(1);
    await act(async () =>
      n.emit('curate-library-progress', ended({ state: 'running', done: 0, skipped: 0, current: 'autumn/post0.psd', waiting: false })),
    );
    expect(screen.queryByText(/^نصب منتظر نوبت است/)).toBeNull();
    expect(screen.getByText('در حال کار: autumn/post0.psd')).toBeInTheDocument();
  });

  it('a fault of the machine is told once for the files it left undecided, not as each file\'s failure', async () => {
    const n = native(12);
    renderApp(n, '/curation');
    await screen.findByRole('button', { name: 'نصب همهٔ قالب\u200cهای پوشه' });
    const machine = { cause: 'library', library: 'libz.so.1', words: 'the picture libraries cannot be loaded: libz.so.1 has no function inflate' };
    await act(async () => n.emit('curate-library-progress', ended({ skipped: 5, undecided: 7, machine })));
    expect(await screen.findByText('۱۲ از ۱۲ — نصب\u200cشده ۰، منتظر بررسی ۰، از پیش نصب ۵، ناموفق ۰، بی\u200cتصمیم ۷ (تمام شد)')).toBeInTheDocument();
    expect(
      screen.getByText(
        'موتور عکس روی این رایانه \u2066libz.so.1\u2069 را بار نکرد؛ دربارهٔ ۷ فایل تصمیمی گرفته نشد و نصب بعدی دوباره آن\u200cها را بررسی می\u200cکند. این ایراد از فایل\u200cها نیست؛ پس از نصب دوبارهٔ این کتابخانه، نصب پوشه را دوباره اجرا کنید.',
      ),
    ).toBeInTheDocument();
    expect(screen.queryByRole('list', { name: 'فایل‌هایی که نصب نشدند' })).toBeNull();
  });

  it('a job that ends before its start answers: the end and its counts, the button back, the drafts read again', async () => {
    const user = userEvent.setup();
    const n = native(12);
    // The job over files all handled before: its last event goes out before the start answers.
    n.on('curate_library_start', () => {
      n.emit('curate-library-progress', ended({ state: 'running', done: 0, skipped: 0, current: 'autumn/post0.psd' }));
      n.emit('curate-library-progress', ended());
      return 'j1';
    });
    await open(n);
    const start = await screen.findByRole('button', { name: 'نصب همهٔ قالب\u200cهای پوشه' });
    const drafts = n.callsOf('curate_drafts').length;
    await user.click(start);
    expect(await screen.findByText(endLine)).toBeInTheDocument();
    expect(start).toBeEnabled();
    expect(screen.queryByRole('button', { name: 'توقف' })).toBeNull();
    await waitFor(() => expect(n.callsOf('curate_drafts').length).toBeGreaterThan(drafts));
  });

  it('an event older than what the page knows does not take the run back', async () => {
    const user = userEvent.setup();
    const n = native(12).on('curate_library_start', 'j1');
    await open(n);
    const start = await screen.findByRole('button', { name: 'نصب همهٔ قالب\u200cهای پوشه' });
    await user.click(start);
    const fifth = '۵ از ۱۲ — نصب\u200cشده ۰، منتظر بررسی ۰، از پیش نصب ۵، ناموفق ۰';
    await act(async () => n.emit('curate-library-progress', ended({ state: 'running', done: 5, skipped: 5 })));
    expect(await screen.findByText(fifth)).toBeInTheDocument();
    await act(async () => n.emit('curate-library-progress', ended({ state: 'running', done: 2, skipped: 2 })));
    expect(screen.getByText(fifth)).toBeInTheDocument();
    await act(async () => n.emit('curate-library-progress', ended()));
    expect(await screen.findByText(endLine)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'توقف' })).toBeNull();
  });

  it('names each file the run could not take, with what stops it, under its counts', async () => {
    const n = native(3);
    renderApp(n, '/curation');
    await screen.findByRole('button', { name: 'نصب همهٔ قالب\u200cهای پوشه' });
    const notTaken = [
      { rel_path: 'autumn/poster-cmyk.psd', reason: 'colour_mode', detail: 'cmyk', error: null },
      { rel_path: 'autumn/old.psd', reason: 'recorded_failed', detail: null, error: null },
    ];
    await act(async () => n.emit('curate-library-progress', ended({ done: 3, total: 3, installed: 1, skipped: 0, failed: 2, not_taken: notTaken })));
    expect(await screen.findByText('۳ از ۳ — نصب\u200cشده ۱، منتظر بررسی ۰، از پیش نصب ۰، ناموفق ۲ (تمام شد)')).toBeInTheDocument();
    const list = screen.getByRole('list', { name: 'فایل‌هایی که نصب نشدند' });
    const items = within(list).getAllByRole('listitem').map((li) => li.textContent);
    expect(items).toEqual([
      'autumn/poster-cmyk.psd: حالت رنگ این فایل CMYK است و قالب فقط از فایل‌های RGB و خاکستری ساخته می‌شود؛ در برنامهٔ طراحی نسخه‌ای RGB از آن ذخیره کنید و در همین پوشه بگذارید تا آن نسخه قالب شود.',
      'autumn/old.psd: نصب خط فرمان (shelvane) این فایل را در اجرای پیشین ناموفق ثبت کرده است و نصب پوشه آن را دوباره امتحان نمی‌کند؛ فایل را تنها در همین صفحه باز کنید تا ببینید چه چیزی مانع است.',
    ]);
    expect(screen.getByText('۲ فایل نصب نشد:')).toBeInTheDocument();
  });

  const refusal = (code: string) => ({ code, params: {} }) as unknown as LibraryNotTaken['error'];
  it.each<[string, Pick<LibraryNotTaken, 'reason' | 'detail' | 'error'>, RegExp]>([
    ['lab', { reason: 'colour_mode', detail: 'lab', error: null }, /^حالت رنگ این فایل Lab است .*نسخه‌ای RGB/],
    ['a mode without a name', { reason: 'colour_mode', detail: '5', error: null }, /^حالت رنگ این فایل شمارهٔ 5 است/],
    ['32 bits', { reason: 'depth', detail: '32', error: null }, /^این فایل ۳۲ بیتی است و قالب فقط از فایل‌های ۸ و ۱۶ بیتی/],
    ['refused', { reason: 'failed', detail: null, error: refusal('curate.too_large') }, /^قالب از این فایل ساخته نشد: فایل قالب از اندازهٔ مجاز/],
    ['refused without a word', { reason: 'failed', detail: null, error: null }, /^قالب از این فایل ساخته نشد\.$/],
    ['stopped', { reason: 'stopped', detail: null, error: refusal('app.unknown') }, /^نصب پیش از رسیدن به این فایل با خطا متوقف شد؛ دوباره نصب کنید\. \(/],
    ['no engine', { reason: 'no_engine', detail: null, error: null }, /موتور عکس استودیو روی این رایانه پیدا نشد/],
    ['gone', { reason: 'not_found', detail: null, error: null }, /دیگر در پوشه نیست/],
    ['unreachable', { reason: 'unreachable', detail: 'permission denied', error: null }, /دسترسی آن را درست کنید/],
  ])('words the reason: %s', (_, n, text) => expect(notTakenText(n)).toMatch(text));

  it('coming back to the page while a run goes on: it is followed from its next event', async () => {
    const n = native(12);
    renderApp(n, '/curation');
    await screen.findByRole('button', { name: 'نصب همهٔ قالب\u200cهای پوشه' });
    await act(async () =>
      n.emit('curate-library-progress', ended({ job_id: 'j2', state: 'running', done: 4, skipped: 4, current: 'autumn/post4.psd' })),
    );
    expect(await screen.findByText('۴ از ۱۲ — نصب\u200cشده ۰، منتظر بررسی ۰، از پیش نصب ۴، ناموفق ۰')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'توقف' })).toBeInTheDocument();
    await act(async () => n.emit('curate-library-progress', ended({ job_id: 'j2' })));
    expect(await screen.findByText(endLine)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'توقف' })).toBeNull();
  });
});
