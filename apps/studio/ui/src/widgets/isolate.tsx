// Runs of one direction inside a line of the other: a path, a handle ("@brand.one"), an e-mail or web
// address written left to right inside Persian text keeps its own order, and the text around it
// keeps its. Markup takes <Ltr>; texts that cannot hold markup (choices, attribute values, sentences
// joined into one string, a model's sentences) take the isolating characters.

const LRI = '\u2066';
const FSI = '\u2068';
const PDI = '\u2069';

/** A character of a right-to-left script (Hebrew, Arabic, Persian, their presentation forms). */
const RTL_CHAR = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/;

/** The text as one left-to-right run, isolated from the line around it. */
export const ltrText = (text: string): string => `${LRI}${text}${PDI}`;

/** A name of either direction inside a line, isolated, so that what follows it ("more2: ۳۰۰ عکس") stays after it. */
export const isolatedName = (name: string): string => `${FSI}${name}${PDI}`;

/**
 * The parts of a path with each part that holds right-to-left letters isolated as a left-to-right run
 * of its own. Without it, two Persian folder names with a slash between them read as one right-to-left
 * run and swap places ("عکس‌ها/پاییز" shown as "پاییز/عکس‌ها"), and a Persian file name's extension
 * lands before the name. Latin parts stay as they are.
 */
function pathParts(path: string): string {
  return path
    .split(/([\\/]+)/)
    .map((part, i) => (i % 2 === 0 && RTL_CHAR.test(part) ? ltrText(part) : part))
    .join('');
}

/** A path as one isolated left-to-right run, for texts that cannot hold markup. */
export const ltrPath = (path: string): string => ltrText(pathParts(path));

/**
 * A path, handle or address inside a Persian line: left to right, isolated from the text around it.
 * With `path`, its folder and file names keep their order too.
 */
export function Ltr({ children, path = false }: { children: string; path?: boolean }) {
  return <bdi dir="ltr">{path ? pathParts(children) : children}</bdi>;
}

// The Latin runs a sentence written by someone else (a model, the cloud) may hold, most specific
// first: web addresses, e-mail addresses, handles, and paths that start at a slash or "~/".
const LATIN_RUN = new RegExp(
  [
    String.raw`https?:\/\/[^\s«»"'<>()،؛\u2066-\u2069]+`,
    String.raw`[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+`,
    String.raw`@[A-Za-z0-9_](?:[A-Za-z0-9_.]*[A-Za-z0-9_])?`,
    String.raw`(?:~|\b[A-Za-z]:)?[\\/][^\s«»"'<>()،؛:\u2066-\u2069]*[^\s«»"'<>()،؛:.,!?\u2066-\u2069]`,
  ].join('|'),
  'g',
);
/** Sentence marks that end a sentence rather than the address before them. */
const TRAILING_MARKS = /[.,!?:;]+$/;

/**
 * The sentence with every web or e-mail address, handle and path in it isolated as a left-to-right
 * run; a path's Persian parts keep their order. A run already isolated stays as it is.
 */
export function isolateLatinRuns(text: string): string {
  return text.replace(LATIN_RUN, (run: string, at: number, whole: string) => {
    const before = whole[at - 1];
    if (before === LRI || before === FSI || before === '\u2067') return run;
    // A path starts at the start of the text or after a space or an opening mark, never inside a word.
    const isPath = run.startsWith('/') || run.startsWith('\\') || run.startsWith('~') || /^[A-Za-z]:/.test(run);
    if (isPath && before !== undefined && !/[\s«("'(]/.test(before)) return run;
    const marks = TRAILING_MARKS.exec(run)?.[0] ?? '';
    const core = run.slice(0, run.length - marks.length);
    if (core === '' || core === '/' || core === '@') return run;
    return (isPath ? ltrPath(core) : ltrText(core)) + marks;
  });
}
