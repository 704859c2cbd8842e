// A finished assistant step's result as a few lines of text, lists and pictures, with a link to
// where the person continues. Kinds without a view fall to a short follow-up text; the rest show
// nothing.
import { accountViews, toolFollowUps } from '../../assistant/accountResults';
import { brandViews } from '../../assistant/brandResults';
import { CloudTeamResultView, isCloudTeamKind } from '../../assistant/CloudTeamResultView';
import { resultRecord, type ResultRecord, type StepResult } from '../../assistant/plan';
import { resultStyles, WithLink, type ResultView } from '../../assistant/resultParts';
import { webViews } from '../../assistant/webResults';
import { postViews, productionViews } from '../../assistant/workResults';

const VIEWS: Readonly<Record<string, ResultView>> = {
  ...postViews,
  ...productionViews,
  ...brandViews,
  ...webViews,
  ...accountViews,
};

const own = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

export function StepResultView({ result: given }: { result: StepResult | ResultRecord | null | undefined }) {
  if (!given || typeof given.kind !== 'string') return null;
  const result = resultRecord(given);
  const kind = result.kind;
  let body;
  if (own(VIEWS, kind)) body = VIEWS[kind]!(result);
  else if (isCloudTeamKind(kind)) body = <CloudTeamResultView result={result} />;
  else if (own(toolFollowUps, kind)) {
    const follow = toolFollowUps[kind]!;
    body = <WithLink text={follow.text} to={follow.to} label={follow.label} />;
  } else return null;
  return <div className={resultStyles.result}>{body}</div>;
}
