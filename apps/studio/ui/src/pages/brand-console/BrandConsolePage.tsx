// The brand console: four cards that count the brand's people and invitations, open tasks and
// approvals, usage limits and the last day's activity, each leading to the page where it changes.
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { RetryButton } from '../../widgets/RetryButton';
import { formatCount } from '../../widgets/format';
import { useAccess } from '../../widgets/hooks';

export interface ConsoleCounts {
  members: number | null;
  invitations: number;
  openTasks: number;
  approvals: number;
  running: number;
  limits: number;
  activity: { events: number; refused: number; more: boolean } | null;
}

const DAY_SECONDS = 86400;

const array = <T,>(v: T[] | null | undefined): T[] => (Array.isArray(v) ? v : []);

/**
 * What a card shows of one read: nothing (`none`) while it is off, reading or refused, and only the
 * latest read's answer, so a slow answer of another brand never lands.
 */
function useShown<T, V>(on: boolean, read: () => Promise<T>, shown: (answer: T) => V, none: V, deps: unknown[]) {
  const answer = useLoad(read, deps, { enabled: on });
  return on && !answer.loading && !answer.failed && answer.value !== undefined ? shown(answer.value) : none;
}

export function BrandConsolePage() {
  const { selectedBrand } = useApp();
  const { can } = useAccess();
  const navigate = useNavigate();
  const [round, setRound] = useState(0);
  const manage = can('brand.members.manage');
  const tasks = can('tasks.read');
  const audit = can('audit.read_brand');
  // Every card is read again for another brand, other permissions or a retry.
  const key = [selectedBrand?.id, manage, tasks, audit, round];

  const membersRead = useLoad(() => callCommand('team_members'), key);
  const members = membersRead.loading || membersRead.failed ? null : array(membersRead.value?.members).length;
  const error = membersRead.failed && !membersRead.loading ? errorText(membersRead.error) : '';
  const invitations = useShown(
    manage,
    () => callCommand('team_invitations'),
    (list) => array(list).filter((i) => i.state === 'open').length,
    0,
    key,
  );
  const open = useShown(
    tasks,
    () => callCommand('collab_tasks', { query: { status: 'open' } }),
    (list) => {
      const all = array(list);
      return { openTasks: all.length, approvals: all.filter((t) => t.kind === 'approval').length };
    },
    { openTasks: 0, approvals: 0 },
    key,
  );
  const running = useShown(
    tasks,
    () => callCommand('collab_workflows'),
    (w) => array(w?.flows).filter((f) => f.status === 'running').length,
    0,
    key,
  );
  const limits = useShown(
    true,
    () => callCommand('usage_status'),
    (rows) => array(rows).filter((i) => i.level !== 'ok').length,
    0,
    key,
  );
  const activity = useShown(
    audit,
    () =>
      callCommand('activity_list', {
        query: {
          action: '', actor: '', result: '', via: '', q: '',
          since: Math.floor(Date.now() / 1000) - DAY_SECONDS, until: null, after: null, limit: 100, all_brands: false,
        },
      }),
    (p) => {
      const items = array(p?.items);
      return { events: items.length, refused: items.filter((i) => i.result !== 'ok').length, more: p?.next != null };
    },
    null,
    key,
  );
  const counts: ConsoleCounts = { members, invitations, ...open, running, limits, activity };

  return (
    <div className={page.page}>
      <h1 className={page.title}>مدیریت برند «{selectedBrand?.name ?? ''}»</h1>
      <p className={page.hint}>خلاصهٔ افراد، کار‌ها، سقف‌ها و فعالیت برند؛ هر کارت به صفحهٔ تغییرش می‌برد.</p>
      {error && (
        <div>
          <p className={page.error} role="alert">
            {error}
          </p>
          {counts.members === null && <RetryButton onRetry={() => setRound((r) => r + 1)} />}
        </div>
      )}
      <ul aria-label="خلاصه">
        <li className={page.box}>
          <h2 className={page.sectionTitle}>افراد و دعوت‌ها</h2>
          <p>
            {counts.members === null ? 'در حال خواندن…' : `${formatCount(counts.members)} نفر عضو برند`}
            {manage && ` · ${formatCount(counts.invitations)} دعوت‌نامهٔ باز`}
          </p>
          <Button variant="secondary" onClick={() => navigate('/settings#team-title')}>
            مدیریت افراد و نقش‌ها
          </Button>
        </li>
        <li className={page.box}>
          <h2 className={page.sectionTitle}>کار‌ها و تأیید‌ها</h2>
          <p>
            {formatCount(counts.openTasks)} کار باز · {formatCount(counts.approvals)} درخواست تأیید · {formatCount(counts.running)} گردش
            در جریان
          </p>
          <div className={page.controls}>
            <Button variant="secondary" onClick={() => navigate('/tasks?tab=approvals')}>
              دیدن تأیید‌ها
            </Button>
            <Button variant="secondary" onClick={() => navigate('/tasks?tab=flows')}>
              الگو‌های گردش کار
            </Button>
          </div>
        </li>
        <li className={page.box}>
          <h2 className={page.sectionTitle}>سقف‌های مصرف</h2>
          <p>{counts.limits === 0 ? 'هیچ سقفی نزدیک پر شدن نیست' : `${formatCount(counts.limits)} سقف نزدیک یا پر است`}</p>
          <Button variant="secondary" onClick={() => navigate('/usage')}>
            مصرف و سقف‌ها
          </Button>
        </li>
        {audit && (
          <li className={page.box}>
            <h2 className={page.sectionTitle}>فعالیت ۲۴ ساعت گذشته</h2>
            <p>
              {counts.activity === null
                ? 'در حال خواندن…'
                : `${formatCount(counts.activity.events)}${counts.activity.more ? '+' : ''} رویداد، ${formatCount(counts.activity.refused)} رد‌شده یا ناموفق`}
            </p>
            <Button variant="secondary" onClick={() => navigate('/settings#activity-title')}>
              سابقهٔ فعالیت
            </Button>
          </li>
        )}
      </ul>
    </div>
  );
}
