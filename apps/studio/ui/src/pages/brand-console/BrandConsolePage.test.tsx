import { screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { auditEntry, collabTask, invitation, teamMember, workflowFlow } from '../../testing/brandConsole';
import { brandAccess, quotaRow } from '../../testing/widgets';

const b1 = brand('b1', 'کافه');

function native(permissions: string[]) {
  const activity = Array.from({ length: 100 }, (_, i) => auditEntry(i + 1, i < 3 ? 'denied' : 'ok'));
  return signedInNative([b1], b1)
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
