// What of the program is built: the native commands an area registers (the command set less the
// commands not built yet, both read from the desktop program's data files at build time) and the
// routes of the route table. A control is shown only when every command it calls is built and every
// route it leads to exists; a page section whose data comes from a command not built is left out.
import { matchPath } from 'react-router';
import { COMMAND_SET, UNBUILT_COMMANDS } from 'virtual:studio-commands';

const KNOWN_COMMANDS: ReadonlySet<string> = new Set(COMMAND_SET);

/** Commands of the set that no area registers yet (tests may pretend some are built). */
export const unbuiltCommands: Set<string> = new Set(UNBUILT_COMMANDS);

/** The route patterns of the route table (`AppRoutes`; "/" leads to the start path); grows as pages are added. */
export const BUILT_ROUTES: Set<string> = new Set(['/', '/login', '/brand-select', '/dashboard']);

export const isCommandBuilt = (name: string): boolean => KNOWN_COMMANDS.has(name) && !unbuiltCommands.has(name);

export const commandsBuilt = (...names: string[]): boolean => names.every(isCommandBuilt);

/** Whether a path of the front end (query and fragment allowed) leads to a page of the route table. */
export function isRouteBuilt(to: string): boolean {
  const path = to.replace(/[?#].*$/, '') || '/';
  for (const pattern of BUILT_ROUTES) if (matchPath({ path: pattern, end: true }, path)) return true;
  return false;
}
