// Plans and steps of the assistant as the native side answers them, for the dock's and the
// assistant page's tests.
import type { PlanView, StepView } from '../core/commands.gen';

/** A pending step that changes nothing and asks no confirmation. */
export const planStep = (id: string, patch: Partial<StepView> = {}): StepView => ({
  id,
  tool: 'caption_write',
  label_fa: `گام ${id}`,
  needs_confirmation: false,
  est_seconds: 0,
  writes: false,
  args: null,
  state: 'pending',
  ...patch,
});

/** An unfinished plan of these steps, with no questions or assumptions. */
export const planView = (steps: StepView[], patch: Partial<PlanView> = {}): PlanView => ({
  plan_id: 'p1',
  intent: 'کپشن بنویسم',
  assumptions: [],
  questions: [],
  steps,
  est_seconds: 0,
  work: null,
  finished: false,
  ...patch,
});
