// No dead controls: every control a person can see (button, link, menu item, disclosure) calls only
// commands of the native command set and leads only to routes of the route table. Each page is
// opened, each visible control is pressed in a fresh render (and each control that press revealed,
// in turn), and the commands called and the paths shown are checked; opening a page calls no
// command outside the set.
import { act, cleanup, fireEvent } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { isKnownCommand } from '../core/commandSet';
import { isAppRoute } from '../core/routes';
import { bookView, emptyBook } from '../testing/brandBook';
import type { FakeNative } from '../testing/fakeNative';
import { memoryEntry, ownerAccount, projectSummary, ruleProposal, slotView, storeRow } from '../testing/frameCatalogSetup';
import { projectView } from '../testing/templates';
import { brandIdentity } from '../testing/welcome';
import { brandAccess } from '../testing/widgets';
import { baseNative, brand, renderApp, signedInNative, visitedPaths } from '../testing/render';

interface Scenario {
  name: string;
  path: string;
  native: () => FakeNative;
}

const owner = brand('b1', 'یک', { role: 'owner' });
const account = ownerAccount('یک');

const SCENARIOS: Scenario[] = [
  {
    name: 'sign-in',
    path: '/login',
    native: () => baseNative().fail('login', 'auth.invalid_credentials').on('login_tolvek_begin', null).on('login_tolvek_poll', { state: 'pending' }),
  },
  {
    name: 'brand selection (an owner)',
    path: '/brand-select',
    native: () => signedInNative([owner, brand('b2', 'دو')]).on('select_brand', null).on('logout', null),
  },
  {
    name: 'home in the frame',
    path: '/dashboard',
    native: () => signedInNative([owner], owner).on('account_status', account).on('logout', null).on('select_brand', null),
  },
  {
    name: 'templates',
    path: '/templates',
    native: () =>
      signedInNative([owner], owner)
        .on('access_view', brandAccess(['templates.publish']))
        .on('desktop_templates', {
          online: true,
          items: [
            storeRow('t1', 'یک', 'available', { formats: ['post_4x5'], tags: ['food'], suggested: true, source_bytes: 10 }),
            storeRow('t2', 'دو', 'update', { formats: ['story_9x16'], revision: 2, installed_revision: 1, local: true }),
            storeRow('t3', 'سه', 'installed', { formats: ['post_4x5'], installed_revision: 1, library: true }),
          ],
        })
        .on('template_projects', [projectSummary('p1', 'طرح')])
        .on('desktop_template_download', 'j1')
        .on('template_project_create', projectView('p2')),
  },
  {
    name: 'templates, empty',
    path: '/templates',
    native: () => signedInNative([owner], owner).on('desktop_templates', { online: true, items: [] }).on('template_projects', []),
  },
  {
    name: 'template project editor',
    path: '/templates/projects/p1',
    native: () =>
      signedInNative([owner], owner).on(
        'template_project',
        projectView('p1', {
          counter: 2,
          slots: [slotView('title', 'text', 'title', { label_fa: '', max_chars: 30, lines: 1 }), slotView('photo', 'image', 'photo', { label_fa: '' })],
          formats: [{ network: 'instagram', format: 'post', label_fa: 'پست', width: 1080, height: 1350, padded: false }],
          palette: [{ key: 'primary', color: null, brand: null, applied: '#7a1f3d', grey: false }],
          brand_colors: ['#7a1f3d'],
          can_undo: true,
          can_redo: true,
        }),
      ),
  },
  {
    name: 'curation',
    path: '/curation',
    native: () =>
      signedInNative([owner], owner)
        .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: ['/home/t'] })
        .on('curate_files', [{ rel_path: 'a.psd', size: 1 }])
        .on('curate_drafts', [{ draft_id: 'd1', title_fa: 'پیش', file_name: 'b.zip', reference: '/r.png', reasons: ['diff'] }]),
  },
  {
    name: 'brand book',
    path: '/brand-book',
    native: () =>
      signedInNative([owner], owner)
        .on('brand_book_get', bookView(emptyBook(), { gaps: ['palette'] }))
        .on('brand_rule_proposals', [ruleProposal('p1', 'کوتاه')])
        .on('brand_book_versions', [{ revision: 3, created_at: 1 }, { revision: 2, created_at: 1 }])
        .on('brand_memory_list', { items: [memoryEntry('m1', 'decision', 'ت')], counts: {} }),
  },
  {
    name: 'brand identity',
    path: '/brand-identity',
    native: () =>
      signedInNative([owner], owner).on('get_brand_identity', {
        ...brandIdentity('/ws/logo.png'),
        colors: ['#112233'],
        placement: { corner: 'auto', width_pct: 18, margin_pct: 4 },
        is_test: true,
      }),
  },
];

const CONTROLS = 'button, a[href], summary, [role="menuitem"], [role="button"], [role="link"]';

function visible(el: HTMLElement): boolean {
  for (let e: HTMLElement | null = el; e; e = e.parentElement) {
    if (e.hidden || e.getAttribute('aria-hidden') === 'true' || e.style.display === 'none') return false;
    if (e instanceof HTMLDetailsElement && !e.open && !(el.tagName === 'SUMMARY' && el.parentElement === e)) return false;
  }
  return true;
}

/** The visible controls by a key of their kind, name and place among controls of the same name. */
function controls(): Map<string, HTMLElement> {
  const out = new Map<string, HTMLElement>();
  for (const el of document.body.querySelectorAll<HTMLElement>(CONTROLS)) {
    if (!visible(el)) continue;
    const name = (el.getAttribute('aria-label') ?? el.textContent ?? '').trim();
    let key = `${el.tagName.toLowerCase()} «${name}»`;
    for (let n = 2; out.has(key); n++) key = `${el.tagName.toLowerCase()} «${name}» #${n}`;
    out.set(key, el);
  }
  return out;
}

const settle = async () => {
  for (let i = 0; i < 3; i++) await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
};

/** A submit button's form gets a value in each empty field first, so that pressing it submits. */
function fillForm(control: HTMLElement) {
  const form = control instanceof HTMLButtonElement && control.type === 'submit' ? control.form : null;
  for (const input of form?.querySelectorAll('input') ?? []) {
    if (input.value === '') fireEvent.change(input, { target: { value: 'abcdefghijklmn' } });
  }
}

interface Press {
  problems: string[];
  revealed: string[];
}

/** Opens the scenario afresh, presses the controls of `path` in turn and reports what the last press did. */
async function press(s: Scenario, path: string[], known: (command: string) => boolean): Promise<Press> {
  cleanup();
  // Each press opens the scenario afresh: what a press kept (the dock left open) goes too.
  window.localStorage.clear();
  const native = s.native();
  renderApp(native, s.path);
  await settle();
  const problems: string[] = [];
  const check = (what: string, from: number, seen: number) => {
    for (const c of native.calls.slice(from)) if (!known(c.command)) problems.push(`${what} calls ${c.command}`);
    for (const p of visitedPaths().slice(seen)) if (!isAppRoute(p)) problems.push(`${what} leads to ${p}`);
  };
  if (path.length === 0) check(`${s.name}: opening`, 0, 0);
  let before = controls();
  for (const [i, key] of path.entries()) {
    const el = before.get(key);
    if (!el) return { problems: [...problems, `${s.name}: «${key}» is gone after ${path.slice(0, i).join(' → ')}`], revealed: [] };
    const href = el.getAttribute('href');
    if (href?.startsWith('/') && !isAppRoute(href)) problems.push(`${s.name}: ${path.slice(0, i + 1).join(' → ')} leads to ${href}`);
    const calls = native.calls.length;
    const seen = visitedPaths().length;
    fillForm(el);
    fireEvent.click(el);
    await settle();
    check(`${s.name}: ${path.slice(0, i + 1).join(' → ')}`, calls, seen);
    const after = controls();
    if (i === path.length - 1) return { problems, revealed: [...after.keys()].filter((k) => !before.has(k)) };
    before = after;
  }
  return { problems, revealed: [...before.keys()] };
}

/** Every visible control of the scenario, and every control one press reveals. */
async function audit(s: Scenario, known = isKnownCommand): Promise<{ problems: string[]; pressed: number }> {
  const opened = await press(s, [], known);
  const problems = [...opened.problems];
  let pressed = 0;
  for (const first of opened.revealed) {
    const one = await press(s, [first], known);
    problems.push(...one.problems);
    pressed++;
    for (const second of one.revealed) {
      problems.push(...(await press(s, [first, second], known)).problems);
      pressed++;
    }
  }
  cleanup();
  return { problems: [...new Set(problems)], pressed };
}

describe('visible controls', () => {
  it.each(SCENARIOS.map((s) => [s.name, s] as const))('%s: only commands of the set and existing routes', async (_name, s) => {
    const { problems, pressed } = await audit(s);
    expect(problems).toEqual([]);
    expect(pressed).toBeGreaterThan(2);
  }, 120_000);

  it('names a control whose command is outside the set', async () => {
    const { problems } = await audit(SCENARIOS[2]!, (c) => c !== 'logout' && isKnownCommand(c));
    expect(problems).toContain('home in the frame: button «حساب من» → button «خروج» calls logout');
  }, 60_000);
});
