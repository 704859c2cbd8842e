import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { isolateLatinRuns, Ltr, ltrPath } from './isolate';

// The isolating characters written visibly, so that a case reads as what the line holds.
const shown = (text: string) => text.replace(/\u2066/g, '[').replace(/\u2068/g, '{').replace(/\u2069/g, ']');

describe('paths left to right', () => {
  it.each([
    ['a Latin path stays one run', '/home/mina/shop/a.psd', '[/home/mina/shop/a.psd]'],
    ['each Persian part is a run of its own, so two of them keep their order', '/home/mina/طرح‌ها/پاییز/پست.psd', '[/home/mina/[طرح‌ها]/[پاییز]/[پست.psd]]'],
    ['a Persian file name keeps its extension after it', 'حراج بزرگ.psd', '[[حراج بزرگ.psd]]'],
    ['backslashes part a path too', 'C:\\طرح\\a.psd', '[C:\\[طرح]\\a.psd]'],
  ])('%s', (_name, path, isolated) => expect(shown(ltrPath(path))).toBe(isolated));

  it('the element is an isolated left-to-right run holding the same parts', () => {
    const { container } = render(<Ltr path>{'/home/عکس‌ها/a.jpg'}</Ltr>);
    const run = container.querySelector('bdi')!;
    expect(run).toHaveAttribute('dir', 'ltr');
    expect(shown(run.textContent!)).toBe('/home/[عکس‌ها]/a.jpg');
  });
});

describe('Latin runs inside a Persian sentence', () => {
  it.each([
    ['a handle after a Persian word and in guillemets', 'حساب «@brand.one» استفاده می‌شود.', 'حساب «[@brand.one]» استفاده می‌شود.'],
    ['a handle ending the sentence leaves the full stop outside', 'پست برای @brand.one.', 'پست برای [@brand.one].'],
    ['an e-mail address is one run, not a handle', 'به info@brand.one بنویسید', 'به [info@brand.one] بنویسید'],
    ['a web address up to the Persian comma', 'سایت https://brand.one/shop?x=1، صفحهٔ اول', 'سایت [https://brand.one/shop?x=1]، صفحهٔ اول'],
    ['a path with Persian folders', 'عکس‌های /home/mina/عکس‌ها/پاییز خوانده شد', 'عکس‌های [/home/mina/[عکس‌ها]/[پاییز]] خوانده شد'],
    ['a path under the home folder', 'پوشهٔ ~/Pictures/shop', 'پوشهٔ [~/Pictures/shop]'],
    ['a slash inside a word or between digits is not a path', 'اندازهٔ ۴/۵ یا پست/استوری', 'اندازهٔ ۴/۵ یا پست/استوری'],
    ['a run already isolated stays as it was', 'حساب \u2066@brand.one\u2069', 'حساب [@brand.one]'],
    ['a sentence without Latin runs is unchanged', 'یک پست اینستاگرام ساخته می‌شود.', 'یک پست اینستاگرام ساخته می‌شود.'],
  ])('%s', (_name, text, isolated) => expect(shown(isolateLatinRuns(text))).toBe(isolated));
});
