/// <reference types="vite/client" />

/** The native command set (vite.config.ts reads it). */
declare module 'virtual:studio-commands' {
  export const COMMAND_SET: readonly string[];
}
