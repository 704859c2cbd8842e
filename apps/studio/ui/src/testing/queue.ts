// Records of the send queue the queue tests start from.
import type { QueueItem, SendState } from '../core/commands.gen';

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
