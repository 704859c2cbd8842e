// @vitest-environment node
// How the front end's folders may lean on each other, checked over every source file: the shared
// layers (core/, widgets/) never import a page; a page imports another page's module only through the
// shared modules listed here; and a left-to-right run is isolated through widgets/isolate.tsx rather
// than by a hand-written <bdi dir="ltr">. The lists hold the places that break a rule today; a new
// place fails until it is moved or, when it must stay, listed here.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, posix, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = dirname(fileURLToPath(import.meta.url));

/** Shared layers that pages build on, so that they must not import a page. */
const SHARED_LAYERS = ['core', 'widgets'];

/** The pages that core/ or widgets/ import today, by importing file. */
const SHARED_LAYER_EXCEPTIONS: Record<string, string[]> = {
  'core/AppRoot.tsx': ['pages/learn/tour'],
};

/** Page modules that other pages import, with the pages that import each. */
const SHARED_PAGE_MODULES: Record<string, string[]> = {
  'pages/capability/ComfyStatusLine': ['settings'],
  'pages/capability/capability': ['settings', 'setup'],
  'pages/catalog/making': ['campaigns'],
  'pages/curation/LibraryJobNotes': ['templates'],
  'pages/curation/LibraryNotTaken': ['templates'],
  'pages/curation/useLibraryJob': ['templates'],
  'pages/home/AccountStatusBox': ['settings'],
  'pages/queue/NextStepBar': ['campaigns', 'catalog', 'photo-studio'],
  'pages/queue/QueuePage': ['catalog'],
  'pages/settings/ComfyPanel': ['setup'],
  'pages/settings/ComfyRepairBanner': ['library'],
  'pages/settings/EngineStagePanel': ['library', 'photo-studio'],
  'pages/settings/ImageRouteChooser': ['setup'],
  'pages/settings/comfyInstall': ['setup'],
  'pages/settings/imageRoutes': ['library', 'photo-studio'],
  'pages/settings/useDeveloperMode': ['catalog', 'login'],
  'pages/team/AccountSecuritySection': ['settings'],
  'pages/team/ActivityLogSection': ['settings'],
  'pages/team/TeamSection': ['settings'],
  'pages/template-project/project': ['catalog', 'curation', 'templates'],
  'pages/templates/templates': ['catalog', 'curation'],
};

/** The one file that writes the isolating element itself. */
const ISOLATE = 'widgets/isolate.tsx';
/** Files that write <bdi dir="ltr"> by hand today, with how many times. */
const HAND_ISOLATED: Record<string, number> = {
  'assistant/SiteFactsSheet.tsx': 1,
  'assistant/resultParts.tsx': 1,
  'assistant/webResults.tsx': 1,
  'pages/brand-identity/BrandIdentityPage.tsx': 2,
  'pages/curation/CurationPage.tsx': 1,
  'pages/template-project/TemplateProjectEditor.tsx': 1,
  'widgets/PictureSize.tsx': 1,
};

/** Product sources under src/, as paths with forward slashes; tests and test helpers are left out. */
function sources(dir = SRC): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) return name === 'testing' ? [] : sources(full);
    if (!/\.tsx?$/.test(name) || /\.test\.tsx?$/.test(name) || name.endsWith('.d.ts')) return [];
    return [relative(SRC, full).split(sep).join('/')];
  });
}

const IMPORT = /\b(?:import|export)\s[^;'"]*?\bfrom\s*['"]([^'"]+)['"]|\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)|\bimport\s+['"]([^'"]+)['"]/g;

/** The files under src/ that a source imports, relative to src/ and without an extension. */
function importsOf(file: string, text: string): string[] {
  return [...text.matchAll(IMPORT)]
    .map((m) => m[1] ?? m[2] ?? m[3] ?? '')
    .filter((specifier) => specifier.startsWith('.'))
    .map((specifier) => posix.normalize(posix.join(posix.dirname(file), specifier)).replace(/\.(tsx?|module\.css|css)$/, ''));
}

const pageOf = (path: string): string | null => (path.startsWith('pages/') ? (path.split('/')[1] ?? null) : null);

/** Each source's breaches of the three rules, as readable lines. */
function breaches(files: Record<string, string>): string[] {
  const found: string[] = [];
  for (const [file, text] of Object.entries(files)) {
    const layer = file.split('/')[0] ?? '';
    const page = pageOf(file);
    for (const target of importsOf(file, text)) {
      const targetPage = pageOf(target);
      if (targetPage === null) continue;
      if (SHARED_LAYERS.includes(layer) && !(SHARED_LAYER_EXCEPTIONS[file] ?? []).includes(target))
        found.push(`${file} imports the page module ${target}`);
      if (page !== null && targetPage !== page && !(SHARED_PAGE_MODULES[target] ?? []).includes(page))
        found.push(`the ${page} page imports ${target}, which is not listed as shared with it`);
    }
    if (file !== ISOLATE) {
      const hand = (text.match(/<bdi\s+dir\s*=\s*\{?\s*["']ltr["']/g) ?? []).length;
      if (hand > (HAND_ISOLATED[file] ?? 0)) found.push(`${file} writes <bdi dir="ltr"> ${hand} times instead of using <Ltr>`);
    }
  }
  return found;
}

describe('page rules', () => {
  it('holds over every source of the front end', () => {
    const files = Object.fromEntries(sources().map((f) => [f, readFileSync(join(SRC, f), 'utf8')]));
    expect(Object.keys(files)).toContain('core/AppRoot.tsx');
    expect(breaches(files)).toEqual([]);
  });

  it('reads imports of every form and tells each kind of breach', () => {
    const files = {
      'widgets/Card.tsx': "import { Tip } from '../pages/home/Tip';\nexport { x } from './x';",
      'core/AppRoot.tsx': "import { TourProvider } from '../pages/learn/tour';\nimport {\n  A,\n  B,\n} from '../pages/learn/LearnPage';",
      'pages/library/LibraryPage.tsx':
        "import { imageRoutes } from '../settings/imageRoutes';\nimport styles from './LibraryPage.module.css';\nconst Q = lazy(() => import('../queue/QueuePage'));\nimport '../inbox/side';",
      'pages/settings/Panel.tsx': 'const a = <bdi dir="ltr">{x}</bdi>;\nconst b = <bdi dir={\'ltr\'}>{y}</bdi>;',
      'pages/curation/CurationPage.tsx': 'const a = <bdi dir="ltr">{x}</bdi>;',
      'widgets/isolate.tsx': 'return <bdi dir="ltr">{x}</bdi>;',
    };
    expect(breaches(files)).toEqual([
      'widgets/Card.tsx imports the page module pages/home/Tip',
      'core/AppRoot.tsx imports the page module pages/learn/LearnPage',
      'the library page imports pages/queue/QueuePage, which is not listed as shared with it',
      'the library page imports pages/inbox/side, which is not listed as shared with it',
      'pages/settings/Panel.tsx writes <bdi dir="ltr"> 2 times instead of using <Ltr>',
    ]);
  });
});
