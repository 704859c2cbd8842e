// What each page tells the assistant about itself: id, title, summary, and on form pages the
// fields and buttons the assistant may use. The latest registration wins; a page that unmounts
// removes its own registration only.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

export interface PageField {
  id: string;
  label: string;
  value: string;
  max_chars?: number;
  lines?: number;
  elementId?: string;
}

export interface PageAction {
  id: string;
  label: string;
}

export interface PageContextRecord {
  page: string;
  title: string;
  summary?: string;
  fields?: PageField[];
  actions?: PageAction[];
  fill?: (fieldId: string, text: string) => boolean;
  press?: (actionId: string) => boolean | string | Promise<boolean | string>;
}

export interface PageSnapshot {
  page: string;
  title: string;
  summary: string;
  fields: { id: string; label: string; value: string; max_chars: number | null; lines: number | null }[];
  actions: { id: string; label: string }[];
}

interface Registry {
  register: (read: () => PageContextRecord) => symbol;
  unregister: (token: symbol) => void;
  current: () => PageContextRecord | null;
}

const PageAssistantContext = createContext<Registry | null>(null);
// Raised on every registration and removal, so that readers of the live context show the new page.
const PageVersionContext = createContext(0);

export function PageAssistantProvider({ children }: { children: ReactNode }) {
  const slot = useRef<{ token: symbol; read: () => PageContextRecord } | null>(null);
  const [version, setVersion] = useState(0);
  const register = useCallback((read: () => PageContextRecord) => {
    const token = Symbol('page');
    slot.current = { token, read };
    setVersion((v) => v + 1);
    return token;
  }, []);
  const unregister = useCallback((token: symbol) => {
    if (slot.current?.token !== token) return;
    slot.current = null;
    setVersion((v) => v + 1);
  }, []);
  const current = useCallback(() => {
    const ctx = slot.current?.read() ?? null;
    return ctx && ctx.page ? ctx : null;
  }, []);
  const value = useMemo(() => ({ register, unregister, current }), [register, unregister, current]);
  return (
    <PageAssistantContext.Provider value={value}>
      <PageVersionContext.Provider value={version}>{children}</PageVersionContext.Provider>
    </PageAssistantContext.Provider>
  );
}

/** The live page context, for the dock. */
export function useCurrentPageContext(): () => PageContextRecord | null {
  const registry = useContext(PageAssistantContext);
  useContext(PageVersionContext);
  return registry ? registry.current : () => null;
}

export function usePageAssistant(context: PageContextRecord): void {
  const registry = useContext(PageAssistantContext);
  const latest = useRef(context);
  latest.current = context;
  useEffect(() => {
    if (!registry) return;
    const token = registry.register(() => latest.current);
    return () => registry.unregister(token);
  }, [registry]);
}

export function usePageSummary(page: string, title: string, summary: string): void {
  usePageAssistant({ page, title, summary, fields: [], actions: [], fill: () => false, press: () => false });
}

export function pageSnapshot(context: PageContextRecord | null | undefined): PageSnapshot | null {
  if (!context || !context.page) return null;
  return {
    page: context.page,
    title: context.title,
    summary: context.summary ?? '',
    fields: (context.fields ?? []).map((f) => ({
      id: f.id,
      label: f.label,
      value: f.value,
      max_chars: f.max_chars ?? null,
      lines: f.lines ?? null,
    })),
    actions: (context.actions ?? []).map((a) => ({ id: a.id, label: a.label })),
  };
}

export const ASSISTANT_CHANGED = 'assistant-changed';

export function notifyAssistantChanged(): void {
  window.dispatchEvent(new Event(ASSISTANT_CHANGED));
}

export const ASSISTANT_RUN_ENDED = 'assistant-run-ended';

/** Said when an assistant run ends, with the template projects its steps changed. */
export function notifyAssistantRunEnded(projects: readonly string[]): void {
  window.dispatchEvent(new CustomEvent<string[]>(ASSISTANT_RUN_ENDED, { detail: [...projects] }));
}

/** Calls back with the projects each ended assistant run changed. */
export function useAssistantRunEnded(callback: (projects: string[]) => void): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    const onEnd = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail;
      latest.current(Array.isArray(detail) ? detail.filter((x): x is string => typeof x === 'string') : []);
    };
    window.addEventListener(ASSISTANT_RUN_ENDED, onEnd);
    return () => window.removeEventListener(ASSISTANT_RUN_ENDED, onEnd);
  }, []);
}

export function useAssistantChanged(callback: () => void): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    const onChange = () => latest.current();
    window.addEventListener(ASSISTANT_CHANGED, onChange);
    return () => window.removeEventListener(ASSISTANT_CHANGED, onChange);
  }, []);
}
