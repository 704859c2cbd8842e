import { describe, expect, it } from 'vitest';
import {
  batchListLine,
  defaultBatchRecipe,
  fillPlaceholders,
  parseBatchProgress,
  parseProductTable,
  proposedImageColumn,
  recipeDirty,
  recipeSavable,
  recipeUnknownPlaceholders,
  runDoneLine,
  runProgressLine,
  sampleHint,
  unknownPlaceholders,
  usedColumns,
  withSlotText,
  type BatchItem,
  type BatchSummary,
} from './batch';

const item = (name: string, cells: Record<string, string> = {}, extra: Partial<BatchItem> = {}): BatchItem => ({
  id: name,
  batch_id: 'bt1',
  position: 0,
  name,
  image_path: null,
  cells,
  status: 'pending',
  result_path: null,
  result_caption: null,
  result_title: null,
  error_code: null,
  post_id: null,
  ...extra,
});

describe('the pasted table', () => {
  it.each([
    ['only a header', 'نام\tقیمت', null],
    ['blank lines only', '\n  \n', null],
    ['trailing empty cells beyond the columns', 'نام\tقیمت\nکفش\t۵۰۰\t\t', { columns: ['نام', 'قیمت'], rows: [['کفش', '۵۰۰']] }],
    ['blank lines dropped, cells trimmed', ' نام \t قیمت\r\n\r\n کفش \t ۵۰۰ \n', { columns: ['نام', 'قیمت'], rows: [['کفش', '۵۰۰']] }],
    ['a short row stays short', 'نام\tقیمت\tعکس\nکیف', { columns: ['نام', 'قیمت', 'عکس'], rows: [['کیف']] }],
    ['an empty cell inside the columns stays', 'نام\tقیمت\tعکس\nکیف\t\t', { columns: ['نام', 'قیمت', 'عکس'], rows: [['کیف', '', '']] }],
  ])('%s', (_, text, table) => expect(parseProductTable(text)).toEqual(table));

  it.each([
    [['نام', 'Photo'], 'Photo'],
    [['نام', 'عکس محصول'], null],
    [['عکس', 'قیمت'], null],
    [['نام', 'قیمت', ' تصویر ', 'image'], ' تصویر '],
  ])('image column of %j', (columns, proposed) => expect(proposedImageColumn(columns)).toBe(proposed));
});

describe('placeholders', () => {
  const shoe = item('کفش', { رنگ: 'مشکی' });
  it.each([
    ['{name} فقط {قیمت}', shoe, 'کفش فقط'],
    ['{ name } - {رنگ}', shoe, 'کفش - مشکی'],
    ['حراج {', shoe, 'حراج {'],
    ['{name}', item('کیف', { name: 'دیگر' }), 'کیف'],
  ])('%s fills to %s', (template, it_, filled) => expect(fillPlaceholders(template, it_)).toBe(filled));

  it('names the placeholders outside the columns, once each', () => {
    expect(unknownPlaceholders('{رنگ} {name} {قیمت} {رنگ}', ['نام', 'قیمت'])).toEqual(['رنگ']);
    const recipe = { ...defaultBatchRecipe('b'), caption_template: '{رنگ}', slot_texts: { title: '{اندازه} {قیمت}' } };
    expect(recipeUnknownPlaceholders(recipe, ['قیمت'])).toEqual(['اندازه', 'رنگ']);
  });

  it('offers the columns some item has', () => {
    const items = [item('a', { قیمت: '1' }), item('b', { قیمت: '2', رنگ: '' })];
    expect(usedColumns(['نام', 'قیمت', 'عکس', 'رنگ'], items)).toEqual(['قیمت', 'رنگ']);
  });

  it('hints the sample and its length', () => {
    expect(sampleHint('{name} {قیمت}', item('کفش', { قیمت: '۵۰۰' }), 60)).toEqual({
      text: 'حداکثر ۶۰ نویسه. نمونه برای «کفش»: کفش ۵۰۰',
      tooLong: false,
    });
    expect(sampleHint('{رنگ}', item('کفش'), null).text).toBe('نمونه برای «کفش»: —');
    expect(sampleHint('{name}', item('کفش‌های چرمی'), 3).tooLong).toBe(true);
    expect(sampleHint('', item('کفش'), 20)).toEqual({ text: 'حداکثر ۲۰ نویسه. ', tooLong: false });
  });
});

describe('the recipe draft', () => {
  const base = { ...defaultBatchRecipe('b1'), project_id: 'p1', network: 'instagram', format: 'post' };
  it.each([
    ['the default against nothing stored', defaultBatchRecipe('b1'), null, false],
    ['a project chosen', base, null, true],
    ['the same as stored', base, { ...base, counter: 4 }, false],
    ['slot texts in another order', { ...base, slot_texts: { a: '1', b: '2' } }, { ...base, slot_texts: { b: '2', a: '1' } }, false],
    ['a changed caption', { ...base, caption_template: 'x' }, base, true],
  ])('dirty: %s', (_, draft, stored, dirty) => expect(recipeDirty(draft, stored)).toBe(dirty));

  it.each([
    ['no project', { ...base, project_id: '' }, [item('a')], false],
    ['no format', { ...base, format: '' }, [item('a')], false],
    ['an unknown placeholder', { ...base, caption_template: '{رنگ}' }, [item('a')], false],
    ['photos without a slot', { ...base, image_folder: '/f' }, [item('a', {}, { image_path: 'a.jpg' })], false],
    ['photos with slot and folder', { ...base, image_folder: '/f', image_slot: 'photo' }, [item('a', {}, { image_path: 'a.jpg' })], true],
    ['no photos', base, [item('a')], true],
  ])('savable: %s', (_, draft, items, savable) => expect(recipeSavable(draft, ['نام'], items)).toBe(savable));

  it('drops a slot whose text is emptied', () => {
    const one = withSlotText(base, 'title', '{name}');
    expect(one.slot_texts).toEqual({ title: '{name}' });
    expect(withSlotText(one, 'title', '').slot_texts).toEqual({});
  });
});

describe('progress and lines', () => {
  it.each([
    ['a running event', { batch_id: 'b', state: 'running', done: 1, failed: 0, total: 7, error: null }, true],
    ['a failed event with its error', { batch_id: 'b', state: 'failed', done: 0, failed: 0, total: 0, error: { code: 'batch.recipe_invalid', params: {} } }, true],
    ['an unknown state', { batch_id: 'b', state: 'paused', done: 0, failed: 0, total: 0, error: null }, false],
    ['a negative count', { batch_id: 'b', state: 'running', done: -1, failed: 0, total: 0, error: null }, false],
    ['a fraction', { batch_id: 'b', state: 'running', done: 0.5, failed: 0, total: 0, error: null }, false],
    ['an empty id', { batch_id: '', state: 'done', done: 0, failed: 0, total: 0, error: null }, false],
    ['an id of 101 characters', { batch_id: 'x'.repeat(101), state: 'done', done: 0, failed: 0, total: 0, error: null }, false],
    ['an error that is text', { batch_id: 'b', state: 'failed', done: 0, failed: 0, total: 0, error: 'bad' }, false],
    ['not a record', 'batch', false],
  ])('%s', (_, payload, taken) => expect(parseBatchProgress(payload) !== null).toBe(taken));

  const summary: BatchSummary = {
    id: 'b',
    name: 'بهار',
    status: 'done',
    error_code: null,
    columns: [],
    item_count: 10,
    done_count: 7,
    failed_count: 0,
    queued_count: 3,
    recipe: null,
  };
  it('lists a batch with its counts, running while it has a live entry', () => {
    expect(batchListLine(summary, false)).toBe('اجرا شد، ۱۰ کالا، ۷ ساخته‌شده، ۳ در صف');
    expect(batchListLine({ ...summary, failed_count: 2, queued_count: 0 }, true)).toBe('در حال اجرا، ۱۰ کالا، ۷ ساخته‌شده، ۲ خطا');
  });
  it('says how the run went', () => {
    expect(runDoneLine(7, 0)).toBe('اجرای دسته تمام شد: ۷ تصویر ساخته شد.');
    expect(runDoneLine(5, 2)).toBe('اجرای دسته تمام شد: ۵ تصویر ساخته شد، ۲ کالا خطا داشت.');
    expect(runProgressLine({ done: 2, failed: 1, total: 7 })).toBe('۳ از ۷ کالا انجام شد (۱ خطا)');
  });
});
