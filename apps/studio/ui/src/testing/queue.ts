// Records of the send queue the queue tests start from.
import type { Brand as NativeBrand, QueueItem, SendState } from '../core/commands.gen';
import type { Brand } from '../core/types';

/** The brand record the native side writes next to a list, for an app brand of the tests. */
export const nativeBrand = (b: Brand): NativeBrand => ({
  id: b.id,
  tenant_id: b.tenant_id,
  name: b.name,
  tenant_name: b.tenant_name,
  role: b.role,
  policy: null,
  accounts: b.accounts,
  accounts_error: null,
});

/** A queued post of brand b1 in the given send state. */
export const queueItem = (id: string, state: SendState, extra: Partial<QueueItem> = {}): QueueItem => ({
  id,
  tenant_id: 't1',
  brand_id: 'b1',
  network: 'instagram',
  format: 'post',
  project_id: 'p',
  account_ids: [],
  image_path: `/ws/projects/p/outputs/${id}.jpg`,
  image_sha256: '',
  width: 1080,
  height: 1350,
  caption: '',
  title: `عنوان ${id}`,
  server_origin: 'https://pelmora.example',
  scheduled_at: null,
  status: 'queued',
  created_at: 0,
  sent_at: null,
  extra_images: [],
  product_id: null,
  brief: '',
  send: { state, can_delete: !state.endsWith('unknown'), draft_id: null, work_id: null },
  ...extra,
});

/** A carousel slide beyond the first. */
export const slide = (n: number) => ({ path: `/ws/projects/p/outputs/s${n}.jpg`, sha256: '', width: 1080, height: 1350 });
