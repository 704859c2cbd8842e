// Records of the team, tasks, workflows and activity log the brand console tests count.
import type { AuditEntry, CollabTask, Invitation, TeamMember, WorkflowFlow } from '../core/commands.gen';

export const teamMember = (user_id: string, role = 'editor'): TeamMember => ({ user_id, username: user_id, role, source: 'studio', expires: null, expired: false });

export const invitation = (id: string, state: string): Invitation => ({ id, role: 'editor', note: '', created: 1742500000, expires: 1743100000, state });

/** An open task of the given kind ("task" or "approval"). */
export const collabTask = (id: string, kind: string): CollabTask => ({
  id,
  kind,
  title: `کار ${id}`,
  detail: '',
  status: 'open',
  priority: 0,
  list_id: null,
  assignee_kind: 'none',
  assignee: '',
  assignee_name: '',
  created_by: 'u1',
  created_name: '',
  created_via: 'desktop',
  run_as: '',
  due: null,
  object_type: '',
  object_id: '',
  run_id: '',
  step: 0,
  lease_by: '',
  lease_until: null,
  revision: 1,
  created: 1742500000,
  updated: 1742500000,
  done_at: null,
});

export const workflowFlow = (id: string, status: string): WorkflowFlow => ({
  id,
  template_name: 'تأیید پست',
  template_version: 1,
  subject_type: 'post',
  subject_id: 'p1',
  status,
  current: 0,
  steps: [],
  started: 1742500000,
  finished: null,
});

/** A line of the activity log with the given result ("ok", "denied", …). */
export const auditEntry = (seq: number, result: string): AuditEntry => ({
  seq,
  at: 1742500000,
  business_id: 'b1',
  actor_id: '',
  username: '',
  actor_kind: 'system',
  via: 'desktop',
  action: 'auth.login',
  target_type: '',
  target_id: '',
  result,
  classification: 'auth',
  ip: '',
  detail: '',
});
