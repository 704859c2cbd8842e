// The state of catalogue making that the page shares with step 3: the settings of the next run,
// the running or last run as the native side reports it, the templates on offer, the backdrop
// estimate, the production recipes, the interrupted run of a closed program and the card's
// automatic switch.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useNativeEvent } from '../../core/useNativeEvent';
import { kindsForScenario, type Scenario, type ScenarioChoice } from '../../widgets/scenario';
import {
  DEFAULT_KINDS,
  isMaking,
  KINDS,
  makeRequest,
  readMakeStatus,
  recipeRecord,
  startedStatus,
  type BackdropInfo,
  type Recipe,
  type Kind,
  type MakeStatus,
  type MakeTemplate,
  type PendingJob,
  type TemplateKind,
} from './making';

const unixNow = () => Math.floor(Date.now() / 1000);

export interface MakingOptions {
  brandId: string;
  selected: readonly string[];
  notes: string;
  setNotes: (text: string) => void;
  setError: (text: string) => void;
}

export function useCatalogMaking({ brandId, selected, notes, setNotes, setError }: MakingOptions) {
  const alive = useAlive();

  const [kinds, setKinds] = useState<Kind[]>([...DEFAULT_KINDS]);
  const [templates, setTemplates] = useState<Record<TemplateKind, string[]>>({ post: [], story: [] });
  const [offered, setOffered] = useState<MakeTemplate[]>([]);
  const [aiBackdrop, setAiBackdrop] = useState(false);
  const [styleId, setStyleId] = useState<string | null>(null);
  const [perProduct, setPerProduct] = useState(false);
  const [info, setInfo] = useState<BackdropInfo | null>(null);
  const [consent, setConsent] = useState(false);
  const [schedule, setSchedule] = useState(true);
  const [autoSwitch, setAutoSwitch] = useState<boolean | null>(null);
  const [status, setStatus] = useState<MakeStatus | null>(null);
  const [jobId, setJobId] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingJob | null>(null);
  const [recipes, setRecipes] = useState<Recipe[]>([]);
  const [recipeId, setRecipeId] = useState('');
  const [scenario, setScenario] = useState<ScenarioChoice | null>(null);
  const [scenarioReady, setScenarioReady] = useState(true);
  const [scenarioItem, setScenarioItem] = useState<Scenario | null>(null);
  const [now, setNow] = useState(unixNow);
  const heard = useRef(false);
  const starting = useRef(false);

  const running = isMaking(status);

  useNativeEvent(
    'catalog-make-progress',
    (e) => {
      const next = readMakeStatus(e.payload);
      if (!next) return;
      heard.current = true;
      // The step's time counts from this report, not from the last tick.
      setNow(unixNow());
      setStatus(next);
      setJobId(isMaking(next) ? next.job_id : null);
    },
  );

  useEffect(() => {
    callCommand('catalog_make_status').then(
      (answer) => {
        const read = readMakeStatus(answer);
        if (!alive.current || heard.current || !read) return;
        setStatus(read);
        if (isMaking(read)) setJobId(read.job_id);
      },
      () => {},
    );
    callCommand('gpu_status').then(
      (s) => alive.current && setAutoSwitch(s?.auto_switch === true),
      () => {},
    );
  }, [alive]);

  useEffect(() => {
    setPending(null);
    let current = true;
    callCommand('production_pending').then(
      (job) => current && alive.current && setPending(job && typeof job.id === 'string' ? job : null),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [brandId, alive]);

  useEffect(() => {
    setTemplates({ post: [], story: [] });
    setOffered([]);
    let current = true;
    callCommand('desktop_templates').then(
      (list) => current && alive.current && setOffered(Array.isArray(list?.items) ? list.items : []),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [brandId, alive]);

  // A list read for an earlier brand is dropped.
  const brandNow = useRef(brandId);
  brandNow.current = brandId;
  const loadRecipes = useCallback(() => {
    const brand = brandNow.current;
    const fresh = () => alive.current && brandNow.current === brand;
    callCommand('recipe_list').then(
      (list) => fresh() && setRecipes(Array.isArray(list) ? list : []),
      () => fresh() && setRecipes([]),
    );
  }, [alive]);

  useEffect(() => {
    setRecipes([]);
    setRecipeId('');
    loadRecipes();
  }, [brandId, loadRecipes]);

  const kindsKey = kinds.join(',');
  useEffect(() => {
    setInfo(null);
    if (!aiBackdrop) return;
    let current = true;
    callCommand('catalog_backdrop_info', { products: selected.length, kinds, styleId, perProduct }).then(
      (answer) => current && alive.current && setInfo(answer && Array.isArray(answer.styles) ? answer : null),
      () => {},
    );
    return () => {
      current = false;
    };
    // The kinds are compared by their text: a new list of the same kinds asks nothing again.
  }, [aiBackdrop, selected.length, kindsKey, styleId, perProduct, brandId, alive]);

  useEffect(() => {
    if (!running) return;
    setNow(unixNow());
    const timer = setInterval(() => setNow(unixNow()), 1000);
    return () => clearInterval(timer);
  }, [running]);

  /** Starts a run for these products and kinds; the error text on failure, else null. */
  const startMake = useCallback(
    async (productIds: readonly string[], runKinds: readonly string[]): Promise<string | null> => {
      if (starting.current) return null;
      starting.current = true;
      setError('');
      const request = makeRequest(productIds, runKinds, { notes, scenario, schedule, consent, aiBackdrop, styleId, perProduct, templates });
      try {
        const id = await callCommand('catalog_make_start', { request });
        if (!alive.current) return null;
        setJobId(id);
        // A report of this run that came before the answer is newer than the start.
        setStatus((s) => (s && s.job_id === id ? s : startedStatus(id, productIds.length * runKinds.length, unixNow())));
        if (recipeId) callCommand('recipe_used', { id: recipeId }).then(loadRecipes, () => {});
        return null;
      } catch (e) {
        const text = errorText(e);
        if (alive.current) setError(text);
        return text;
      } finally {
        starting.current = false;
      }
    },
    [notes, scenario, schedule, consent, aiBackdrop, styleId, perProduct, templates, recipeId, loadRecipes, alive, setError],
  );

  const cancel = () => {
    callCommand('catalog_make_cancel').catch((e) => alive.current && setError(errorText(e)));
  };

  const toggleKind = (kind: Kind, on: boolean) =>
    setKinds((all) => KINDS.filter((k) => (k === kind ? on : all.includes(k))));

  const chooseTemplates = (kind: TemplateKind, ids: string[]) => setTemplates((all) => ({ ...all, [kind]: ids }));

  // A recipe fills the settings; the products and the consent stay the person's own each time.
  const chooseRecipe = (id: string) => {
    setRecipeId(id);
    const r = recipes.find((x) => x.id === id);
    if (!r) return;
    setKinds(KINDS.filter((k) => r.kinds.includes(k)));
    setScenario(r.scenario ? { id: r.scenario, answers: { ...(r.answers ?? {}) } } : null);
    setScenarioReady(!r.scenario);
    setTemplates({ post: [...(r.templates?.post ?? [])], story: [...(r.templates?.story ?? [])] });
    setNotes(r.notes ?? '');
    setSchedule(r.schedule === true);
    setAiBackdrop(r.backdrop !== null && r.backdrop !== undefined);
    if (r.backdrop) {
      setStyleId(r.backdrop.style_id ?? null);
      setPerProduct(r.backdrop.per_product === true);
    }
  };

  const saveRecipe = async (name: string): Promise<boolean> => {
    setError('');
    try {
      const record = recipeRecord(name, kinds, { notes, scenario, schedule, consent, aiBackdrop, styleId, perProduct, templates });
      const saved = await callCommand('recipe_save', { recipe: record });
      if (!alive.current) return false;
      if (saved && typeof saved.id === 'string') setRecipeId(saved.id);
      loadRecipes();
      return true;
    } catch (e) {
      if (alive.current) setError(errorText(e));
      return false;
    }
  };

  const deleteRecipe = async () => {
    if (!recipeId) return;
    setError('');
    try {
      await callCommand('recipe_delete', { id: recipeId });
      if (!alive.current) return;
      setRecipeId('');
      loadRecipes();
    } catch (e) {
      if (alive.current) setError(errorText(e));
    }
  };

  // A chosen scenario makes only some kinds: the others leave the choice.
  const onScenarioItem = useCallback((item: Scenario | null) => {
    setScenarioItem(item);
    if (!item) return;
    setKinds((all) => {
      const next: string[] = kindsForScenario(all, item);
      return KINDS.filter((k) => next.includes(k));
    });
  }, []);

  const switchGpu = async (on: boolean) => {
    setError('');
    try {
      const s = await callCommand('gpu_set_auto_switch', { on });
      if (alive.current) setAutoSwitch(s && typeof s.auto_switch === 'boolean' ? s.auto_switch : on);
    } catch (e) {
      if (alive.current) setError(errorText(e));
    }
  };

  const resume = async () => {
    if (!pending) return;
    setError('');
    try {
      const id = await callCommand('production_resume', { jobId: pending.id });
      if (!alive.current) return;
      setJobId(id);
      setStatus(startedStatus(id, pending.total, unixNow(), pending));
      setPending(null);
    } catch (e) {
      if (alive.current) setError(errorText(e));
    }
  };

  const dismiss = async () => {
    if (!pending) return;
    setError('');
    try {
      await callCommand('production_dismiss', { jobId: pending.id });
      if (alive.current) setPending(null);
    } catch (e) {
      if (alive.current) setError(errorText(e));
    }
  };

  return {
    recipes,
    recipeId,
    chooseRecipe,
    saveRecipe,
    deleteRecipe,
    scenario,
    setScenario,
    scenarioReady,
    setScenarioReady,
    scenarioItem,
    onScenarioItem,
    kinds,
    toggleKind,
    templates,
    chooseTemplates,
    offered,
    aiBackdrop,
    setAiBackdrop,
    styleId,
    setStyleId,
    perProduct,
    setPerProduct,
    info,
    consent,
    setConsent,
    schedule,
    setSchedule,
    autoSwitch,
    switchGpu,
    status,
    jobId,
    running,
    now,
    pending: running ? null : pending,
    startMake,
    cancel,
    resume,
    dismiss,
  };
}

export type CatalogMaking = ReturnType<typeof useCatalogMaking>;
