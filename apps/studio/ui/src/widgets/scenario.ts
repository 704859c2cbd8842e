// Advertising scenarios as the pages that make content choose them: the records of `scenario_list`
// and `scenario_resolve`, which scenarios can be chosen, the kinds a scenario makes, the limits of a
// set and the texts of its answers.
import { formatCount } from './format';
import type { ChoiceIn, Need, ScenarioQuestion, ScenarioView } from '../core/commands.gen';

export type { ScenarioQuestion, ScenarioResolution } from '../core/commands.gen';

export type ScenarioNeed = Need;

export type Scenario = ScenarioView;

/** A scenario chosen for a run: its id and the answers to its needs, by need key (always held). */
export type ScenarioChoice = Required<ChoiceIn>;

export interface ScenarioProduct {
  id: string;
  name: string;
  price: string;
}

export const setSizeMin = 2;
export const setSizeMax = 10;

export const scenarioSetLabels: Readonly<Record<string, string>> = { product: 'برای هر محصول', set: 'برای مجموعه', campaign: 'برای کمپین' };

/** Whether the scenario can be chosen here: it is available, and it is not a set where sets are not made. */
export const selectableScenario = (s: Scenario, noSets: boolean): boolean => s.available && !(noSets && s.per === 'set');

/** The output kinds the scenario makes. */
export const scenarioKinds = (s: Scenario): string[] => (s.run_formats.length > 0 ? s.run_formats : s.formats);

/** The kinds chosen once a scenario is: those it makes, else its first kind. */
export function kindsForScenario<K extends string>(chosen: readonly K[], s: Scenario): K[] {
  const makes = scenarioKinds(s);
  const kept = chosen.filter((k) => makes.includes(k));
  return kept.length > 0 || makes.length === 0 ? kept : [makes[0] as K];
}

/** Whether a set scenario has a number of products it cannot take. */
export const setOutOfRange = (n: number): boolean => n < setSizeMin || n > setSizeMax;

export const setLine = (n: number): string =>
  setOutOfRange(n)
    ? `این سناریو یک کاروسل از عکس اول هر محصول انتخاب‌شده می‌سازد؛ ${formatCount(setSizeMin)} تا ${formatCount(setSizeMax)} محصول از یک پوشه انتخاب کنید (الان ${formatCount(n)} محصول انتخاب شده).`
    : 'یک کاروسل از عکس اول هر محصول انتخاب‌شده ساخته می‌شود (از یک پوشه)؛ شکل دیگری برای این سناریو ساخته نمی‌شود.';

/** The date range answer: "{from}..{to}", the empty text when both sides are empty. */
export const dateRangeAnswer = (from: string, to: string): string => (from === '' && to === '' ? '' : `${from}..${to}`);

export function dateRangeParts(answer: string): [string, string] {
  const at = answer.indexOf('..');
  return at < 0 ? [answer, ''] : [answer.slice(0, at), answer.slice(at + 2)];
}

/** How many characters the answer of a need takes. */
export const answerLimit = (key: string): number => (key === 'quote' ? 600 : key === 'discount' ? 80 : 60);

/** The line of a question about table facts: the products it names, five at the most. */
export function tableQuestionLine(q: ScenarioQuestion, names: ReadonlyMap<string, string>): string {
  const listed = q.products.slice(0, 5).map((id) => names.get(id) ?? id);
  return `${q.ask_fa} ${formatCount(q.products.length)} محصول: ${listed.join('، ')}${q.products.length > 5 ? ' و …' : ''}`;
}
