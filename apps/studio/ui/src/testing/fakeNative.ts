// A test transport with the bridge's shape: a table of command handlers, a log of every call,
// events emitted by the test, and calls whose answer the test releases by hand. A call of a name
// outside the native command set is kept apart: the test fails on it (see setup.ts). The answers
// are typed by the generated declarations: an answer that no longer matches its command's reply
// does not compile.
import { setTransport, type ArgsOf, type CallableName, type ReplyOf, type Transport } from '../core/bridge';
import { isKnownCommand } from '../core/commandSet';
import type { EventName, Events } from '../core/commands.gen';

const strayCalls: string[] = [];

/** The names outside the command set called since the last call of this function. */
export function takeStrayCalls(): string[] {
  return strayCalls.splice(0);
}

/** Answers a call of K: its reply, or a promise of it (a thrown value or a rejected promise rejects). */
export type Handler<K extends CallableName = CallableName> = (args: ArgsOf<K>) => ReplyOf<K> | Promise<ReplyOf<K>>;
export type AnyHandler = (args: Record<string, unknown>) => unknown;

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

interface Held {
  command: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export const err = (code: string, params: Record<string, number> = {}) => ({ code, params });

export class FakeNative implements Transport {
  readonly calls: Call[] = [];
  private handlers = new Map<string, AnyHandler>();
  private held = new Set<string>();
  private pending: Held[] = [];
  private listeners = new Map<string, Map<number, (event: { event: string; payload: unknown }) => void>>();
  private nextId = 1;

  /** Answers `command` with the handler's value (a thrown value or a rejected promise rejects). */
  on<K extends CallableName>(command: K, handler: Handler<K>): this;
  on<K extends CallableName>(command: K, value: ReplyOf<K>): this;
  on(command: string, handler: unknown): this {
    return this.onUntyped(command, handler);
  }

  /**
   * The same with the answer unchecked, for the tests not yet written against the generated
   * declarations. Each one goes once its test is converted to `on`.
   */
  onUntyped(command: string, handler: AnyHandler): this;
  onUntyped(command: string, value: unknown): this;
  onUntyped(command: string, handler: unknown): this {
    this.handlers.set(command, typeof handler === 'function' ? (handler as AnyHandler) : () => handler);
    return this;
  }

  /** Makes `command` fail with an error record. */
  fail(command: string, code: string, params: Record<string, number> = {}): this {
    return this.onUntyped(command, () => {
      throw err(code, params);
    });
  }

  /** Holds every later call of `command` until the test resolves or rejects it. */
  hold(command: string): this {
    this.held.add(command);
    return this;
  }

  release(command: string): this {
    this.held.delete(command);
    return this;
  }

  /** The held calls of a command, oldest first. */
  pendingCalls(command?: string): Held[] {
    return this.pending.filter((p) => command === undefined || p.command === command);
  }

  resolveNext<K extends CallableName>(command: K, value: ReplyOf<K>): void {
    this.take(command).resolve(value);
  }

  /** The same with the answer unchecked (see `onUntyped`). */
  resolveNextUntyped(command: string, value?: unknown): void {
    this.take(command).resolve(value);
  }

  rejectNext(command: string, error: unknown): void {
    this.take(command).reject(error);
  }

  private take(command: string): Held {
    const i = this.pending.findIndex((p) => p.command === command);
    if (i < 0) throw new Error(`no held call of ${command}`);
    const [p] = this.pending.splice(i, 1);
    return p!;
  }

  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    if (!isKnownCommand(command)) strayCalls.push(command);
    if (this.held.has(command)) {
      return new Promise((resolve, reject) => this.pending.push({ command, args, resolve, reject }));
    }
    const handler = this.handlers.get(command);
    if (!handler) return Promise.reject(err('app.unknown'));
    try {
      return Promise.resolve(handler(args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen(event: string, handler: (event: { event: string; payload: unknown }) => void): Promise<number> {
    const id = this.nextId++;
    let table = this.listeners.get(event);
    if (!table) this.listeners.set(event, (table = new Map()));
    table.set(id, handler);
    return Promise.resolve(id);
  }

  unlisten(event: string, id: number): Promise<void> {
    this.listeners.get(event)?.delete(id);
    return Promise.resolve();
  }

  /**
   * Delivers an event to every listener of that name; its payload is typed by the native side's
   * declarations (an event whose payload is null may leave it out).
   */
  emit<E extends EventName>(event: E, ...payload: null extends Events[E] ? [Events[E]?] : [Events[E]]): void {
    this.emitUntyped(event, payload[0]);
  }

  /**
   * The same with the payload unchecked, for the tests that send a payload the native side no
   * longer writes (or a name it never sends) on purpose, or that were not yet written against it.
   */
  emitUntyped(event: string, payload?: unknown): void {
    for (const handler of [...(this.listeners.get(event)?.values() ?? [])]) handler({ event, payload });
  }

  listenerCount(event?: string): number {
    if (event !== undefined) return this.listeners.get(event)?.size ?? 0;
    let n = 0;
    for (const t of this.listeners.values()) n += t.size;
    return n;
  }

  install(): this {
    setTransport(this);
    return this;
  }
}
