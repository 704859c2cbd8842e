// What of the program is built: the native commands an area registers (the command set less the
// commands not built yet, both read from the desktop program's data files at build time) and the
// routes of the route table. A control is shown only when every command it calls is built and every
// route it leads to exists; a page section whose data comes from a command not built is left out.
import { matchPath } from 'react-router';
import { COMMAND_SET, UNBUILT_COMMANDS } from 'virtual:studio-commands';

// The shell's own services the page may use (file dialogs), answered by the shell itself.
const SHELL_OPERATIONS: ReadonlySet<string> = new Set(['plugin:dialog|open', 'plugin:dialog|save']);

const KNOWN_COMMANDS: ReadonlySet<string> = new Set([...COMMAND_SET, ...SHELL_OPERATIONS]);

/** Commands of the set that no area registers yet (tests may pretend some are built). */
export const unbuiltCommands: Set<string> = new Set(UNBUILT_COMMANDS);

export const isCommandBuilt = (name: string): boolean => KNOWN_COMMANDS.has(name) && !unbuiltCommands.has(name);

/**
 * The pages that wait for native commands: a page's route exists once the commands it opens with
 * are built, so a page appears by itself when its commands land. Until then the route table leaves
 * it out (tests pretend its commands or its route are built).
 */
export const PAGE_COMMANDS: Readonly<Record<string, readonly string[]>> = {
  '/templates': ['desktop_templates', 'template_projects'],
  '/templates/projects/:projectId': ['template_project', 'template_project_change'],
  '/curation': ['curate_files', 'curate_drafts', 'curate_open'],
  '/brand-book': ['brand_book_get', 'brand_rule_proposals', 'brand_book_save'],
  '/brand-identity': ['get_brand_identity', 'set_brand_identity'],
  '/queue': ['get_queue', 'send_post', 'delete_from_queue'],
  '/direct-post': ['get_platform_formats', 'check_post_caption', 'add_to_queue'],
  '/photo-studio': ['get_platform_formats', 'photo_studio_status', 'photo_studio_start'],
  '/article': ['write_site_article', 'prepare_image_for_canvas', 'add_to_queue'],
  '/settings': ['get_settings', 'save_settings', 'app_version'],
  '/features': ['parity_view', 'open_panel_page'],
  '/welcome': ['onboarding_view', 'onboarding_answer', 'onboarding_skip'],
  '/learn': ['tutorial_view', 'tutorial_mark'],
  '/tasks': ['collab_tasks', 'collab_workflows', 'collab_notifications'],
  '/inbox': ['inbox_list'],
  '/connections': ['connections_list', 'connection_begin', 'connection_status'],
  '/brand-console': ['team_members', 'collab_tasks', 'activity_list'],
  '/wallet': ['account_me', 'account_plans', 'cart_quote', 'orders_list'],
  '/ai-models': ['ai_catalog', 'ai_choose'],
  '/notices': ['notices_list', 'notices_read', 'notice_settings'],
  '/costs': ['costs_report', 'work_report', 'work_log'],
  '/usage': ['usage_summary', 'usage_status'],
  '/support': ['tickets_list', 'support_contact', 'support_help_index', 'ticket_open'],
  '/catalog': ['catalog_products', 'catalog_scan', 'catalog_analyze_start'],
  '/batch': ['list_batches', 'import_batch', 'get_batch_items', 'set_batch_recipe', 'execute_batch'],
  '/campaigns': ['catalog_products', 'campaign_plan', 'campaign_run'],
  '/research': ['research_overview', 'research_account_insights'],
  '/capability': ['check_capability'],
  '/setup': ['setup_checklist', 'setup_prepare', 'setup_later'],
  '/setup/advanced': ['setup_checklist', 'setup_prepare', 'setup_later'],
  '/library': ['library_overview', 'library_items', 'library_triage'],
  '/assistant': ['assistant_plan', 'assistant_execute', 'assistant_discard', 'get_chat', 'save_chat'],
};

/** The route patterns of the route table (`AppRoutes`; "/" leads to the start path). */
export const BUILT_ROUTES: Set<string> = new Set([
  '/',
  '/login',
  '/brand-select',
  '/dashboard',
  ...Object.keys(PAGE_COMMANDS).filter((route) => PAGE_COMMANDS[route]!.every(isCommandBuilt)),
]);

export const commandsBuilt = (...names: string[]): boolean => names.every(isCommandBuilt);

/** Whether a path of the front end (query and fragment allowed) leads to a page of the route table. */
export function isRouteBuilt(to: string): boolean {
  const path = to.replace(/[?#].*$/, '') || '/';
  for (const pattern of BUILT_ROUTES) if (matchPath({ path: pattern, end: true }, path)) return true;
  return false;
}
