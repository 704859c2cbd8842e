// What the pages making pictures share about the graphics card: the code with which picture work
// fails while the local text model holds the card, and the records of the GPU commands.

/** Picture work failed because the local text model holds the card; pages offer `GpuReleaseBox`. */
export const gpuHeldCode = 'imageai.gpu_held_by_text_model';

/** The GPU queue (answer of `gpu_queue_view`, payload of "gpu-queue") and the card's sharing with the
 * local text model (answer of the gpu_* commands). */
export type { GpuQueueView as GpuQueueState, GpuSharingStatus } from '../../core/commands.gen';

