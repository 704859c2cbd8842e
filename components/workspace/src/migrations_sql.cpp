// The schema of studio.db: one script per migration, run in order; migration n brings the file
// from version n - 1 to version n. A script is never edited once released: later changes are new
// migrations. Every column added by a later migration allows NULL or has a DEFAULT, so rows that
// existed before it are filled.
#include "migrations_internal.hpp"

namespace workspace::detail {
namespace {

// The runner puts each script and its new user_version into one transaction, so a script must hold
// no BEGIN or COMMIT of its own. The CHECK on selected_brand.id allows the single row 1, so
// choosing another brand has to replace that row. Deleting a batch takes its batch_items along,
// but SQLite does so just on connections where foreign_keys is switched on.
constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE selected_brand (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  brand_id TEXT NOT NULL,
  brand_name TEXT NOT NULL,
  selected_at INTEGER NOT NULL
);
CREATE TABLE allowed_folders (
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  added_at INTEGER NOT NULL,
  active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE post_queue (
  id TEXT PRIMARY KEY,
  brand_id TEXT NOT NULL,
  account_ids TEXT NOT NULL,
  image_path TEXT NOT NULL,
  caption TEXT NOT NULL DEFAULT '',
  scheduled_at INTEGER,
  status TEXT NOT NULL DEFAULT 'pending',
  created_at INTEGER NOT NULL,
  sent_at INTEGER,
  error TEXT
);
CREATE INDEX post_queue_brand ON post_queue (brand_id, created_at);
CREATE TABLE templates (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT 'general',
  thumbnail_url TEXT,
  psd_path TEXT NOT NULL,
  manifest TEXT,
  cached_at INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft'
);
CREATE TABLE chat_sessions (
  id TEXT PRIMARY KEY,
  messages TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE batches (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  created_at INTEGER NOT NULL
);
CREATE TABLE batch_items (
  id TEXT PRIMARY KEY,
  batch_id TEXT NOT NULL REFERENCES batches (id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  image_path TEXT,
  status TEXT NOT NULL DEFAULT 'pending'
);
CREATE INDEX batch_items_batch ON batch_items (batch_id, position);
)sql";

// SQLite refuses to add a NOT NULL column without a non-NULL default, hence the '' and 0. A post
// queued under version 1 therefore reads as tenant_id '' and width 0, and code has to take these
// as "not recorded" and not as real values.
constexpr std::string_view kMigration2 = R"sql(
ALTER TABLE selected_brand ADD COLUMN tenant_id TEXT NOT NULL DEFAULT '';
ALTER TABLE post_queue ADD COLUMN tenant_id TEXT NOT NULL DEFAULT '';
ALTER TABLE post_queue ADD COLUMN network TEXT NOT NULL DEFAULT '';
ALTER TABLE post_queue ADD COLUMN format TEXT NOT NULL DEFAULT '';
ALTER TABLE post_queue ADD COLUMN project_id TEXT NOT NULL DEFAULT '';
ALTER TABLE post_queue ADD COLUMN image_sha256 TEXT NOT NULL DEFAULT '';
ALTER TABLE post_queue ADD COLUMN width INTEGER NOT NULL DEFAULT 0;
ALTER TABLE post_queue ADD COLUMN height INTEGER NOT NULL DEFAULT 0;
)sql";

// The post id is the primary key of send_outbox, so a post has at most one outbox row, and a newer
// body must update that row instead of adding a second. The row goes with its post through the
// cascade. Posts already in the queue get no outbox row here.
constexpr std::string_view kMigration3 = R"sql(
ALTER TABLE post_queue ADD COLUMN title TEXT NOT NULL DEFAULT '';
ALTER TABLE post_queue ADD COLUMN server_origin TEXT NOT NULL DEFAULT '';
CREATE TABLE send_outbox (
  post_id TEXT PRIMARY KEY REFERENCES post_queue(id) ON DELETE CASCADE,
  revision INTEGER NOT NULL DEFAULT 1,
  body TEXT NOT NULL,
  finished INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL
);
)sql";

// Templates cached before this step carry '' as their origin, which equals no real server address,
// so a comparison with one does not match them.
constexpr std::string_view kMigration4 = R"sql(
ALTER TABLE templates ADD COLUMN server_origin TEXT NOT NULL DEFAULT '';
)sql";

// The foreign key of template_cache_heads needs the three-column UNIQUE on
// template_cache_versions, because SQLite accepts only a primary key or unique columns as its
// target. A head whose version_key is NULL skips that check, so a head can exist with a generation
// and no version. While foreign keys are enforced, a version must be inserted before a head names
// it, and cannot be deleted as long as one does. The same version_key cannot be stored under two
// revisions of one template.
constexpr std::string_view kMigration5 = R"sql(
CREATE TABLE template_cache_versions (
  scope_key TEXT NOT NULL,
  template_id TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision > 0),
  version_key TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (scope_key, template_id, revision),
  UNIQUE (scope_key, template_id, version_key)
);
CREATE TABLE template_cache_heads (
  scope_key TEXT NOT NULL,
  template_id TEXT NOT NULL,
  generation INTEGER NOT NULL CHECK (generation > 0),
  version_key TEXT,
  PRIMARY KEY (scope_key, template_id),
  FOREIGN KEY (scope_key, template_id, version_key)
    REFERENCES template_cache_versions(scope_key, template_id, version_key)
);
)sql";

// version_key is plain text here, without a foreign key to template_cache_versions, so a project
// does not keep its cached version from being deleted; code that opens a project has to expect
// that. revision has no default and must be at least 1, while counter may start at 0. The index
// gives one scope's projects in order of their last change.
constexpr std::string_view kMigration6 = R"sql(
CREATE TABLE template_projects (
  id TEXT PRIMARY KEY,
  scope_key TEXT NOT NULL,
  template_id TEXT NOT NULL,
  version_key TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision > 0),
  state TEXT NOT NULL,
  counter INTEGER NOT NULL DEFAULT 0 CHECK (counter >= 0),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX template_projects_by_scope ON template_projects (scope_key, updated_at);
)sql";

// The status is kept by scope and template, so one template can be a draft in one scope and
// something else in another. No rows are made for templates already stored: a template without a
// row has to be read as having no status yet.
constexpr std::string_view kMigration7 = R"sql(
CREATE TABLE template_review (
  scope_key TEXT NOT NULL,
  template_id TEXT NOT NULL,
  review_status TEXT NOT NULL DEFAULT 'draft',
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (scope_key, template_id)
);
)sql";

// batch_id is both primary key and foreign key, so a batch has at most one recipe, deleted along
// with it. The defaults '[]' and '{}' are valid empty JSON, so batches and items from before still
// parse. The result columns have no default and stay NULL in older items. The index on batches
// comes last because its scope_key column is added in this same script.
constexpr std::string_view kMigration8 = R"sql(
CREATE TABLE batch_recipes (
  batch_id TEXT PRIMARY KEY REFERENCES batches (id) ON DELETE CASCADE,
  scope_key TEXT NOT NULL,
  project_id TEXT NOT NULL,
  network TEXT NOT NULL,
  format TEXT NOT NULL,
  image_folder TEXT NOT NULL DEFAULT '',
  image_slot TEXT NOT NULL DEFAULT '',
  slot_texts TEXT NOT NULL DEFAULT '{}',
  caption_template TEXT NOT NULL DEFAULT '',
  title_template TEXT NOT NULL DEFAULT '',
  counter INTEGER NOT NULL DEFAULT 0 CHECK (counter >= 0),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
ALTER TABLE batches ADD COLUMN scope_key TEXT NOT NULL DEFAULT '';
ALTER TABLE batches ADD COLUMN columns TEXT NOT NULL DEFAULT '[]';
ALTER TABLE batches ADD COLUMN error_code TEXT;
ALTER TABLE batch_items ADD COLUMN cells TEXT NOT NULL DEFAULT '{}';
ALTER TABLE batch_items ADD COLUMN result_path TEXT;
ALTER TABLE batch_items ADD COLUMN result_caption TEXT;
ALTER TABLE batch_items ADD COLUMN result_title TEXT;
ALTER TABLE batch_items ADD COLUMN error_code TEXT;
ALTER TABLE batch_items ADD COLUMN post_id TEXT;
CREATE INDEX batches_by_scope ON batches (scope_key, created_at);
)sql";

// The default is an empty JSON array and not '', so a post queued earlier parses as one without
// extra images instead of failing to parse.
constexpr std::string_view kMigration9 = R"sql(
ALTER TABLE post_queue ADD COLUMN extra_images TEXT NOT NULL DEFAULT '[]';
)sql";

// The primary key of product_photos stops one product from listing a path twice, yet two products
// may list the same path. A path alone names the photo here, as its folder is taken from the
// product; migration 26 rebuilds this table to lift that limit.
constexpr std::string_view kMigration10 = R"sql(
CREATE TABLE products (
  id TEXT PRIMARY KEY,
  scope_key TEXT NOT NULL,
  name TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT '',
  colors TEXT NOT NULL DEFAULT '[]',
  details TEXT NOT NULL DEFAULT '',
  folder TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX products_by_scope ON products (scope_key, created_at);
CREATE TABLE product_photos (
  product_id TEXT NOT NULL REFERENCES products (id) ON DELETE CASCADE,
  rel_path TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (product_id, rel_path)
);
)sql";

// product_id stays NULL for a post made without a product, and migration 25 filters on exactly
// that. It is no foreign key, so deleting a product leaves its id in the posts, and a lookup by it
// may find nothing.
constexpr std::string_view kMigration11 = R"sql(
ALTER TABLE post_queue ADD COLUMN product_id TEXT;
ALTER TABLE post_queue ADD COLUMN brief TEXT NOT NULL DEFAULT '';
)sql";

// Products from before get an empty note. Migration 24 gives this text the bit 16 in `edited`, so
// the column has to exist by then.
constexpr std::string_view kMigration12 = R"sql(
ALTER TABLE products ADD COLUMN note TEXT NOT NULL DEFAULT '';
)sql";

// Attempts are numbered within their session: attempt 1 may exist in many sessions, but just once
// in each, and the cascade removes them with the session. placement and diagnosis default to the
// JSON text 'null', which satisfies NOT NULL and still parses, so a test with IS NULL finds
// nothing there. seed may be a real NULL, which keeps "no seed" apart from seed 0. parent is a
// bare number that the database does not check against n.
constexpr std::string_view kMigration13 = R"sql(
CREATE TABLE photo_sessions (
  id TEXT PRIMARY KEY,
  scope_key TEXT NOT NULL,
  project_id TEXT NOT NULL,
  folder TEXT NOT NULL,
  rel_path TEXT NOT NULL,
  input_rel TEXT NOT NULL,
  network TEXT NOT NULL,
  format TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX photo_sessions_by_scope ON photo_sessions (scope_key, updated_at);
CREATE TABLE photo_attempts (
  session_id TEXT NOT NULL REFERENCES photo_sessions (id) ON DELETE CASCADE,
  n INTEGER NOT NULL,
  parent INTEGER NOT NULL DEFAULT 0,
  kind TEXT NOT NULL,
  provider TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  place TEXT NOT NULL DEFAULT '',
  workflow TEXT NOT NULL DEFAULT '',
  prompt_user TEXT NOT NULL DEFAULT '',
  prompt_model TEXT NOT NULL DEFAULT '',
  seed INTEGER,
  cutout_rel TEXT NOT NULL,
  backdrop_rel TEXT NOT NULL,
  placement TEXT NOT NULL DEFAULT 'null',
  marks TEXT NOT NULL DEFAULT '[]',
  diagnosis TEXT NOT NULL DEFAULT 'null',
  output_rel TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  outcome TEXT NOT NULL DEFAULT 'pending',
  feedback TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  PRIMARY KEY (session_id, n)
);
)sql";

// fix_memory_fts holds its own copy of the text. Nothing in this script ties it to fix_memory,
// neither a content option nor a trigger, so a row added, changed or deleted in one table must be
// carried over to the other by code, best in the same transaction; otherwise searches miss rows or
// find ones that are gone.
constexpr std::string_view kMigration14 = R"sql(
CREATE TABLE fix_memory (
  id TEXT PRIMARY KEY,
  scope_key TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  model_family TEXT NOT NULL DEFAULT '',
  cause TEXT NOT NULL DEFAULT '',
  action TEXT NOT NULL DEFAULT '',
  flaw TEXT NOT NULL DEFAULT '',
  prompt_before TEXT NOT NULL DEFAULT '',
  prompt_after TEXT NOT NULL DEFAULT '',
  outcome TEXT NOT NULL DEFAULT 'pending',
  origin TEXT NOT NULL DEFAULT 'local'
);
CREATE INDEX fix_memory_by_scope ON fix_memory (scope_key, created_at);
CREATE VIRTUAL TABLE fix_memory_fts USING fts5(text, tokenize = 'unicode61');
)sql";

// brand_books holds one current row per scope, and brand_book_versions one body per scope and
// revision, so storing the same revision twice fails. A row inserted without the sync columns
// starts with server_revision 0, an empty synced_body and dirty 1, that is, as not yet synced.
constexpr std::string_view kMigration15 = R"sql(
CREATE TABLE brand_books (
  scope_key TEXT PRIMARY KEY,
  body TEXT NOT NULL,
  revision INTEGER NOT NULL,
  server_revision INTEGER NOT NULL DEFAULT 0,
  synced_body TEXT NOT NULL DEFAULT '',
  dirty INTEGER NOT NULL DEFAULT 1,
  updated_at INTEGER NOT NULL
);
CREATE TABLE brand_book_versions (
  scope_key TEXT NOT NULL,
  revision INTEGER NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (scope_key, revision)
);
)sql";

// Uniqueness spans scope, kind and dedupe: the same dedupe text may stand once under each kind,
// and a second insert under one kind conflicts, even when the first row is hidden. The full-text
// table is again a separate copy that code has to keep in step. The writing_log index puts outcome
// before created_at, so the rows of one outcome come out in time order without a sort.
constexpr std::string_view kMigration16 = R"sql(
CREATE TABLE brand_memory (
  id TEXT PRIMARY KEY,
  scope_key TEXT NOT NULL,
  kind TEXT NOT NULL,
  tag TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT '',
  dedupe TEXT NOT NULL,
  weight INTEGER NOT NULL DEFAULT 1,
  uses INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0,
  origin TEXT NOT NULL DEFAULT 'local',
  source_ref TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL DEFAULT 0,
  UNIQUE (scope_key, kind, dedupe)
);
CREATE INDEX brand_memory_by_scope ON brand_memory (scope_key, kind, created_at);
CREATE VIRTUAL TABLE brand_memory_fts USING fts5(text, tokenize = 'unicode61');
CREATE TABLE writing_log (
  id TEXT PRIMARY KEY,
  scope_key TEXT NOT NULL,
  purpose TEXT NOT NULL,
  network TEXT NOT NULL DEFAULT '',
  format TEXT NOT NULL DEFAULT '',
  product_id TEXT NOT NULL DEFAULT '',
  generated TEXT NOT NULL,
  final_text TEXT NOT NULL DEFAULT '',
  outcome TEXT NOT NULL DEFAULT 'pending',
  created_at INTEGER NOT NULL
);
CREATE INDEX writing_log_by_scope ON writing_log (scope_key, outcome, created_at);
)sql";

// in_stock and last_posted_at have no default, so NULL means "never recorded" and differs from 0.
// Migration 25 depends on this: it counts a product as made when in_stock IS NOT NULL, so an
// in_stock of 0 counts too, and a default of 0 would have marked all products. Prices are text,
// with '' for none, so they do not sort or add up as numbers.
constexpr std::string_view kMigration17 = R"sql(
ALTER TABLE products ADD COLUMN price TEXT NOT NULL DEFAULT '';
ALTER TABLE products ADD COLUMN old_price TEXT NOT NULL DEFAULT '';
ALTER TABLE products ADD COLUMN price_note TEXT NOT NULL DEFAULT '';
ALTER TABLE products ADD COLUMN in_stock INTEGER;
ALTER TABLE products ADD COLUMN last_posted_at INTEGER;
)sql";

// Unlike batch_items, production_items has no foreign key to its job: deleting a job leaves its
// items, and code has to remove them by job_id. n is the item's number within the job and part of
// the key, so a job cannot hold the same n twice.
constexpr std::string_view kMigration18 = R"sql(
CREATE TABLE production_jobs (
  id TEXT PRIMARY KEY,
  scope_key TEXT NOT NULL,
  origin TEXT NOT NULL,
  spec TEXT NOT NULL,
  state TEXT NOT NULL,
  total INTEGER NOT NULL,
  text_calls INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  finished_at INTEGER
);
CREATE INDEX production_jobs_by_scope ON production_jobs (scope_key, created_at);
CREATE TABLE production_items (
  job_id TEXT NOT NULL,
  n INTEGER NOT NULL,
  product_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',
  post_id TEXT,
  picture TEXT,
  error_code TEXT,
  notes TEXT NOT NULL DEFAULT '[]',
  scheduled_at INTEGER,
  session_id TEXT,
  PRIMARY KEY (job_id, n)
);
)sql";

// The id is unique just within its scope, so a query must give both: two scopes may each hold a
// recipe with the same id. last_run_at stays NULL, with runs at 0, until a run is recorded.
constexpr std::string_view kMigration19 = R"sql(
CREATE TABLE saved_recipes (
  scope_key TEXT NOT NULL,
  id TEXT NOT NULL,
  body TEXT NOT NULL,
  runs INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_run_at INTEGER,
  PRIMARY KEY (scope_key, id)
);
)sql";

// dedupe_key is unique in the whole scope, whatever the item_type or kind, unlike in brand_memory.
// Two sorts of items must therefore build keys that cannot meet. The state plays no part either:
// an item that is no longer open still holds its key, and inserting it again conflicts until the
// row is deleted or updated.
constexpr std::string_view kMigration20 = R"sql(
CREATE TABLE secretary_items (
  id TEXT PRIMARY KEY,
  scope_key TEXT NOT NULL,
  item_type TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT '',
  title_fa TEXT NOT NULL,
  detail_fa TEXT NOT NULL DEFAULT '',
  priority TEXT NOT NULL DEFAULT 'normal',
  due_at INTEGER,
  state TEXT NOT NULL DEFAULT 'open',
  snooze_until INTEGER,
  origin TEXT NOT NULL,
  route TEXT NOT NULL DEFAULT '',
  dedupe_key TEXT NOT NULL,
  announced INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (scope_key, dedupe_key)
);
CREATE INDEX secretary_items_by_scope ON secretary_items (scope_key, state);
)sql";

// Sessions from before get scope_key '' because their scope was not stored, so a query for a
// particular scope does not return them.
constexpr std::string_view kMigration21 = R"sql(
ALTER TABLE chat_sessions ADD COLUMN scope_key TEXT NOT NULL DEFAULT '';
ALTER TABLE chat_sessions ADD COLUMN summary TEXT NOT NULL DEFAULT '';
)sql";

// kind is part of the key, so a product and a recipe with the same local_id would not overwrite
// each other's revision and hash. local_id has no foreign key: the row outlives the thing it
// describes until code deletes it.
constexpr std::string_view kMigration22 = R"sql(
CREATE TABLE team_sync (
  scope_key TEXT NOT NULL,
  kind TEXT NOT NULL,
  local_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  hash TEXT NOT NULL,
  PRIMARY KEY (scope_key, kind, local_id)
);
)sql";

// An item is known by scope, folder and relative path together: a.jpg in two folders makes two
// items. library_tags and library_derived repeat these three columns without a foreign key, so
// code that moves or deletes an item has to do the same to its rows there, or they stay under the
// old path. shoot_id, product and campaign_id use '' for none, so tests must compare with '' and
// not with NULL. The indexes begin with scope_key and help just those queries that name the scope.
constexpr std::string_view kMigration23 = R"sql(
CREATE TABLE library_shoots (
  scope_key TEXT NOT NULL,
  id TEXT NOT NULL,
  title TEXT NOT NULL,
  kind TEXT NOT NULL,
  day TEXT NOT NULL DEFAULT '',
  folder TEXT NOT NULL DEFAULT '',
  sub TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  PRIMARY KEY (scope_key, id)
);
CREATE TABLE library_items (
  scope_key TEXT NOT NULL,
  folder TEXT NOT NULL,
  rel_path TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'photo',
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL DEFAULT 0,
  taken_at TEXT NOT NULL DEFAULT '',
  shoot_id TEXT NOT NULL DEFAULT '',
  product TEXT NOT NULL DEFAULT '',
  campaign_id TEXT NOT NULL DEFAULT '',
  priority INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'raw',
  note TEXT NOT NULL DEFAULT '',
  session_id TEXT NOT NULL DEFAULT '',
  attempt INTEGER NOT NULL DEFAULT 0,
  missing INTEGER NOT NULL DEFAULT 0,
  added_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (scope_key, folder, rel_path)
);
CREATE INDEX library_items_shoot ON library_items (scope_key, shoot_id);
CREATE INDEX library_items_product ON library_items (scope_key, product);
CREATE INDEX library_items_state ON library_items (scope_key, state);
CREATE TABLE library_tags (
  scope_key TEXT NOT NULL,
  folder TEXT NOT NULL,
  rel_path TEXT NOT NULL,
  tag TEXT NOT NULL,
  PRIMARY KEY (scope_key, folder, rel_path, tag)
);
CREATE INDEX library_tags_tag ON library_tags (scope_key, tag);
CREATE TABLE library_derived (
  scope_key TEXT NOT NULL,
  id TEXT NOT NULL,
  folder TEXT NOT NULL,
  rel_path TEXT NOT NULL,
  kind TEXT NOT NULL,
  workspace_rel TEXT NOT NULL,
  session_id TEXT NOT NULL DEFAULT '',
  attempt INTEGER NOT NULL DEFAULT 0,
  made_at INTEGER NOT NULL,
  PRIMARY KEY (scope_key, id)
);
CREATE INDEX library_derived_item ON library_derived (scope_key, folder, rel_path);
)sql";

// The texts of a product the person set (one bit each: name 1, category 2, colours 4, details 8,
// note 16), which a new description of its folder leaves as they are. A product changed since it
// was made may have been renamed or corrected: it keeps all of them.
constexpr std::string_view kMigration24 = R"sql(
ALTER TABLE products ADD COLUMN edited INTEGER NOT NULL DEFAULT 0;
UPDATE products SET edited = 31 WHERE updated_at > created_at;
)sql";

// Whether the person made something of a product (named it, priced it, posted it, moved a photo
// into or out of it), and the photos it held at their last such act: a new description of the
// folder leaves those photos with it. A product the person had made something of holds all its
// photos.
constexpr std::string_view kMigration25 = R"sql(
ALTER TABLE products ADD COLUMN made INTEGER NOT NULL DEFAULT 0;
ALTER TABLE product_photos ADD COLUMN held INTEGER NOT NULL DEFAULT 0;
UPDATE products SET made = 1 WHERE edited != 0 OR price != '' OR old_price != '' OR price_note != ''
  OR in_stock IS NOT NULL OR last_posted_at IS NOT NULL
  OR id IN (SELECT product_id FROM post_queue WHERE product_id IS NOT NULL);
UPDATE product_photos SET held = 1 WHERE product_id IN (SELECT id FROM products WHERE made = 1);
)sql";

// Where each photo of a product lies: a photo the person moved in from another folder keeps its own
// folder (empty: the product's folder), and a product may hold two photos of one path in two folders.
constexpr std::string_view kMigration26 = R"sql(
CREATE TABLE product_photos_before AS SELECT * FROM product_photos;
DROP TABLE product_photos;
CREATE TABLE product_photos (
  product_id TEXT NOT NULL REFERENCES products (id) ON DELETE CASCADE,
  folder TEXT NOT NULL DEFAULT '',
  rel_path TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0,
  held INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (product_id, folder, rel_path)
);
INSERT INTO product_photos (product_id, rel_path, color, position, held)
  SELECT product_id, rel_path, color, position, held FROM product_photos_before;
DROP TABLE product_photos_before;
)sql";

// The photos of migration 26 whose files lie in another folder than their product's are given that
// folder by `mend_photo_folders`, which this step runs after its (empty) script.
constexpr std::string_view kMigration27 = "";

// The position decides the number, so a new script goes at the end and kSchemaVersion rises with
// it. One script too many does not compile, but one too few does: the last entry is then an empty
// view, and the runner would raise the version without changing the schema.
constexpr std::array<std::string_view, kSchemaVersion> kScripts = {
    kMigration1,  kMigration2,  kMigration3,  kMigration4,  kMigration5,  kMigration6,
    kMigration7,  kMigration8,  kMigration9,  kMigration10, kMigration11, kMigration12,
    kMigration13, kMigration14, kMigration15, kMigration16, kMigration17, kMigration18,
    kMigration19, kMigration20, kMigration21, kMigration22, kMigration23, kMigration24,
    kMigration25, kMigration26, kMigration27,
};

}  // namespace

// The views point to string literals and stay valid for the whole run of the program.
std::string_view migration_script(std::uint32_t n) noexcept {
  // Testing 0 first matters because n is unsigned: 0 - 1 would wrap to a huge index. An empty
  // result does not prove a bad number, since migration 27 has an empty script as well.
  if (n == 0 || n > kScripts.size()) return {};
  // Numbers start at 1 and the array at 0: migration 1 is entry 0, and migration 27 is entry 26,
  // the last.
  return kScripts[n - 1];
}

}  // namespace workspace::detail
