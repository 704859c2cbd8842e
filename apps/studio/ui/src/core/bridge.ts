// The one road between the page and the native side. The desktop shell injects `window.__pelmora`
// (invoke a command, listen to and unlisten from an event); tests install a transport of the same
// shape with `setTransport`. The commands' and events' types are generated from the native
// declarations (commands.gen.ts).
import type { Commands, EventName, Events } from './commands.gen';

export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: NativeEvent<T>) => void;

export interface Transport {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers the handler for the named event and answers its listener id; the handler receives {event, payload}. */
  listen(event: string, handler: (event: { event: string; payload: unknown }) => void): number | Promise<number>;
  unlisten(event: string, id: number): void | Promise<void>;
}

declare global {
  interface Window {
    __pelmora?: Transport;
  }
}

let override: Transport | null = null;

/** Installs a transport in place of the shell's (tests); null goes back to the shell's. */
export function setTransport(transport: Transport | null): void {
  override = transport;
}

const missingBridge = { code: 'app.unknown', params: {} } as const;

function transport(): Transport | null {
  if (override) return override;
  if (typeof window !== 'undefined' && window.__pelmora) return window.__pelmora;
  return null;
}

/** The shell's own services, which are not native commands: the file dialogs. */
export interface ShellOperations {
  'plugin:dialog|open': { args: { options: object }; reply: unknown };
  'plugin:dialog|save': { args: { options: object }; reply: unknown };
}

/** Every name the page may call, with its arguments and its reply. */
export type Callable = Commands & ShellOperations;
export type CallableName = keyof Callable;
export type ArgsOf<K extends CallableName> = Callable[K]['args'];
export type ReplyOf<K extends CallableName> = Callable[K]['reply'];

// The arguments may be left out when the command needs none of them.
type ArgsParam<K extends CallableName> = Record<string, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

// The codes by which a command says the session this PC holds no longer opens the cloud: the
// cloud refused it, or no token is kept for the address. Pages then tell the person to sign in.
const SIGN_IN_AGAIN: ReadonlySet<string> = new Set(['auth.expired', 'auth.required']);
const refusalListeners = new Set<() => void>();

/**
 * Calls `listener` after every command that failed because the session no longer opens the cloud,
 * whichever page called it. Answers the function that stops the calls.
 */
export function onSessionRefused(listener: () => void): () => void {
  refusalListeners.add(listener);
  return () => refusalListeners.delete(listener);
}

function noteRefusal(e: unknown): never {
  const code = e !== null && typeof e === 'object' ? (e as { code?: unknown }).code : undefined;
  if (typeof code === 'string' && SIGN_IN_AGAIN.has(code)) for (const listener of [...refusalListeners]) listener();
  throw e;
}

function invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
  const t = transport();
  if (!t) return Promise.reject({ ...missingBridge, params: {} });
  let answer: Promise<unknown>;
  try {
    answer = Promise.resolve(t.invoke(name, args));
  } catch (e) {
    answer = Promise.reject(e);
  }
  return answer.catch(noteRefusal);
}

/**
 * Calls a native command with a record of camelCase-keyed arguments. Resolves with the command's
 * result as it came, or rejects with its error record.
 */
export function callCommand<K extends CallableName>(name: K, ...args: ArgsParam<K>): Promise<ReplyOf<K>> {
  return invoke(name, (args[0] ?? {}) as Record<string, unknown>) as Promise<ReplyOf<K>>;
}

/**
 * Subscribes to a native event. The handler receives {event, id, payload}. Answers a function that
 * unsubscribes: the local registration first, then the shell's listener id.
 */
export async function listenEvent<E extends EventName>(
  name: E,
  handler: EventHandler<Events[E]>,
): Promise<() => Promise<void>> {
  const t = transport();
  if (!t) throw { code: 'app.unknown', params: {} };
  let id = -1;
  let active = true;
  const local = (e: { event: string; payload: unknown }) => {
    if (active) handler({ event: name, id, payload: (e && typeof e === 'object' ? e.payload : undefined) as Events[E] });
  };
  id = await t.listen(name, local);
  return async () => {
    if (!active) return;
    active = false;
    await t.unlisten(name, id);
  };
}

/**
 * The address under which the shell serves a local file: "pelmora-" + protocol ("asset" by
 * default), host "localhost", and the absolute path with each segment percent-encoded.
 */
export function assetUrl(path: string, protocol = 'asset'): string {
  const encoded = path.split('/').map(encodeURIComponent).join('/');
  return `pelmora-${protocol}://localhost${encoded.startsWith('/') ? '' : '/'}${encoded}`;
}
