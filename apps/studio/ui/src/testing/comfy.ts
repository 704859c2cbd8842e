// Records of the ComfyUI commands the settings tests start from.
import type { ComfyView } from '../core/commands.gen';
import type { EngineSet } from '../pages/settings/comfyInstall';

/** The status while the studio uses no ComfyUI. */
export const noComfy = {
  mode: 'none' as const,
  layout: null,
  comfy_dir: null,
  version: null,
  python: false,
  running: 'stopped' as const,
  port: null,
  live_version: null,
  checked_live: false,
  workflows: [],
  models: [],
  warnings_fa: [],
  previous: null,
  community_mcp: false,
  foreign_nodes: [],
  broken: false,
  repairable: false,
} satisfies ComfyView;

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
