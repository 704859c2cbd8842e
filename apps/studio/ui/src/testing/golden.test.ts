// The replies the native tests wrote (golden/*.ts, each checked by the type checker as its
// command's reply) answer the page here as the native side would: a native change that the page's
// types or its reading of a reply no longer fit fails the type check or these tests.
import { screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { callCommand } from '../core/bridge';
import { reply as catalogMakeStatus } from './golden/catalog_make_status';
import { reply as setupChecklist } from './golden/setup_checklist';
import { reply as toolsStatus } from './golden/tools_status';
import { FakeNative } from './fakeNative';
import { baseNative, renderApp } from './render';

describe('golden replies', () => {
  it('the setup page shows the stages of the native checklist', async () => {
    const n = baseNative().on('setup_checklist', setupChecklist).onUntyped('onboarding_view', { offer: false });
    renderApp(n, '/setup');
    const steps = await screen.findByRole('navigation', { name: /قدم‌های راه‌اندازی/ });
    const shown = setupChecklist.stages.filter((s) => !s.advanced);
    expect(shown.length).toBeGreaterThan(0);
    for (const s of shown) expect(within(steps).getByRole('button', { name: new RegExp(s.title) })).toBeInTheDocument();
  });

  it('each reply reaches the caller as the native side wrote it', async () => {
    new FakeNative().on('catalog_make_status', catalogMakeStatus).on('tools_status', toolsStatus).install();
    const status = await callCommand('catalog_make_status');
    expect(status).toEqual(catalogMakeStatus);
    expect(status?.stopping).toBe(false);
    const tools = await callCommand('tools_status');
    expect(tools.map((t) => [t.id, t.state])).toEqual([['lumara', 'missing']]);
  });
});
