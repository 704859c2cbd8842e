// The native commands the page may call: the desktop program's command set, read from its data
// file when the front end is built (and tested), and the shell's own services (file dialogs).
import { COMMAND_SET } from 'virtual:studio-commands';

const SHELL_OPERATIONS = ['plugin:dialog|open', 'plugin:dialog|save'] as const;

const KNOWN_COMMANDS: ReadonlySet<string> = new Set([...COMMAND_SET, ...SHELL_OPERATIONS]);

export const isKnownCommand = (name: string): boolean => KNOWN_COMMANDS.has(name);
