// Records of the ComfyUI commands the settings tests start from.
import type { ComfyStatus } from '../pages/settings/ComfyPanel';
import type { EngineSet } from '../pages/settings/comfyInstall';

/** The status while the studio uses no ComfyUI. */
export const noComfy: ComfyStatus = {
  mode: 'none',
  layout: null,
  comfy_dir: null,
  version: null,
  python: false,
  running: 'stopped',
  port: null,
  checked_live: false,
  workflows: [],
  models: [],
  warnings_fa: [],
  previous: null,
  foreign_nodes: [],
  broken: false,
  repairable: false,
};

/** An allowed optional set of the engines view that fits the card and holds no model. */
export const engineSet = (id: string, extra: Partial<EngineSet> = {}): EngineSet => ({
  id,
  title_fa: `مجموعهٔ ${id}`,
  place: 'optional',
  verdict: { verdict: 'allowed', duties: [] },
  installed: false,
  bytes: 2_500_000_000,
  fits: true,
  models: [],
  ...extra,
});
