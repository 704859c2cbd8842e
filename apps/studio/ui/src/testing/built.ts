// Tests of pages whose commands or routes are not built yet pretend that they are.
import { afterEach, beforeEach } from 'vitest';
import { BUILT_ROUTES, unbuiltCommands } from '../core/built';

/** Treats these commands (and routes: names starting with "/") as built until the returned function runs. */
export function pretendBuilt(names: readonly string[]): () => void {
  const commands = names.filter((n) => !n.startsWith('/') && unbuiltCommands.has(n));
  const routes = names.filter((n) => n.startsWith('/') && !BUILT_ROUTES.has(n));
  commands.forEach((c) => unbuiltCommands.delete(c));
  routes.forEach((r) => BUILT_ROUTES.add(r));
  return () => {
    commands.forEach((c) => unbuiltCommands.add(c));
    routes.forEach((r) => BUILT_ROUTES.delete(r));
  };
}

/** Treats these commands and routes as not built until the returned function runs. */
export function pretendNotBuilt(names: readonly string[]): () => void {
  const commands = names.filter((n) => !n.startsWith('/') && !unbuiltCommands.has(n));
  const routes = names.filter((n) => n.startsWith('/') && BUILT_ROUTES.has(n));
  commands.forEach((c) => unbuiltCommands.add(c));
  routes.forEach((r) => BUILT_ROUTES.delete(r));
  return () => {
    commands.forEach((c) => unbuiltCommands.delete(c));
    routes.forEach((r) => BUILT_ROUTES.add(r));
  };
}

/** In a describe block: pretends around each of its tests. */
export function builtDuring(names: readonly string[]): void {
  let undo = () => {};
  beforeEach(() => {
    undo = pretendBuilt(names);
  });
  afterEach(() => undo());
}
