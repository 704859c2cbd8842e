// The part of the stage "images" that acts at once: the ComfyUI panel for installing or adopting an
// engine, or the chooser of where each picture task runs. Both come from the settings page's
// image-engine section.
import type { ReactNode } from 'react';
import { callCommand } from '../../core/bridge';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { ComfyPanel } from '../settings/ComfyPanel';
import type { EnginesView } from '../settings/comfyInstall';
import { ImageRouteChooser } from '../settings/ImageRouteChooser';

export interface ImagesPanelSlots {
  /** The ComfyUI panel on the answer of `image_engines_view`. */
  comfyPanel?: (view: EnginesView) => ReactNode;
  /** The chooser of where generating, editing and cut-out run. */
  routeChooser?: () => ReactNode;
}

/** The panels the stage shows; tests may put their own in. */
export const imagesPanelSlots: ImagesPanelSlots = {
  comfyPanel: (view) => <ComfyPanel view={view} />,
  routeChooser: () => <ImageRouteChooser />,
};

const ENGINE_SCENARIOS = new Set(['install', 'adopt']);

export function SetupImagesPanel({ scenario, ready }: { scenario: string | null | undefined; ready: boolean }) {
  if (!scenario || (!ENGINE_SCENARIOS.has(scenario) && scenario !== 'mixed')) return null;
  if (!ready) {
    return (
      <p className={page.hint}>
        {scenario === 'mixed' ? 'انتخاب جای هر کار' : 'نصب یا انتخاب ComfyUI'} پس از ورود و انتخاب برند همین‌جا یا در تنظیمات ←
        «ساخت و ویرایش تصویر» انجام می‌شود؛ مجوز مدل‌ها برای همان برند سنجیده می‌شود.
      </p>
    );
  }
  if (scenario === 'mixed') {
    const chooser = imagesPanelSlots.routeChooser;
    return chooser ? <>{chooser()}</> : null;
  }
  const panel = imagesPanelSlots.comfyPanel;
  return panel ? <EnginePanel render={panel} /> : null;
}

function EnginePanel({ render }: { render: (view: EnginesView) => ReactNode }) {
  const view = useLoad(() => callCommand('image_engines_view'), []).value ?? null;
  if (view === null) return <p role="status">در حال سنجیدن این رایانه…</p>;
  return <>{render(view)}</>;
}
