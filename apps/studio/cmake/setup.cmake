# The first-run setup: its checklist compiled in from records/setup_checklist.json.
studio_embed_document(setup_checklist.json setup_checklist_text)
