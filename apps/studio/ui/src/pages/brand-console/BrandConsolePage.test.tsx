import { act, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { AppProbe, appNow, brand, renderApp, signedInNative } from '../../testing/render';
import { auditEntry, collabTask, invitation, teamMember, workflowFlow } from '../../testing/brandConsole';
import { brandAccess, quotaRow } from '../../testing/widgets';

const b1 = brand('b1', 'کافه');

function native(permissions: string[], brands = [b1]) {
  const activity = Array.from({ length: 100 }, (_, i) => auditEntry(i + 1, i < 3 ? 'denied' : 'ok'));
  return signedInNative(brands, b1)
    .on('access_view', brandAccess(permissions))
    .on('usage_status', [quotaRow('ai_jobs', 'ok'), quotaRow('image_jobs', 'warn', 85), quotaRow('llm_tokens', 'over', 120)])
    .on('team_members', { members: [teamMember('u1', 'owner'), teamMember('u2'), teamMember('u3')], assignable_roles: [], can_manage: true })
    .on('team_invitations', [invitation('i1', 'open'), invitation('i2', 'accepted')])
    .on('collab_tasks', [collabTask('t1', 'approval'), collabTask('t2', 'task')])
    .on('collab_workflows', { templates: [], flows: [workflowFlow('f1', 'running'), workflowFlow('f2', 'done')] })
    .on('activity_list', { items: activity, next: 77 });
}

describe('brand console', () => {
  it('counts everything for a manager', async () => {
    const n = native(['brand.members.manage', 'tasks.read', 'audit.read_brand']);
    renderApp(n, '/brand-console');
    await screen.findByText('۳ نفر عضو برند · ۱ دعوت‌نامهٔ باز');
    await screen.findByText(/۲ کار باز · ۱ درخواست تأیید · ۱ گردش/);
    await screen.findByText('۱۰۰+ رویداد، ۳ رد‌شده یا ناموفق');
    // the usage rows come as a list: the warning and the row over its limit count
    await screen.findByText('۲ سقف نزدیک یا پر است');
    const query = n.callsOf('activity_list')[0]!.query as Record<string, unknown>;
    expect(query.limit).toBe(100);
    expect(Math.abs((query.since as number) - (Date.now() / 1000 - 86400))).toBeLessThan(60);
  });

  it('asks nothing the reader may not see', async () => {
    const n = native([]);
    renderApp(n, '/brand-console');
    await screen.findByText('۳ نفر عضو برند');
    await waitFor(() => expect(screen.getByText(/۰ کار باز · ۰ درخواست تأیید · ۰ گردش/)).toBeInTheDocument());
    expect(n.callsOf('team_invitations')).toHaveLength(0);
    expect(n.callsOf('collab_tasks')).toHaveLength(0);
    expect(n.callsOf('activity_list')).toHaveLength(0);
    expect(screen.queryByText('فعالیت ۲۴ ساعت گذشته')).toBeNull();
  });
});

describe('brand console of another brand', () => {
  it('shows the counts of the brand chosen last, not a slower answer of the one before', async () => {
    const b2 = brand('b2', 'نانوایی');
    const n = native([], [b1, b2]).on('select_brand', null).hold('team_members').hold('usage_status');
    renderApp(n, '/brand-console', <AppProbe />);
    await waitFor(() => expect(n.pendingCalls('team_members').length).toBeGreaterThan(0));
    const old = n.pendingCalls('team_members').length;
    await act(() => appNow().selectBrand(b2));
    await waitFor(() => expect(n.pendingCalls('team_members').length).toBeGreaterThan(old));
    const members = n.pendingCalls('team_members');
    const usage = n.pendingCalls('usage_status');
    const members2 = { members: [teamMember('u9')], assignable_roles: [], can_manage: false };
    for (const c of members.slice(old)) c.resolve(members2);
    for (const c of usage.slice(-1)) c.resolve([]);
    await screen.findByText('۱ نفر عضو برند');
    for (const c of members.slice(0, old)) c.resolve({ members: [teamMember('u1'), teamMember('u2')], assignable_roles: [], can_manage: false });
    for (const c of usage.slice(0, -1)) c.resolve([quotaRow('ai_jobs', 'over', 120)]);
    await act(async () => {});
    expect(screen.getByText('۱ نفر عضو برند')).toBeInTheDocument();
    expect(screen.getByText('هیچ سقفی نزدیک پر شدن نیست')).toBeInTheDocument();
  });
});
