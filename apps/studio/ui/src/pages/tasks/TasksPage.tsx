// The brand's shared work on the cloud service: tasks and approval requests, workflow templates
// and running flows, and the collaboration notices. What a person sees and may do follows the
// permissions of their access; other people's changes arrive as "collab-changes" and reload the tab.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { useAssistantChanged } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import type {
  CollabTask as Task,
  NotificationsView as Notices,
  TeamMember as Member,
  WorkflowStep as TemplateStep,
  WorkflowsView,
} from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { LimitedInput, LimitedTextArea } from '../../widgets/LimitedText';
import { RetryButton } from '../../widgets/RetryButton';
import { formatCount, formatDate, formatDateTime } from '../../widgets/format';
import { useAccess, useCollabChanges } from '../../widgets/hooks';
import { CommentsThread } from './CommentsThread';

export const tasksTabs = [
  ['mine', 'کار‌های من'],
  ['all', 'همهٔ کار‌ها'],
  ['approvals', 'درخواست‌های تأیید'],
  ['flows', 'گردش کار'],
  ['notices', 'اعلان‌ها'],
] as const;
export type TasksTab = (typeof tasksTabs)[number][0];

export const taskStatusLabels: Readonly<Record<string, string>> = {
  open: 'باز',
  doing: 'در دست انجام',
  done: 'انجام‌شده',
  cancelled: 'لغو‌شده',
};
export const teamRoleLabels: Readonly<Record<string, string>> = {
  approver: 'تأیید‌کننده',
  brand_manager: 'مدیر برند',
  editor: 'ویراستار',
  reviewer: 'بازبین',
  analyst: 'تحلیلگر',
  viewer: 'بیننده',
};
export const stepAssigneeLabels: Readonly<Record<string, string>> = {
  starter: 'همان که شروع می‌کند',
  role: 'یک نقش',
  assistant: 'دستیار شروع‌کننده',
};
export const collabNoticeKindLabels: Readonly<Record<string, string>> = {
  task_assigned: 'کار تازه',
  approval_requested: 'درخواست تأیید',
  mention: 'اشاره در نظر',
  workflow_done: 'پایان گردش کار',
  task_done: 'کار انجام شد',
  comment: 'نظر تازه',
};

export const ASK_MAX = 1500;
const TITLE_MAX = 200;
const DETAIL_MAX = 2000;
const STEPS_MAX = 12;

export type { CollabTask as Task } from '../../core/commands.gen';

export const tabOf = (value: string | null): TasksTab =>
  (tasksTabs.find(([id]) => id === value)?.[0] ?? 'mine') as TasksTab;

/** The query of a task tab with the status filter. */
export function taskQuery(tab: TasksTab, status: string): Record<string, string> {
  if (tab === 'mine') return { assignee: 'me', status };
  if (tab === 'approvals') return { kind: 'approval', status: status || 'open' };
  return { status };
}

export function assigneeText(t: Pick<Task, 'assignee_kind' | 'assignee' | 'assignee_name'>): string {
  switch (t.assignee_kind) {
    case 'user':
      return t.assignee_name || 'یکی از همکاران';
    case 'role':
      return `نقش «${teamRoleLabels[t.assignee] ?? t.assignee}»`;
    case 'assistant':
      return 'دستیار';
    default:
      return 'بدون مسئول';
  }
}

/** The request handed to the assistant: the non-empty title and detail, at most 1500 characters. */
export function askText(task: { title?: string; detail?: string }): string {
  const text = [task.title, task.detail].filter((t): t is string => !!t && t !== '').join('\n');
  return Array.from(text).slice(0, ASK_MAX).join('');
}

const emptyStep = (): TemplateStep => ({ title: '', assignee_kind: 'starter', assignee: '', due_days: null, approval: false });

const NO_MEMBERS: Member[] = [];

export function TasksPage() {
  const { selectedBrand } = useApp();
  const { can } = useAccess();
  const alive = useAlive();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const tab = tabOf(params.get('tab'));
  const [status, setStatus] = useState('');
  const [tasks, setTasks] = useState<Task[]>([]);
  const [workflows, setWorkflows] = useState<WorkflowsView>({ templates: [], flows: [] });
  const [notices, setNotices] = useState<Notices>({ items: [], unread: 0 });
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState('');
  const [open, setOpen] = useState<string | null>(params.get('open'));
  const loads = useRef(0);
  const brandId = selectedBrand?.id ?? '';
  const team = useLoad<Member[]>(() => callCommand('team_members').then((v) => (Array.isArray(v?.members) ? v.members : [])), [brandId]);
  // Another brand's members are not offered while this brand's are read, nor after they could not be.
  const members = team.loading || team.failed ? NO_MEMBERS : (team.value ?? NO_MEMBERS);

  const load = useCallback(async () => {
    const mine = ++loads.current;
    setError('');
    try {
      if (tab === 'flows') {
        const w = await callCommand('collab_workflows');
        if (alive.current && mine === loads.current) setWorkflows(w);
      } else if (tab === 'notices') {
        const n = await callCommand('collab_notifications', { unreadOnly: false });
        if (alive.current && mine === loads.current) setNotices(n);
      } else {
        const list = await callCommand('collab_tasks', { query: taskQuery(tab, status) });
        if (alive.current && mine === loads.current) setTasks(list);
      }
    } catch (e) {
      if (alive.current && mine === loads.current) setError(errorText(e));
    } finally {
      if (alive.current && mine === loads.current) setLoaded(true);
    }
  }, [alive, tab, status]);

  useEffect(() => {
    void load();
  }, [load, brandId]);
  useAssistantChanged(() => void load());
  useCollabChanges(() => void load(), ['task', 'workflow', 'comment']);
  useEffect(() => setOpen(params.get('open')), [params]);

  // One action at a time: a failure reloads first, then shows the error.
  const step = useAction(
    async (action: () => Promise<unknown>) => {
      setError('');
      try {
        await action();
      } finally {
        await load();
      }
    },
    { failed: (e) => setError(errorText(e)) },
  );
  const busy = step.busy;
  const run = step.run;

  const chooseTab = (next: TasksTab) => setParams({ tab: next }, { replace: true });

  return (
    <div className={page.page}>
      <h1 className={page.title}>کار‌ها</h1>
      <p className={page.hint}>
        کار و گردش کار تیم برند «{selectedBrand?.name ?? ''}». هر همکار همان چیزی را می‌بیند که نقشش اجازه می‌دهد.
      </p>
      <div role="group" aria-label="بخش‌های کار‌ها" className={page.controls}>
        {tasksTabs.map(([id, label]) => (
          <Button key={id} variant={id === tab ? 'primary' : 'secondary'} aria-pressed={id === tab} onClick={() => chooseTab(id)}>
            {label}
            {id === 'notices' && notices.unread > 0 && ` (${formatCount(notices.unread)} نخوانده)`}
          </Button>
        ))}
      </div>
      {error && (
        <div>
          <p className={page.error} role="alert">
            {error}
          </p>
          <RetryButton onRetry={() => void load()} />
        </div>
      )}
      {!loaded && <p role="status">در حال خواندن…</p>}
      {loaded && tab === 'flows' && <FlowsTab workflows={workflows} busy={busy} run={run} can={can} />}
      {loaded && tab === 'notices' && <NoticesTab notices={notices} busy={busy} setNotices={setNotices} run={run} />}
      {loaded && tab !== 'flows' && tab !== 'notices' && (
        <>
          <section className={page.box}>
            <h2 className={page.sectionTitle}>{tasksTabs.find(([id]) => id === tab)![1]}</h2>
            <label className={page.field}>
              وضعیت
              <select value={status} onChange={(e) => setStatus(e.target.value)}>
                <option value="">{tab === 'approvals' ? 'باز' : 'همه'}</option>
                {Object.entries(taskStatusLabels).map(([k, v]) => (
                  <option key={k} value={k}>
                    {v}
                  </option>
                ))}
              </select>
            </label>
            {tasks.length === 0 && <p className={page.hint}>کاری با این فیلتر نیست.</p>}
            <ul aria-label="فهرست کار‌ها">
              {tasks.map((t) => (
                <TaskCard
                  key={t.id}
                  task={t}
                  busy={busy}
                  can={can}
                  threadOpen={open === t.id}
                  toggleThread={() => setOpen(open === t.id ? null : t.id)}
                  changeStatus={(s) =>
                    void run(() => callCommand('collab_task_change', { request: { id: t.id, change: { expected_revision: t.revision, status: s } } }))
                  }
                  withAssistant={() =>
                    void run(async () => {
                      const leased = await callCommand('collab_task_lease', { id: t.id });
                      navigate(`/assistant?ask=${encodeURIComponent(askText(leased ?? {}))}`);
                    })
                  }
                  navigate={navigate}
                />
              ))}
            </ul>
          </section>
          {can('tasks.create') && <NewTaskForm members={members} can={can} busy={busy} run={run} />}
        </>
      )}
    </div>
  );
}

interface TaskCardProps {
  task: Task;
  busy: boolean;
  can: (p: string) => boolean;
  threadOpen: boolean;
  toggleThread: () => void;
  changeStatus: (status: string) => void;
  withAssistant: () => void;
  navigate: (to: string) => void;
}

function TaskCard({ task: t, busy, can, threadOpen, toggleThread, changeStatus, withAssistant, navigate }: TaskCardProps) {
  const toAssistant = t.assignee_kind === 'assistant' && t.status !== 'done' && t.status !== 'cancelled';
  return (
    <li className={page.box}>
      <h3 className={page.sectionTitle}>
        {t.title}
        {t.kind === 'approval' && <span className={page.badge}>درخواست تأیید</span>}
        {t.created_via === 'assistant' && <span className={page.badge}>ساختهٔ دستیار</span>}
        {toAssistant && <span className={page.badge}>در صف دستیار</span>}
      </h3>
      <p className={page.hint}>
        مسئول: {assigneeText(t)} · ساخته‌شده توسط {t.created_name || 'همکار'} · {formatDateTime(t.created)}
        {t.due ? ` · مهلت ${formatDate(t.due)}` : ''}
      </p>
      {t.detail && <p style={{ whiteSpace: 'pre-wrap' }}>{t.detail}</p>}
      <label className={page.field}>
        <span className="visually-hidden">وضعیت «{t.title}»</span>
        <select
          aria-label={`وضعیت «${t.title}»`}
          value={t.status}
          disabled={busy || !can('tasks.read')}
          onChange={(e) => changeStatus(e.target.value)}
        >
          {Object.entries(taskStatusLabels).map(([k, v]) => (
            <option key={k} value={k}>
              {v}
            </option>
          ))}
        </select>
      </label>
      <div className={page.controls}>
        <Button variant="secondary" onClick={toggleThread}>
          {threadOpen ? `بستن گفت‌وگو دربارهٔ «${t.title}»` : `گفت‌وگو دربارهٔ «${t.title}»`}
        </Button>
        {toAssistant && can('assistant.use') && (
          <Button variant="secondary" disabled={busy} onClick={withAssistant}>
            انجام با دستیار: «{t.title}»
          </Button>
        )}
        {t.object_type === 'draft' && (
          <Button variant="secondary" onClick={() => navigate('/queue')}>
            دیدن در صف ارسال
          </Button>
        )}
      </div>
      {t.kind === 'approval' && (
        <p className={page.hint}>تأیید یا رد خود محتوا در صف ارسال یا پنل انجام می‌شود؛ اینجا فقط درخواست بسته می‌شود.</p>
      )}
      {threadOpen && <CommentsThread objectType="task" objectId={t.id} />}
    </li>
  );
}

interface FormProps {
  members: Member[];
  can: (p: string) => boolean;
  busy: boolean;
  run: (action: () => Promise<unknown>) => Promise<void>;
}

function NewTaskForm({ members, can, busy, run }: FormProps) {
  const [title, setTitle] = useState('');
  const [detail, setDetail] = useState('');
  const [to, setTo] = useState('none');
  const [member, setMember] = useState('');
  const [role, setRole] = useState('approver');
  const [approval, setApproval] = useState(false);
  const person = to === 'user' || to === 'role';
  const missing = title.trim() === '' || (to === 'user' && member === '');
  const create = () =>
    void run(async () => {
      await callCommand('collab_task_create', {
        request: {
          title: title.trim(),
          detail: detail.trim(),
          kind: approval && person ? 'approval' : 'task',
          assignee_kind: to,
          assignee: to === 'user' ? member : to === 'role' ? role : '',
        },
      });
      setTitle('');
      setDetail('');
      setTo('none');
      setApproval(false);
    });
  return (
    <section className={page.box}>
      <h2 className={page.sectionTitle}>کار تازه</h2>
      <label className={page.field}>
        عنوان کار
        <LimitedInput required value={title} limit={TITLE_MAX} onText={setTitle} />
      </label>
      <label className={page.field}>
        شرح (اختیاری)
        <LimitedTextArea value={detail} limit={DETAIL_MAX} onText={setDetail} rows={3} />
      </label>
      <label className={page.field}>
        سپردن به
        <select value={to} onChange={(e) => setTo(e.target.value)}>
          <option value="none">هنوز کسی (خودم پیگیری می‌کنم)</option>
          {can('tasks.assign') && <option value="user">یکی از همکاران</option>}
          {can('tasks.assign') && <option value="role">همهٔ دارندگان یک نقش</option>}
          {can('assistant.assign_tasks') && <option value="assistant">دستیار من</option>}
        </select>
      </label>
      {to === 'user' && (
        <label className={page.field}>
          همکار
          <select value={member} onChange={(e) => setMember(e.target.value)}>
            <option value="">انتخاب کنید</option>
            {members.map((m) => (
              <option key={m.user_id} value={m.user_id}>
                {m.username}
              </option>
            ))}
          </select>
        </label>
      )}
      {to === 'role' && (
        <label className={page.field}>
          نقش
          <select value={role} onChange={(e) => setRole(e.target.value)}>
            {Object.entries(teamRoleLabels).map(([k, v]) => (
              <option key={k} value={k}>
                {v}
              </option>
            ))}
          </select>
        </label>
      )}
      {person && (
        <label>
          <input type="checkbox" checked={approval} onChange={(e) => setApproval(e.target.checked)} /> این یک درخواست تأیید است
          (فقط می‌پرسد؛ تأیید را خود فرد انجام می‌دهد)
        </label>
      )}
      <Button disabled={busy || missing} onClick={create}>
        ساخت کار
      </Button>
      {missing && (
        <p className={page.hint}>
          {title.trim() === '' ? 'برای ساخت کار، عنوان آن را بنویسید.' : 'برای سپردن کار به یک همکار، نام کاربری او را بنویسید.'}
        </p>
      )}
    </section>
  );
}

interface FlowsProps {
  workflows: WorkflowsView;
  busy: boolean;
  run: (action: () => Promise<unknown>) => Promise<void>;
  can: (p: string) => boolean;
}

const flowBadge = (status: string) => (status === 'running' ? 'در جریان' : status === 'done' ? 'تمام شد' : 'لغو شد');

function FlowsTab({ workflows, busy, run, can }: FlowsProps) {
  const [name, setName] = useState('');
  const [steps, setSteps] = useState<TemplateStep[]>([emptyStep()]);
  const setStep = (i: number, change: Partial<TemplateStep>) =>
    setSteps((all) => all.map((s, j) => (j === i ? { ...s, ...change } : s)));
  const save = () =>
    void run(async () => {
      await callCommand('collab_template_save', { request: { id: null, name, steps } });
      setName('');
      setSteps([emptyStep()]);
    });
  return (
    <>
      <section className={page.box}>
        <h2 className={page.sectionTitle}>گردش‌های در جریان</h2>
        {workflows.flows.length === 0 && <p className={page.hint}>گردشی در جریان نیست.</p>}
        <ul aria-label="گردش‌ها">
          {workflows.flows.map((f) => (
            <li key={f.id}>
              <strong>{f.template_name}</strong> <span className={page.badge}>{flowBadge(f.status)}</span>
              <ol className="fa-steps">
                {f.steps.map((s, i) => (
                  <li key={i} aria-current={f.status === 'running' && i === f.current ? 'step' : undefined}>
                    {s.title}
                    {s.approval && ' (تأیید)'}
                    {(f.status === 'done' || (f.status === 'running' && i < f.current)) && ' ✓'}
                  </li>
                ))}
              </ol>
              {f.status === 'running' && (
                <Button variant="secondary" disabled={busy} onClick={() => void run(() => callCommand('collab_flow_cancel', { id: f.id }))}>
                  لغو گردش «{f.template_name}»
                </Button>
              )}
            </li>
          ))}
        </ul>
      </section>
      <section className={page.box}>
        <h2 className={page.sectionTitle}>الگو‌های گردش کار</h2>
        {workflows.templates.length === 0 && <p className={page.hint}>هنوز الگویی ساخته نشده است.</p>}
        <ul aria-label="الگو‌ها">
          {workflows.templates.map((t) => (
            <li key={t.id}>
              <strong>{t.name}</strong> نسخهٔ {formatCount(t.version)} · {formatCount(t.steps.length)} گام
              <Button
                disabled={busy || !can('tasks.create')}
                onClick={() => void run(() => callCommand('collab_flow_start', { request: { template_id: t.id } }))}
              >
                شروع «{t.name}»
              </Button>
            </li>
          ))}
        </ul>
      </section>
      {can('workflows.manage') && (
        <section className={page.box}>
          <h2 className={page.sectionTitle}>الگوی تازه</h2>
          <label className={page.field}>
            نام الگو
            <LimitedInput required value={name} limit={TITLE_MAX} onText={setName} />
          </label>
          {steps.map((s, i) => {
            const n = formatCount(i + 1);
            return (
              <fieldset key={i} className={page.box}>
                <legend>گام {n}</legend>
                <label className={page.field}>
                  عنوان گام {n}
                  <LimitedInput required value={s.title} limit={TITLE_MAX} onText={(v) => setStep(i, { title: v })} />
                </label>
                <label className={page.field}>
                  مسئول گام {n}
                  <select
                    value={s.assignee_kind}
                    onChange={(e) => setStep(i, { assignee_kind: e.target.value, assignee: e.target.value === 'role' ? 'approver' : '' })}
                  >
                    {Object.entries(stepAssigneeLabels).map(([k, v]) => (
                      <option key={k} value={k}>
                        {v}
                      </option>
                    ))}
                  </select>
                </label>
                {s.assignee_kind === 'role' && (
                  <label className={page.field}>
                    نقش گام {n}
                    <select value={s.assignee} onChange={(e) => setStep(i, { assignee: e.target.value })}>
                      {Object.entries(teamRoleLabels).map(([k, v]) => (
                        <option key={k} value={k}>
                          {v}
                        </option>
                      ))}
                    </select>
                  </label>
                )}
                <label>
                  <input type="checkbox" checked={s.approval} onChange={(e) => setStep(i, { approval: e.target.checked })} /> گام
                  تأیید است (فقط درخواست می‌سازد)
                </label>
                {steps.length > 1 && (
                  <Button variant="secondary" onClick={() => setSteps((all) => all.filter((_, j) => j !== i))}>
                    برداشتن گام {n}
                  </Button>
                )}
              </fieldset>
            );
          })}
          <div className={page.controls}>
            <Button variant="secondary" disabled={steps.length >= STEPS_MAX} onClick={() => setSteps((all) => [...all, emptyStep()])}>
              افزودن گام
            </Button>
            <Button disabled={busy || name.trim() === '' || steps.some((s) => s.title.trim() === '')} onClick={save}>
              ذخیرهٔ الگو
            </Button>
          </div>
        </section>
      )}
    </>
  );
}

interface NoticesProps {
  notices: Notices;
  busy: boolean;
  setNotices: (n: Notices) => void;
  run: (action: () => Promise<unknown>) => Promise<void>;
}

function NoticesTab({ notices, busy, setNotices, run }: NoticesProps) {
  const mark = (ids: string[], all: boolean) =>
    void run(async () => setNotices(await callCommand('collab_notifications_read', { request: { ids, all } })));
  return (
    <section className={page.box}>
      <h2 className={page.sectionTitle}>اعلان‌ها</h2>
      {notices.items.length === 0 && <p className={page.hint}>اعلانی نیست.</p>}
      {notices.unread > 0 && (
        <Button variant="secondary" disabled={busy} onClick={() => mark([], true)}>
          همه را خواندم
        </Button>
      )}
      <ul aria-label="اعلان‌ها">
        {notices.items.map((n) => (
          <li key={n.id}>
            {!n.read && '● '}
            {collabNoticeKindLabels[n.kind] ?? 'اعلان'}: {n.title} · {formatDateTime(n.created)}
            {!n.read && (
              <Button variant="secondary" disabled={busy} onClick={() => mark([n.id], false)}>
                خواندم: {n.title}
              </Button>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
