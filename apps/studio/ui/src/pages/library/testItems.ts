// The library items the page's tests list: photos of one folder unless said otherwise.
export const folder = '/home/sara/Photos';

export const item = (rel: string, extra: Record<string, unknown> = {}) => ({
  folder,
  rel_path: rel,
  kind: 'photo',
  state: 'raw',
  priority: 0,
  product: '',
  taken_at: '',
  missing: false,
  ...extra,
});
