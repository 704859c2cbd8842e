import { describe, expect, it } from 'vitest';
import {
  captionIssueText,
  captionLimit,
  charCount,
  colourNote,
  formatKey,
  hasCaption,
  isBlockingIssue,
  networkName,
  sizeText,
  type PostFormat,
} from './formats';

const row = (text: PostFormat['text']): PostFormat => ({
  network: 'instagram',
  format: 'post',
  label_fa: 'پست',
  width: 1080,
  height: 1350,
  media: [1, 1],
  image_types: ['jpeg'],
  text,
  hashtags: 30,
  fold: 125,
  safe_top: 0,
  safe_bottom: 0,
  verified: '',
});

describe('post formats', () => {
  it.each([
    [{ caption: 0 }, 0, false],
    [{ caption: 2200 }, 2200, true],
    [{ description: 800, title: 100 }, 800, true],
    [{ title: 200 }, undefined, true],
  ])('%j: limit %s, caption %s', (text, limit, caption) => {
    expect(captionLimit(row(text))).toBe(limit);
    expect(hasCaption(row(text))).toBe(caption);
  });

  it('names, sizes and counts', () => {
    expect(formatKey(row({}))).toBe('instagram/post');
    expect(networkName('pinterest')).toBe('پینترست');
    expect(networkName('mastodon')).toBe('mastodon');
    expect(sizeText(row({}))).toBe('۱٬۰۸۰ × ۱٬۳۵۰ پیکسل');
    expect(charCount('😀😀')).toBe(2);
  });

  it.each([
    [{ code: 'caption.too_long', params: { length: '2300', limit: '2200' } }, 'متن ۲٬۳۰۰ نویسه است؛ این شبکه حداکثر ۲٬۲۰۰ نویسه می‌پذیرد.', true],
    [{ code: 'caption.blocked_term', params: { term: 'ارزان' } }, 'عبارت «ارزان» در سیاست نوشتن این برند ممنوع است.', true],
    [{ code: 'caption.not_allowed', params: { format: 'استوری' } }, 'استوری کپشن ندارد؛ پیام باید داخل خود تصویر باشد.', true],
    [{ code: 'caption.unverified_number', params: { number: '12' } }, 'عدد ۱۲ در اطلاعات محصول یا توضیح شما نبود؛ درستی آن را بررسی کنید.', false],
    [{ code: 'caption.something_new', params: {} }, 'متن با یکی از قواعد برند یا شبکه نمی‌خواند.', false],
  ])('%j', (issue, text, blocking) => {
    expect(captionIssueText(issue)).toBe(text);
    expect(isBlockingIssue(issue)).toBe(blocking);
  });

  it('colour notes', () => {
    expect(colourNote('assumed_srgb')).toBe('');
    expect(colourNote('converted_to_srgb')).toContain('sRGB');
    expect(colourNote('profile_ignored')).not.toBe('');
  });
});
