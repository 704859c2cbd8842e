#pragma once
// The example and schema builders of the tool rows that take arguments, one family per file. The
// rows without arguments use empty_example and no_args_schema. Each builder returns a new tree.

#include <nlohmann/json.hpp>

namespace agent::builders {

using json = nlohmann::json;

// Page and template tools.
json page_fill_example();
json page_fill_schema();
json page_press_example();
json page_press_schema();
json template_review_list_example();
json template_review_list_schema();
json template_project_read_example();
json template_project_read_schema();
json template_project_create_example();
json template_project_create_schema();
json template_project_set_text_example();
json template_project_set_text_schema();
json template_project_export_example();
json template_project_export_schema();
json template_fill_example();
json template_fill_schema();

// Campaign and recipe tools.
json campaign_example();  // campaign.plan and campaign.run
json campaign_plan_schema();
json campaign_run_schema();
json recipe_save_example();
json recipe_save_schema();
json recipe_run_example();
json recipe_run_schema();

// Catalog tools.
json catalog_read_example();
json catalog_read_schema();
json catalog_update_example();
json catalog_update_schema();
json catalog_update_price_example();
json catalog_update_price_schema();
json catalog_merge_example();
json catalog_merge_schema();
json catalog_make_example();
json catalog_make_schema();

// Photo and image engine tools; photo.fix.plan and photo.fix.propose share fix_plan_args_schema.
json comfy_adopt_example();
json comfy_adopt_schema();
json photo_prompt_refine_example();
json photo_prompt_refine_schema();
json photo_fix_plan_example();
json photo_fix_propose_example();
json photo_make_example();
json photo_make_schema();
json photo_in_template_example();
json photo_in_template_schema();
json photo_queue_add_example();
json photo_queue_add_schema();

// Work library, production and occasion tools.
json library_list_example();
json library_list_schema();
json library_mark_example();
json library_mark_schema();
json library_stage_example();
json library_stage_schema();
json production_jobs_example();
json production_jobs_schema();
json production_resume_example();
json production_resume_schema();
json occasion_upcoming_example();
json occasion_upcoming_schema();

// Team, secretary, task and brain tools.
json team_tasks_example();
json team_tasks_schema();
json team_task_create_example();
json team_task_create_schema();
json team_approval_request_example();
json team_approval_request_schema();
json team_comment_add_example();
json team_comment_add_schema();
json tasks_add_example();
json tasks_add_schema();
json tasks_done_example();
json tasks_done_schema();
json brain_decisions_example();
json brain_decisions_schema();
json brain_approvals_example();
json brain_notes_example();
json brain_all_schema();  // brain.approvals and brain.notes
json brain_scenarios_example();
json brain_scenarios_schema();
json brain_actions_example();
json brain_actions_schema();

// Web, research and brand tools.
json web_read_example();
json web_read_schema();
json web_brand_facts_example();
json web_brand_facts_schema();
json web_search_example();
json web_search_schema();
json social_public_example();
json social_public_schema();
json research_note_example();
json research_note_schema();
json web_read_results_example();
json web_read_results_schema();
json brand_memory_search_example();
json brand_memory_search_schema();
json brand_memory_hide_example();
json brand_memory_hide_schema();
json brand_rule_propose_example();
json brand_rule_propose_schema();
json brand_knowledge_example();
json brand_knowledge_schema();
json brand_contact_save_example();
json brand_contact_save_schema();

// Post, batch, onboarding, tutorial, usage and support tools.
json post_caption_generate_example();
json post_caption_generate_schema();
json post_queue_add_example();
json post_queue_add_schema();
json batch_example();  // batch.read and batch.run
json batch_read_schema();
json batch_run_schema();
json tutorial_open_example();
json tutorial_open_schema();
json onboarding_answer_example();
json onboarding_answer_schema();
json usage_example();  // usage.mine and usage.brand
json usage_schema();
json help_search_example();
json help_search_schema();
json support_ticket_draft_example();
json support_ticket_draft_schema();

// Shared within the families: the accounts a queued post goes to, the scenario answers, the
// backdrop of a batch run and the template choices per kind.
json account_ids_schema();
json scenario_answers_schema();
json run_backdrop_schema();
json template_choices_schema();

}  // namespace agent::builders
