/// <reference types="vite/client" />

/** The native command set and its commands not built yet (vite.config.ts reads them). */
declare module 'virtual:studio-commands' {
  export const COMMAND_SET: readonly string[];
  export const UNBUILT_COMMANDS: readonly string[];
}
