// The schema that Workspace::open builds: tables, columns, constraints, indexes and the two
// full-text tables, on a fresh file and on files migrated from every older version.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "migrations_internal.hpp"
#include "support.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/data_folder.hpp"
#include "workspace/workspace.hpp"

namespace {

using workspace::Workspace;
using workspace::WorkspaceError;
using wstest::RawDb;

// One table as the tests expect it. The checks read the declarations as text, so their wording
// matters: a CHECK clause must come last, and NOT NULL, DEFAULT and REFERENCES must be spelled as
// in the SQL.
struct TableSpec {
  std::string name;
  std::vector<std::pair<std::string, std::string>> columns;  // name, declaration
  // Each entry begins with PRIMARY KEY, UNIQUE or FOREIGN KEY; expect_current_schema tells them
  // apart by that prefix or pattern.
  std::vector<std::string> constraints;
};
struct IndexSpec {
  // Columns are joined by a comma and one space, the same form that is rebuilt from the database
  // for the comparison.
  std::string name, table, columns;
};

// Every ordinary table with its columns as declared, in order, and its table constraints.
const std::vector<TableSpec> kTables = {
    {"settings",
     {
         {"key", "TEXT PRIMARY KEY"},
         {"value", "TEXT NOT NULL"},
         {"updated_at", "INTEGER NOT NULL"},
     },
     {}},
    {"selected_brand",
     {
         {"id", "INTEGER PRIMARY KEY CHECK (id = 1)"},
         {"brand_id", "TEXT NOT NULL"},
         {"brand_name", "TEXT NOT NULL"},
         {"selected_at", "INTEGER NOT NULL"},
         {"tenant_id", "TEXT NOT NULL DEFAULT ''"},
     },
     {}},
    {"allowed_folders",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"path", "TEXT NOT NULL UNIQUE"},
         {"name", "TEXT NOT NULL"},
         {"added_at", "INTEGER NOT NULL"},
         {"active", "INTEGER NOT NULL DEFAULT 1"},
     },
     {}},
    {"post_queue",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"brand_id", "TEXT NOT NULL"},
         {"account_ids", "TEXT NOT NULL"},
         {"image_path", "TEXT NOT NULL"},
         {"caption", "TEXT NOT NULL DEFAULT ''"},
         {"scheduled_at", "INTEGER"},
         {"status", "TEXT NOT NULL DEFAULT 'pending'"},
         {"created_at", "INTEGER NOT NULL"},
         {"sent_at", "INTEGER"},
         {"error", "TEXT"},
         {"tenant_id", "TEXT NOT NULL DEFAULT ''"},
         {"network", "TEXT NOT NULL DEFAULT ''"},
         {"format", "TEXT NOT NULL DEFAULT ''"},
         {"project_id", "TEXT NOT NULL DEFAULT ''"},
         {"image_sha256", "TEXT NOT NULL DEFAULT ''"},
         {"width", "INTEGER NOT NULL DEFAULT 0"},
         {"height", "INTEGER NOT NULL DEFAULT 0"},
         {"title", "TEXT NOT NULL DEFAULT ''"},
         {"server_origin", "TEXT NOT NULL DEFAULT ''"},
         {"extra_images", "TEXT NOT NULL DEFAULT '[]'"},
         {"product_id", "TEXT"},
         {"brief", "TEXT NOT NULL DEFAULT ''"},
     },
     {}},
    {"templates",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"name", "TEXT NOT NULL"},
         {"category", "TEXT NOT NULL DEFAULT 'general'"},
         {"thumbnail_url", "TEXT"},
         {"psd_path", "TEXT NOT NULL"},
         {"manifest", "TEXT"},
         {"cached_at", "INTEGER NOT NULL"},
         {"status", "TEXT NOT NULL DEFAULT 'draft'"},
         {"server_origin", "TEXT NOT NULL DEFAULT ''"},
     },
     {}},
    {"chat_sessions",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"messages", "TEXT NOT NULL"},
         {"updated_at", "INTEGER NOT NULL"},
         {"scope_key", "TEXT NOT NULL DEFAULT ''"},
         {"summary", "TEXT NOT NULL DEFAULT ''"},
     },
     {}},
    {"batches",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"name", "TEXT NOT NULL"},
         {"status", "TEXT NOT NULL DEFAULT 'pending'"},
         {"created_at", "INTEGER NOT NULL"},
         {"scope_key", "TEXT NOT NULL DEFAULT ''"},
         {"columns", "TEXT NOT NULL DEFAULT '[]'"},
         {"error_code", "TEXT"},
     },
     {}},
    {"batch_items",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"batch_id", "TEXT NOT NULL REFERENCES batches (id) ON DELETE CASCADE"},
         {"position", "INTEGER NOT NULL"},
         {"name", "TEXT NOT NULL"},
         {"image_path", "TEXT"},
         {"status", "TEXT NOT NULL DEFAULT 'pending'"},
         {"cells", "TEXT NOT NULL DEFAULT '{}'"},
         {"result_path", "TEXT"},
         {"result_caption", "TEXT"},
         {"result_title", "TEXT"},
         {"error_code", "TEXT"},
         {"post_id", "TEXT"},
     },
     {}},
    {"send_outbox",
     {
         {"post_id", "TEXT PRIMARY KEY REFERENCES post_queue(id) ON DELETE CASCADE"},
         {"revision", "INTEGER NOT NULL DEFAULT 1"},
         {"body", "TEXT NOT NULL"},
         {"finished", "INTEGER NOT NULL DEFAULT 0"},
         {"updated_at", "INTEGER NOT NULL"},
     },
     {}},
    {"template_cache_versions",
     {
         {"scope_key", "TEXT NOT NULL"},
         {"template_id", "TEXT NOT NULL"},
         {"revision", "INTEGER NOT NULL CHECK (revision > 0)"},
         {"version_key", "TEXT NOT NULL"},
         {"created_at", "INTEGER NOT NULL"},
     },
     {"PRIMARY KEY (scope_key, template_id, revision)", "UNIQUE (scope_key, template_id, version_key)"}},
    {"template_cache_heads",
     {
         {"scope_key", "TEXT NOT NULL"},
         {"template_id", "TEXT NOT NULL"},
         {"generation", "INTEGER NOT NULL CHECK (generation > 0)"},
         {"version_key", "TEXT"},
     },
     {"PRIMARY KEY (scope_key, template_id)", "FOREIGN KEY (scope_key, template_id, version_key) REFERENCES template_cache_versions(scope_key, template_id, version_key)"}},
    {"template_projects",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"scope_key", "TEXT NOT NULL"},
         {"template_id", "TEXT NOT NULL"},
         {"version_key", "TEXT NOT NULL"},
         {"revision", "INTEGER NOT NULL CHECK (revision > 0)"},
         {"state", "TEXT NOT NULL"},
         {"counter", "INTEGER NOT NULL DEFAULT 0 CHECK (counter >= 0)"},
         {"created_at", "INTEGER NOT NULL"},
         {"updated_at", "INTEGER NOT NULL"},
     },
     {}},
    {"template_review",
     {
         {"scope_key", "TEXT NOT NULL"},
         {"template_id", "TEXT NOT NULL"},
         {"review_status", "TEXT NOT NULL DEFAULT 'draft'"},
         {"updated_at", "INTEGER NOT NULL"},
     },
     {"PRIMARY KEY (scope_key, template_id)"}},
    {"batch_recipes",
     {
         {"batch_id", "TEXT PRIMARY KEY REFERENCES batches (id) ON DELETE CASCADE"},
         {"scope_key", "TEXT NOT NULL"},
         {"project_id", "TEXT NOT NULL"},
         {"network", "TEXT NOT NULL"},
         {"format", "TEXT NOT NULL"},
         {"image_folder", "TEXT NOT NULL DEFAULT ''"},
         {"image_slot", "TEXT NOT NULL DEFAULT ''"},
         {"slot_texts", "TEXT NOT NULL DEFAULT '{}'"},
         {"caption_template", "TEXT NOT NULL DEFAULT ''"},
         {"title_template", "TEXT NOT NULL DEFAULT ''"},
         {"counter", "INTEGER NOT NULL DEFAULT 0 CHECK (counter >= 0)"},
         {"created_at", "INTEGER NOT NULL"},
         {"updated_at", "INTEGER NOT NULL"},
     },
     {}},
    {"products",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"scope_key", "TEXT NOT NULL"},
         {"name", "TEXT NOT NULL"},
         {"category", "TEXT NOT NULL DEFAULT ''"},
         {"colors", "TEXT NOT NULL DEFAULT '[]'"},
         {"details", "TEXT NOT NULL DEFAULT ''"},
         {"folder", "TEXT NOT NULL DEFAULT ''"},
         {"created_at", "INTEGER NOT NULL"},
         {"updated_at", "INTEGER NOT NULL"},
         {"note", "TEXT NOT NULL DEFAULT ''"},
         {"price", "TEXT NOT NULL DEFAULT ''"},
         {"old_price", "TEXT NOT NULL DEFAULT ''"},
         {"price_note", "TEXT NOT NULL DEFAULT ''"},
         {"in_stock", "INTEGER"},
         {"last_posted_at", "INTEGER"},
         {"edited", "INTEGER NOT NULL DEFAULT 0"},
         {"made", "INTEGER NOT NULL DEFAULT 0"},
     },
     {}},
    {"product_photos",
     {
         {"product_id", "TEXT NOT NULL REFERENCES products (id) ON DELETE CASCADE"},
         {"folder", "TEXT NOT NULL DEFAULT ''"},
         {"rel_path", "TEXT NOT NULL"},
         {"color", "TEXT NOT NULL DEFAULT ''"},
         {"position", "INTEGER NOT NULL DEFAULT 0"},
         {"held", "INTEGER NOT NULL DEFAULT 0"},
     },
     {"PRIMARY KEY (product_id, folder, rel_path)"}},
    {"photo_sessions",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"scope_key", "TEXT NOT NULL"},
         {"project_id", "TEXT NOT NULL"},
         {"folder", "TEXT NOT NULL"},
         {"rel_path", "TEXT NOT NULL"},
         {"input_rel", "TEXT NOT NULL"},
         {"network", "TEXT NOT NULL"},
         {"format", "TEXT NOT NULL"},
         {"created_at", "INTEGER NOT NULL"},
         {"updated_at", "INTEGER NOT NULL"},
     },
     {}},
    {"photo_attempts",
     {
         {"session_id", "TEXT NOT NULL REFERENCES photo_sessions (id) ON DELETE CASCADE"},
         {"n", "INTEGER NOT NULL"},
         {"parent", "INTEGER NOT NULL DEFAULT 0"},
         {"kind", "TEXT NOT NULL"},
         {"provider", "TEXT NOT NULL DEFAULT ''"},
         {"model", "TEXT NOT NULL DEFAULT ''"},
         {"place", "TEXT NOT NULL DEFAULT ''"},
         {"workflow", "TEXT NOT NULL DEFAULT ''"},
         {"prompt_user", "TEXT NOT NULL DEFAULT ''"},
         {"prompt_model", "TEXT NOT NULL DEFAULT ''"},
         {"seed", "INTEGER"},
         {"cutout_rel", "TEXT NOT NULL"},
         {"backdrop_rel", "TEXT NOT NULL"},
         {"placement", "TEXT NOT NULL DEFAULT 'null'"},
         {"marks", "TEXT NOT NULL DEFAULT '[]'"},
         {"diagnosis", "TEXT NOT NULL DEFAULT 'null'"},
         {"output_rel", "TEXT NOT NULL"},
         {"sha256", "TEXT NOT NULL"},
         {"outcome", "TEXT NOT NULL DEFAULT 'pending'"},
         {"feedback", "TEXT NOT NULL DEFAULT ''"},
         {"created_at", "INTEGER NOT NULL"},
     },
     {"PRIMARY KEY (session_id, n)"}},
    {"fix_memory",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"scope_key", "TEXT NOT NULL"},
         {"created_at", "INTEGER NOT NULL"},
         {"model_family", "TEXT NOT NULL DEFAULT ''"},
         {"cause", "TEXT NOT NULL DEFAULT ''"},
         {"action", "TEXT NOT NULL DEFAULT ''"},
         {"flaw", "TEXT NOT NULL DEFAULT ''"},
         {"prompt_before", "TEXT NOT NULL DEFAULT ''"},
         {"prompt_after", "TEXT NOT NULL DEFAULT ''"},
         {"outcome", "TEXT NOT NULL DEFAULT 'pending'"},
         {"origin", "TEXT NOT NULL DEFAULT 'local'"},
     },
     {}},
    {"brand_books",
     {
         {"scope_key", "TEXT PRIMARY KEY"},
         {"body", "TEXT NOT NULL"},
         {"revision", "INTEGER NOT NULL"},
         {"server_revision", "INTEGER NOT NULL DEFAULT 0"},
         {"synced_body", "TEXT NOT NULL DEFAULT ''"},
         {"dirty", "INTEGER NOT NULL DEFAULT 1"},
         {"updated_at", "INTEGER NOT NULL"},
     },
     {}},
    {"brand_book_versions",
     {
         {"scope_key", "TEXT NOT NULL"},
         {"revision", "INTEGER NOT NULL"},
         {"body", "TEXT NOT NULL"},
         {"created_at", "INTEGER NOT NULL"},
     },
     {"PRIMARY KEY (scope_key, revision)"}},
    {"brand_memory",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"scope_key", "TEXT NOT NULL"},
         {"kind", "TEXT NOT NULL"},
         {"tag", "TEXT NOT NULL DEFAULT ''"},
         {"text", "TEXT NOT NULL"},
         {"detail", "TEXT NOT NULL DEFAULT ''"},
         {"dedupe", "TEXT NOT NULL"},
         {"weight", "INTEGER NOT NULL DEFAULT 1"},
         {"uses", "INTEGER NOT NULL DEFAULT 0"},
         {"hidden", "INTEGER NOT NULL DEFAULT 0"},
         {"origin", "TEXT NOT NULL DEFAULT 'local'"},
         {"source_ref", "TEXT NOT NULL DEFAULT ''"},
         {"created_at", "INTEGER NOT NULL"},
         {"last_used_at", "INTEGER NOT NULL DEFAULT 0"},
     },
     {"UNIQUE (scope_key, kind, dedupe)"}},
    {"writing_log",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"scope_key", "TEXT NOT NULL"},
         {"purpose", "TEXT NOT NULL"},
         {"network", "TEXT NOT NULL DEFAULT ''"},
         {"format", "TEXT NOT NULL DEFAULT ''"},
         {"product_id", "TEXT NOT NULL DEFAULT ''"},
         {"generated", "TEXT NOT NULL"},
         {"final_text", "TEXT NOT NULL DEFAULT ''"},
         {"outcome", "TEXT NOT NULL DEFAULT 'pending'"},
         {"created_at", "INTEGER NOT NULL"},
     },
     {}},
    {"production_jobs",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"scope_key", "TEXT NOT NULL"},
         {"origin", "TEXT NOT NULL"},
         {"spec", "TEXT NOT NULL"},
         {"state", "TEXT NOT NULL"},
         {"total", "INTEGER NOT NULL"},
         {"text_calls", "INTEGER NOT NULL DEFAULT 0"},
         {"created_at", "INTEGER NOT NULL"},
         {"finished_at", "INTEGER"},
     },
     {}},
    {"production_items",
     {
         {"job_id", "TEXT NOT NULL"},
         {"n", "INTEGER NOT NULL"},
         {"product_id", "TEXT NOT NULL"},
         {"kind", "TEXT NOT NULL"},
         {"state", "TEXT NOT NULL DEFAULT 'pending'"},
         {"post_id", "TEXT"},
         {"picture", "TEXT"},
         {"error_code", "TEXT"},
         {"notes", "TEXT NOT NULL DEFAULT '[]'"},
         {"scheduled_at", "INTEGER"},
         {"session_id", "TEXT"},
     },
     {"PRIMARY KEY (job_id, n)"}},
    {"saved_recipes",
     {
         {"scope_key", "TEXT NOT NULL"},
         {"id", "TEXT NOT NULL"},
         {"body", "TEXT NOT NULL"},
         {"runs", "INTEGER NOT NULL DEFAULT 0"},
         {"created_at", "INTEGER NOT NULL"},
         {"last_run_at", "INTEGER"},
     },
     {"PRIMARY KEY (scope_key, id)"}},
    {"secretary_items",
     {
         {"id", "TEXT PRIMARY KEY"},
         {"scope_key", "TEXT NOT NULL"},
         {"item_type", "TEXT NOT NULL"},
         {"kind", "TEXT NOT NULL DEFAULT ''"},
         {"title_fa", "TEXT NOT NULL"},
         {"detail_fa", "TEXT NOT NULL DEFAULT ''"},
         {"priority", "TEXT NOT NULL DEFAULT 'normal'"},
         {"due_at", "INTEGER"},
         {"state", "TEXT NOT NULL DEFAULT 'open'"},
         {"snooze_until", "INTEGER"},
         {"origin", "TEXT NOT NULL"},
         {"route", "TEXT NOT NULL DEFAULT ''"},
         {"dedupe_key", "TEXT NOT NULL"},
         {"announced", "INTEGER NOT NULL DEFAULT 0"},
         {"created_at", "INTEGER NOT NULL"},
         {"updated_at", "INTEGER NOT NULL"},
     },
     {"UNIQUE (scope_key, dedupe_key)"}},
    {"team_sync",
     {
         {"scope_key", "TEXT NOT NULL"},
         {"kind", "TEXT NOT NULL"},
         {"local_id", "TEXT NOT NULL"},
         {"revision", "INTEGER NOT NULL"},
         {"hash", "TEXT NOT NULL"},
     },
     {"PRIMARY KEY (scope_key, kind, local_id)"}},
    {"library_shoots",
     {
         {"scope_key", "TEXT NOT NULL"},
         {"id", "TEXT NOT NULL"},
         {"title", "TEXT NOT NULL"},
         {"kind", "TEXT NOT NULL"},
         {"day", "TEXT NOT NULL DEFAULT ''"},
         {"folder", "TEXT NOT NULL DEFAULT ''"},
         {"sub", "TEXT NOT NULL DEFAULT ''"},
         {"note", "TEXT NOT NULL DEFAULT ''"},
         {"created_at", "INTEGER NOT NULL"},
     },
     {"PRIMARY KEY (scope_key, id)"}},
    {"library_items",
     {
         {"scope_key", "TEXT NOT NULL"},
         {"folder", "TEXT NOT NULL"},
         {"rel_path", "TEXT NOT NULL"},
         {"kind", "TEXT NOT NULL DEFAULT 'photo'"},
         {"size", "INTEGER NOT NULL"},
         {"mtime", "INTEGER NOT NULL DEFAULT 0"},
         {"taken_at", "TEXT NOT NULL DEFAULT ''"},
         {"shoot_id", "TEXT NOT NULL DEFAULT ''"},
         {"product", "TEXT NOT NULL DEFAULT ''"},
         {"campaign_id", "TEXT NOT NULL DEFAULT ''"},
         {"priority", "INTEGER NOT NULL DEFAULT 0"},
         {"state", "TEXT NOT NULL DEFAULT 'raw'"},
         {"note", "TEXT NOT NULL DEFAULT ''"},
         {"session_id", "TEXT NOT NULL DEFAULT ''"},
         {"attempt", "INTEGER NOT NULL DEFAULT 0"},
         {"missing", "INTEGER NOT NULL DEFAULT 0"},
         {"added_at", "INTEGER NOT NULL"},
         {"updated_at", "INTEGER NOT NULL"},
     },
     {"PRIMARY KEY (scope_key, folder, rel_path)"}},
    {"library_tags",
     {
         {"scope_key", "TEXT NOT NULL"},
         {"folder", "TEXT NOT NULL"},
         {"rel_path", "TEXT NOT NULL"},
         {"tag", "TEXT NOT NULL"},
     },
     {"PRIMARY KEY (scope_key, folder, rel_path, tag)"}},
    {"library_derived",
     {
         {"scope_key", "TEXT NOT NULL"},
         {"id", "TEXT NOT NULL"},
         {"folder", "TEXT NOT NULL"},
         {"rel_path", "TEXT NOT NULL"},
         {"kind", "TEXT NOT NULL"},
         {"workspace_rel", "TEXT NOT NULL"},
         {"session_id", "TEXT NOT NULL DEFAULT ''"},
         {"attempt", "INTEGER NOT NULL DEFAULT 0"},
         {"made_at", "INTEGER NOT NULL"},
     },
     {"PRIMARY KEY (scope_key, id)"}},
};
// The named indexes: name, table, columns.
const std::vector<IndexSpec> kIndexes = {
    {"post_queue_brand", "post_queue", "brand_id, created_at"},
    {"batches_by_scope", "batches", "scope_key, created_at"},
    {"batch_items_batch", "batch_items", "batch_id, position"},
    {"template_projects_by_scope", "template_projects", "scope_key, updated_at"},
    {"products_by_scope", "products", "scope_key, created_at"},
    {"photo_sessions_by_scope", "photo_sessions", "scope_key, updated_at"},
    {"fix_memory_by_scope", "fix_memory", "scope_key, created_at"},
    {"brand_memory_by_scope", "brand_memory", "scope_key, kind, created_at"},
    {"writing_log_by_scope", "writing_log", "scope_key, outcome, created_at"},
    {"production_jobs_by_scope", "production_jobs", "scope_key, created_at"},
    {"secretary_items_by_scope", "secretary_items", "scope_key, state"},
    {"library_items_shoot", "library_items", "scope_key, shoot_id"},
    {"library_items_product", "library_items", "scope_key, product"},
    {"library_items_state", "library_items", "scope_key, state"},
    {"library_tags_tag", "library_tags", "scope_key, tag"},
    {"library_derived_item", "library_derived", "scope_key, folder, rel_path"},
};

// Splits a column list at its commas and drops the spaces: "scope_key, template_id" gives
// "scope_key" and "template_id".
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur += c;
    }
  }
  // The last name has no comma after it and is added here. An empty list gives no names, not one
  // empty name.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// What PRAGMA table_info should say of a column declared as `decl`: "type|notnull|default|pk".
std::string expected_info(const std::string& decl, int pk) {
  // The type is the first word of the declaration. If there is no space, as in plain "TEXT", find
  // gives npos and substr takes it whole.
  const std::string type = decl.substr(0, decl.find(' '));
  // A primary key does not imply NOT NULL in this report: SQLite shows 0 for "TEXT PRIMARY KEY",
  // so the words themselves must be there.
  const bool not_null = decl.find("NOT NULL") != std::string::npos;
  // A column without a default reads as the text "NULL", the way RawDb shows a null value.
  std::string dflt = "NULL";
  if (const auto d = decl.find("DEFAULT "); d != std::string::npos) {
    // 8 is the length of "DEFAULT " with its space, so start is the first character of the value.
    const auto start = d + 8;
    // A quoted default ends at the first space after its closing quote, so a space inside the
    // quotes would not cut it short; an unquoted one ends at the next space. "DEFAULT 0 CHECK
    // (counter >= 0)" gives 0. The quotes stay in, because SQLite reports the default as SQL text,
    // such as 'draft' with its quotes.
    const auto end = decl.find(' ', decl[start] == '\'' ? decl.find('\'', start + 1) : start);
    dflt = decl.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  // For a counter column declared "INTEGER NOT NULL DEFAULT 0 CHECK (counter >= 0)" this gives
  // "INTEGER|1|0|0".
  return type + "|" + (not_null ? "1" : "0") + "|" + dflt + "|" + std::to_string(pk);
}

// The whole schema as one string, for comparing two files. Sorting by type and name hides the
// order in which objects were created, but the SQL text is compared letter for letter.
std::string schema_dump(const RawDb& db) {
  std::string out;
  for (const auto& r : db.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name")) out += r + "\n";
  return out;
}

// Compares a database file with kTables and kIndexes in both directions, so something extra fails
// as well as something missing. It reads through its own connection and can be used on any
// finished file.
void expect_current_schema(const std::filesystem::path& file) {
  RawDb db(file);
  EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(workspace::SCHEMA_VERSION));

  for (const auto& t : kTables) {
    SCOPED_TRACE(t.name);
    // Primary-key positions from the column declarations or the table constraint.
    std::map<std::string, int> pk;
    // A key declared on a column is a key of one column, so its position is 1. Keys of several
    // columns come from the table constraints below.
    for (const auto& [col, decl] : t.columns)
      if (decl.find("PRIMARY KEY") != std::string::npos) pk[col] = 1;
    // Column lists that must be unique, from both places where they can be declared; they are
    // compared with the real indexes further down.
    std::vector<std::vector<std::string>> uniques;
    for (const auto& c : t.constraints) {
      // Takes the first pair of brackets. For a FOREIGN KEY these are its own columns, which are
      // left unused here because neither prefix below matches.
      const auto open = c.find('('), close = c.find(')');
      const auto cols = split_list(c.substr(open + 1, close - open - 1));
      // rfind with position 0 tests for a prefix. SQLite numbers key columns from 1, so PRIMARY
      // KEY (job_id, n) gives job_id 1 and n 2.
      if (c.rfind("PRIMARY KEY", 0) == 0)
        for (std::size_t i = 0; i < cols.size(); ++i) pk[cols[i]] = static_cast<int>(i) + 1;
      if (c.rfind("UNIQUE", 0) == 0) uniques.push_back(cols);
    }
    // UNIQUE on a column, as for allowed_folders.path, becomes a list of one name.
    for (const auto& [col, decl] : t.columns)
      if (decl.find("UNIQUE") != std::string::npos) uniques.push_back({col});

    std::vector<std::string> want, got;
    // Columns outside the key get 0, which is also what SQLite reports for them.
    for (const auto& [col, decl] : t.columns) want.push_back(col + "|" + expected_info(decl, pk.count(col) ? pk[col] : 0));
    // Each row comes back joined with "|", the form that expected_info builds. "notnull" is quoted
    // because it is also an SQLite operator.
    for (const auto& r : db.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + t.name + "')"))
      got.push_back(r);
    // Vectors, not sets: the order of the columns counts. An INSERT without column names, such as
    // those into settings in these tests, depends on it.
    EXPECT_EQ(got, want);

    // CHECK clauses stand in the table's SQL as declared.
    const std::string sql = db.one("SELECT sql FROM sqlite_master WHERE name = '" + t.name + "'");
    // table_info says nothing of CHECK clauses, so they are looked up in the CREATE statement
    // itself.
    for (const auto& [col, decl] : t.columns)
      if (const auto c = decl.find("CHECK"); c != std::string::npos) {
        // The text from CHECK to the end of the declaration must appear unchanged, spaces
        // included.
        EXPECT_NE(sql.find(decl.substr(c)), std::string::npos) << decl;
      }

    // Foreign keys: REFERENCES in a column declaration or a FOREIGN KEY constraint.
    std::set<std::string> want_fk, got_fk;
    // The optional space before the bracket accepts both spellings in kTables, "batches (id)" and
    // "post_queue(id)". The third group matches when the reference deletes its rows along with the
    // parent.
    static const std::regex col_ref(R"(REFERENCES (\w+) ?\((\w+)\)( ON DELETE CASCADE)?)");
    for (const auto& [col, decl] : t.columns) {
      std::smatch m;
      // For example, batch_items gives "batch_id>batches.id CASCADE". Without an ON DELETE clause
      // SQLite reports NO ACTION, so that word is expected.
      if (std::regex_search(decl, m, col_ref))
        want_fk.insert(col + ">" + m[1].str() + "." + m[2].str() + (m[3].matched ? " CASCADE" : " NO ACTION"));
    }
    for (const auto& c : t.constraints) {
      static const std::regex table_ref(R"(FOREIGN KEY \((.*)\) REFERENCES (\w+)\((.*)\))");
      std::smatch m;
      if (std::regex_search(c, m, table_ref)) {
        const auto from = split_list(m[1].str()), to = split_list(m[3].str());
        for (std::size_t i = 0; i < from.size(); ++i) want_fk.insert(from[i] + ">" + m[2].str() + "." + to[i] + " NO ACTION");
      }
    }
    // The names from, table and to are SQL keywords and need their quotes.
    for (const auto& r : db.rows("SELECT \"from\" || '>' || \"table\" || '.' || \"to\" || ' ' || on_delete FROM "
                                 "pragma_foreign_key_list('" + t.name + "')"))
      got_fk.insert(r);
    // This runs for tables without references too: both sets are then empty, and a foreign key
    // that nobody listed makes the test fail.
    EXPECT_EQ(got_fk, want_fk);

    // UNIQUE constraints become unique indexes of origin 'u'.
    std::set<std::string> want_u, got_u;
    // Each list becomes one string such as "scope_key,dedupe_key,", so it can be held in a set.
    // Names are no help, since SQLite makes up the names of these indexes.
    for (const auto& cols : uniques) {
      std::string k;
      for (const auto& c : cols) k += c + ",";
      want_u.insert(k);
    }
    // Origin 'u' leaves out the indexes behind primary keys ('pk') and those made by CREATE INDEX
    // ('c').
    for (const auto& idx : db.rows("SELECT name FROM pragma_index_list('" + t.name + "') WHERE origin = 'u'")) {
      std::string k;
      // seqno is the column's place in the index; sorting by it keeps the declared order.
      for (const auto& c : db.rows("SELECT name FROM pragma_index_info('" + idx + "') ORDER BY seqno")) k += c + ",";
      got_u.insert(k);
    }
    EXPECT_EQ(got_u, want_u);
  }

  // Exactly the 32 ordinary tables above, the 2 full-text tables, and FTS5's shadow tables (the
  // work library's stored counts add tables of their own, named "pelmora_…", outside the schema).
  std::set<std::string> ordinary, virtual_tables;
  // Names that begin with "sqlite_" are SQLite's own. In the second pattern the underscore is
  // escaped, as a bare one in LIKE matches any character.
  for (const auto& r : db.rows("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                               "AND name NOT LIKE 'pelmora\\_%' ESCAPE '\\'")) {
    // A row is "name|sql". The first bar ends the name, and the search for the virtual table's
    // statement starts from there.
    const auto bar = r.find('|');
    const auto name = r.substr(0, bar);
    // The two full-text tables are caught here by their SQL. Their shadow tables are ordinary
    // tables with names like "fix_memory_fts_data", so the next branch drops them by prefix;
    // without it they would count as unknown tables.
    if (r.find("CREATE VIRTUAL TABLE", bar) != std::string::npos) virtual_tables.insert(name);
    else if (name.rfind("fix_memory_fts_", 0) != 0 && name.rfind("brand_memory_fts_", 0) != 0) ordinary.insert(name);
  }
  std::set<std::string> want_tables;
  for (const auto& t : kTables) want_tables.insert(t.name);
  // The fixed number guards kTables as well: a table dropped from both the schema and the list
  // would pass the comparison of sets. Adding a table means changing both.
  EXPECT_EQ(ordinary.size(), 32u);
  EXPECT_EQ(ordinary, want_tables);
  EXPECT_EQ(virtual_tables, (std::set<std::string>{"brand_memory_fts", "fix_memory_fts"}));
  for (const std::string fts : {"brand_memory_fts", "fix_memory_fts"}) {
    const std::string sql = db.one("SELECT sql FROM sqlite_master WHERE name = '" + fts + "'");
    // The tokenizer decides how text is split into words for searching, so it is checked as well
    // as the single column.
    EXPECT_NE(sql.find("USING fts5(text, tokenize = 'unicode61')"), std::string::npos) << sql;
    EXPECT_EQ(db.rows("SELECT name FROM pragma_table_info('" + fts + "')"), std::vector<std::string>{"text"});
  }

  // The 16 named indexes, on their tables and columns (the work library's listing adds indexes of
  // its own, named "pelmora_…", outside the schema).
  std::set<std::string> want_idx, got_idx;
  // An entry looks like "post_queue_brand@post_queue(brand_id, created_at)", so a wrong table or
  // column order fails as much as a missing index.
  for (const auto& i : kIndexes) want_idx.insert(i.name + "@" + i.table + "(" + i.columns + ")");
  // Indexes that SQLite makes for PRIMARY KEY and UNIQUE have no SQL text; the NULL test leaves
  // them out.
  for (const auto& r : db.rows("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                               "AND name NOT LIKE 'pelmora\\_%' ESCAPE '\\'")) {
    const auto bar = r.find('|');
    const auto name = r.substr(0, bar);
    std::string cols;
    for (const auto& c : db.rows("SELECT name FROM pragma_index_info('" + name + "') ORDER BY seqno"))
      cols += (cols.empty() ? "" : ", ") + c;
    got_idx.insert(name + "@" + r.substr(bar + 1) + "(" + cols + ")");
  }
  // Like the 32 above, this catches an index that vanished from both the schema and kIndexes.
  EXPECT_EQ(got_idx.size(), 16u);
  EXPECT_EQ(got_idx, want_idx);
}

// A database file brought to version n with the migration runner alone.
void make_file_at(const std::filesystem::path& root, std::uint32_t n) {
  // The folder must exist first, since SQLite creates a missing file but not its folder.
  std::filesystem::create_directories(root);
  RawDb db(root / "studio.db");
  // Runs migrations up to n and stops. With n = 0 none runs, and the file stays without tables at
  // version 0.
  auto r = workspace::detail::run_migrations(db.get(), n);
  // A failed ASSERT leaves this helper but not the test that called it, which goes on and fails at
  // a later step.
  ASSERT_TRUE(r) << r.error().debug();
  ASSERT_EQ(db.one("PRAGMA user_version"), std::to_string(n));
}

TEST(Schema, FreshWorkspaceHasEveryTableColumnIndexAndFullTextTable) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  auto ws = Workspace::open(root);
  ASSERT_TRUE(ws) << ws.error().debug();
  // The workspace is still open here; the checks use a second connection to the same file.
  expect_current_schema(ws->db_path());

  for (const char* sub : {"projects", "cache", "cache/templates", "cache/brand-kit", "logs"})
    EXPECT_TRUE(std::filesystem::is_directory(root / sub)) << sub;
  // Opening makes the folders in the list above, but not "identity".
  EXPECT_FALSE(std::filesystem::exists(root / "identity"));
  EXPECT_EQ(ws->root(), root);
  EXPECT_EQ(ws->db_path(), root / "studio.db");
  EXPECT_EQ(ws->templates_dir(), root / "cache" / "templates");
  EXPECT_EQ(ws->brand_kit_dir(), root / "cache" / "brand-kit");

  // The connection is held to the end of the test, and the probe reads the file beside it.
  auto conn = ws->lock_connection();
  // WAL mode is stored in the database file, so any connection can report it.
  RawDb probe(ws->db_path());
  EXPECT_EQ(probe.one("PRAGMA journal_mode"), "wal");
  // Foreign keys are switched on for each connection and not stored in the file. The question must
  // go to the workspace's own connection; the probe would answer for itself.
  auto fk = conn.prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(fk);
  // A failed step and a missing row both become false, so either one stops the test before the
  // column is read.
  ASSERT_TRUE(fk->step().value_or(false));
  EXPECT_EQ(fk->i64(0).value_or(-1), 1);
}

TEST(Schema, EveryOlderVersionMigratesToTheSameSchemaAndKeepsItsRows) {
  testing_support::TempDir dir;
  const auto fresh_root = dir / "fresh";
  ASSERT_TRUE(Workspace::open(fresh_root));
  // The reference is a new workspace opened in the ordinary way. schema_dump has no name filter,
  // so the "pelmora_…" objects that expect_current_schema passes over must match as well.
  const std::string fresh = schema_dump(RawDb(fresh_root / "studio.db"));

  // Both ends are included: 0 is a file without tables, and SCHEMA_VERSION is one that needs no
  // migration.
  for (std::uint32_t n = 0; n <= workspace::SCHEMA_VERSION; ++n) {
    SCOPED_TRACE("from version " + std::to_string(n));
    const auto root = dir / ("v" + std::to_string(n));
    make_file_at(root, n);
    // The settings table exists from version 1 on, so version 0 has no row to keep. The temporary
    // RawDb is gone at the end of the statement, before the workspace opens the file.
    if (n >= 1) RawDb(root / "studio.db").exec("INSERT INTO settings VALUES ('kept', '1', 5)");
    auto ws = Workspace::open(root);
    ASSERT_TRUE(ws) << ws.error().debug();
    RawDb db(root / "studio.db");
    EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(workspace::SCHEMA_VERSION));
    // The SQL text must be equal, not just the meaning: a migrated table with its columns in
    // another order or spelling fails.
    EXPECT_EQ(schema_dump(db), fresh);
    if (n >= 1) {
      EXPECT_EQ(db.one("SELECT value FROM settings WHERE key = 'kept'"), "1");
    }
  }
}

TEST(Schema, RowsWrittenBeforeALaterMigrationTakeItsDefaults) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  // Version 1 has the first tables without the columns that later migrations add, such as
  // tenant_id, width and extra_images.
  make_file_at(root, 1);
  {
    // The inner block closes this connection before the workspace opens and migrates the file.
    RawDb db(root / "studio.db");
    db.exec("INSERT INTO selected_brand (id, brand_id, brand_name, selected_at) VALUES (1, 'b', 'Brand', 1)");
    db.exec("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at) VALUES ('p', 'b', '[]', 'x.png', 1)");
  }
  ASSERT_TRUE(Workspace::open(root));
  RawDb db(root / "studio.db");
  EXPECT_EQ(db.one("SELECT tenant_id FROM selected_brand"), "");
  // quote() turns a null product_id into the text NULL. Joined with || as it is, a null would make
  // the whole result null.
  EXPECT_EQ(db.one("SELECT width || ',' || height || ',' || extra_images || ',' || quote(product_id) FROM post_queue"),
            "0,0,[],NULL");
}

// The products of a file from before the person's texts were marked: one changed since it was made
// (renamed, priced or corrected, which the file cannot tell) keeps every text a new description
// would renew; one untouched since it was made keeps none.
TEST(Schema, ProductsChangedBeforeTheMarksCountAsThePersons) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  // At version 23 products has no edited column yet, so the insert cannot name it and the
  // migration has to fill it in.
  make_file_at(root, 23);
  RawDb(root / "studio.db")
      .exec("INSERT INTO products (id, scope_key, name, folder, created_at, updated_at) VALUES "
            "('made', 's', 'a', '/f', 5, 5), ('changed', 's', 'b', '/f', 5, 9)");
  ASSERT_TRUE(Workspace::open(root));
  RawDb db(root / "studio.db");
  // The two rows differ in their times: created and updated at 5 gives 0, while created at 5 and
  // updated at 9 gives 31.
  EXPECT_EQ(db.rows("SELECT id || ' ' || edited FROM products ORDER BY id"),
            (std::vector<std::string>{"changed 31", "made 0"}));
}

// A product the person had made something of before the store kept its photos (a text of theirs, a
// sales fact, a post naming it) holds every photo it had; one untouched holds none.
TEST(Schema, ThePersonsProductsHoldTheirPhotos) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  // At version 24 the edited column is there, but made and held are still to come.
  make_file_at(root, 24);
  // Each of the first three products has its own reason to count: "named" has edited set, "priced"
  // has a price, and "posted" has nothing in its own row but a queued post that names it.
  // "untouched" has none of these. The photos leave out their folder, which defaults to ''.
  RawDb(root / "studio.db")
      .exec("INSERT INTO products (id, scope_key, name, folder, created_at, updated_at, edited, price, last_posted_at) VALUES "
            "('named', 's', 'a', '/f', 5, 9, 1, '', NULL), ('priced', 's', 'b', '/f', 5, 5, 0, '90', NULL), "
            "('posted', 's', 'c', '/f', 5, 5, 0, '', NULL), ('untouched', 's', 'd', '/f', 5, 5, 0, '', NULL);"
            "INSERT INTO product_photos (product_id, rel_path) VALUES ('named', '1.jpg'), ('named', '2.jpg'), "
            "('priced', '3.jpg'), ('posted', '4.jpg'), ('untouched', '5.jpg');"
            "INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at, product_id) VALUES "
            "('p', 'b', '[]', 'x.png', 1, 'posted')");
  ASSERT_TRUE(Workspace::open(root));
  RawDb db(root / "studio.db");
  // Any one of the reasons is enough to mark a product as made.
  EXPECT_EQ(db.rows("SELECT id || ' ' || made FROM products ORDER BY id"),
            (std::vector<std::string>{"named 1", "posted 1", "priced 1", "untouched 0"}));
  // The mark covers all photos of a product, so both pictures of "named" are held; the one of
  // "untouched" stays free.
  EXPECT_EQ(db.rows("SELECT rel_path || ' ' || held FROM product_photos ORDER BY rel_path"),
            (std::vector<std::string>{"1.jpg 1", "2.jpg 1", "3.jpg 1", "4.jpg 1", "5.jpg 0"}));
}

TEST(Schema, NewerFileIsRefusedAndLeftAlone) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  std::filesystem::create_directories(root);
  // A file with nothing but a version number, one above the newest supported. Raising
  // SCHEMA_VERSION means raising the numbers 28 and 27 in this test too.
  RawDb(root / "studio.db").exec("PRAGMA user_version = 28");

  auto ws = Workspace::open(root);
  ASSERT_FALSE(ws);
  // The error carries both versions, found first and supported second, and its texts are built
  // from them.
  EXPECT_EQ(ws.error(), WorkspaceError::newer_schema(28, 27));
  EXPECT_EQ(ws.error().code(), "workspace.newer_schema");
  EXPECT_EQ(ws.error().message(), "the database was written by a newer studio (schema 28, supported 27)");
  EXPECT_EQ(ws.error().debug(), "NewerSchema { found: 28, supported: 27 }");
  RawDb db(root / "studio.db");
  // The refusal comes before any write: the version is unchanged, and the file still holds no
  // table or index.
  EXPECT_EQ(db.one("PRAGMA user_version"), "28");
  EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master"), "0");
}

TEST(Schema, FailingMigrationKeepsTheOnesBeforeIt) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  // Version 10 already has the products table, which the ALTER below needs, but lies before the
  // migration that adds note.
  make_file_at(root, 10);
  // Migration 12 adds products.note; a column of that name already there makes it fail. (Opening
  // refuses such a file before any migration runs; the runner itself is tested here.)
  RawDb db(root / "studio.db");
  db.exec("ALTER TABLE products ADD COLUMN note TEXT");
  // Without a target the runner goes on to the newest version, so it passes 11 and meets the clash
  // at 12.
  auto r = workspace::detail::run_migrations(db.get());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);
  // The detail holds SQLite's own message, which names the column.
  EXPECT_NE(r.error().detail.find("duplicate column name: note"), std::string::npos) << r.error().detail;
  // Migration 11 went through and stays; the version number did not move past it when 12 failed. A
  // later run can then go on from there.
  EXPECT_EQ(db.one("PRAGMA user_version"), "11");
  // Nothing from the failing migration or those after it is left behind, and this table is the
  // sample for that.
  EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master WHERE name = 'photo_sessions'"), "0");
}

TEST(Schema, DeletingAQueuedPostDeletesItsOutboxRow) {
  testing_support::TempDir dir;
  auto ws = Workspace::open(dir / "ws");
  ASSERT_TRUE(ws);
  // The cascade depends on foreign keys being on, so the test works on the workspace's own
  // connection, where they are.
  auto conn = ws->lock_connection();
  // The post goes in first, because the outbox row refers to it and would be refused without it.
  ASSERT_TRUE(conn.execute("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at) "
                           "VALUES ('p', 'b', '[]', 'x', 1)"));
  ASSERT_TRUE(conn.execute("INSERT INTO send_outbox (post_id, body, updated_at) VALUES ('p', '{}', 1)"));
  ASSERT_TRUE(conn.execute("DELETE FROM post_queue WHERE id = 'p'"));
  auto st = conn.prepare("SELECT count(*) FROM send_outbox");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->step().value_or(false));
  // -1 stands for a failed read, so an error cannot pass as the expected 0.
  EXPECT_EQ(st->i64(0).value_or(-1), 0);
}

TEST(Open, FileInPlaceOfAFolderIsAnIoErrorBeforeTheDatabaseExists) {
  testing_support::TempDir dir;
  // A plain file named "cache" sits where the workspace needs a folder, so the folders cannot be
  // made.
  dir.write("ws/cache", "not a folder");
  auto ws = Workspace::open(dir / "ws");
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().kind, WorkspaceError::Kind::Io);
  EXPECT_EQ(ws.error().code(), "workspace.io");
  // Just the beginning is compared, since the rest of the message depends on the system.
  EXPECT_EQ(ws.error().message().rfind("could not prepare the workspace folder: ", 0), 0u) << ws.error().message();
  // Folders are prepared before the database is opened, so a failure there leaves no empty
  // studio.db behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "ws" / "studio.db"));
}

TEST(Open, NotADatabaseIsADbError) {
  testing_support::TempDir dir;
  // 4096 bytes without the header that begins an SQLite file. SQLite creates or accepts an empty
  // file, so the content has to be wrong, not missing.
  dir.write("ws/studio.db", std::string(4096, 'x'));
  auto ws = Workspace::open(dir / "ws");
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().code(), "workspace.db");
  // The second half is SQLite's own text, put behind the fixed beginning.
  EXPECT_EQ(ws.error().message(), "local database error: file is not a database");
}

TEST(Open, RootSpelledLikeAUriIsAPlainFolder) {
  testing_support::TempDir dir;
  // The current folder belongs to the whole process. It is put back right after the open and
  // before the first ASSERT, so a failure does not move the tests that follow.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // A relative name, so the folder appears inside the temporary directory. Read as a URI, it would
  // mean a file "ws" opened read-only.
  auto ws = Workspace::open("file:ws?mode=ro");
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(ws) << ws.error().debug();
  // The root is kept as it was given, still relative; it is not turned into an absolute path.
  EXPECT_EQ(ws->root(), std::filesystem::path("file:ws?mode=ro"));
  EXPECT_TRUE(std::filesystem::exists(dir / "file:ws?mode=ro" / "studio.db"));
  // Opened read-write despite the "mode=ro" that a URI would carry.
  auto conn = ws->lock_connection();
  EXPECT_TRUE(conn.execute("INSERT INTO settings VALUES ('k', '1', 1)"));
}

TEST(Open, ReopeningTheCurrentVersionKeepsEverything) {
  testing_support::TempDir dir;
  {
    auto ws = Workspace::open(dir / "ws");
    ASSERT_TRUE(ws);
    // Declared after the workspace and so released before it. The block then closes the workspace,
    // and the second open starts from the file alone.
    auto conn = ws->lock_connection();
    ASSERT_TRUE(conn.execute("INSERT INTO settings VALUES ('k', '1', 1)"));
  }
  auto again = Workspace::open(dir / "ws");
  ASSERT_TRUE(again) << again.error().debug();
  RawDb db(dir / "ws" / "studio.db");
  EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(workspace::SCHEMA_VERSION));
  // The row is still there and the version is unchanged, so opening a current file a second time
  // does no harm to its data.
  EXPECT_EQ(db.one("SELECT value FROM settings"), "1");
}

// Several programs started at once on one new folder: every one of them opens it, and the
// migrations ran once.
TEST(Open, SeveralProcessesOpeningOneNewWorkspaceAllSucceed) {
  testing_support::TempDir dir;
  const auto root = dir / "shared";
  constexpr int kProcesses = 6;
  // The pipe is a starting gate: nothing is ever written to it, and closing its write ends
  // releases the readers.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A read returns at end of file once all write ends are closed. A child that kept its own
      // copy would wait for itself and never start.
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // all start when the gate closes
      auto ws = Workspace::open(root);
      if (!ws) {
        std::fprintf(stderr, "child %d: %s\n", i, ws.error().message().c_str());
        // _exit ends the child without destructors or exit handlers. With a normal return its copy
        // of TempDir would go out of scope and the child would run on into the test framework.
        _exit(1);
      }
      auto conn = ws->lock_connection();
      // Each child writes a key of its own, so the rows can be counted at the end and none clashes
      // with another.
      auto w = conn.execute("INSERT INTO settings VALUES (?1, '1', 1)", "child" + std::to_string(i));
      // Exit code 2 means the write failed and 1 means the open failed, so the status printed by
      // the parent tells them apart.
      _exit(w ? 0 : 2);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  // The last write end closes after all children have been forked, so they leave the gate nearly
  // together and race for the new folder.
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED comes first, because a child killed by a signal has no exit code to read.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  // Checked once all children have ended: the race must leave a complete schema, not one half
  // built or built twice.
  expect_current_schema(root / "studio.db");
  // Six children, six rows: no successful write was lost.
  EXPECT_EQ(RawDb(root / "studio.db").one("SELECT count(*) FROM settings"), std::to_string(kProcesses));
}

TEST(Open, ErrorTextsAndCodes) {
  // Three texts for one error: a short code for programs, a sentence for people, and a debug form
  // with the kind and the quoted detail.
  struct Case {
    WorkspaceError error;
    const char* code;
    const char* message;
    const char* debug;
  };
  const Case cases[] = {
      {WorkspaceError::io("Permission denied"), "workspace.io", "could not prepare the workspace folder: Permission denied",
       "Io(\"Permission denied\")"},
      {WorkspaceError::db("no such table: x"), "workspace.db", "local database error: no such table: x",
       "Db(\"no such table: x\")"},
      {WorkspaceError::data("expected value at line 1"), "workspace.data",
       "stored data could not be read: expected value at line 1", "Data(\"expected value at line 1\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(Open, DefaultRootFollowsXdgDataHome) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, since the pointer from getenv may no longer be valid once the
  // environment changes. Afterwards old_xdg only tells whether the variable was set.
  const std::string saved = old_xdg ? old_xdg : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(workspace::default_workspace_root(), std::filesystem::path("/data/home/PelmoraStudio"));
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  setenv("HOME", "/home/u", 1);
  // With the relative path ignored, the root falls back to .local/share under HOME.
  EXPECT_EQ(workspace::default_workspace_root(), std::filesystem::path("/home/u/.local/share/PelmoraStudio"));
  // A variable that was not set is removed again, since unset and empty are different states.
  if (old_xdg) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  setenv("HOME", saved_home.c_str(), 1);
}

TEST(Open, DefaultFolderNeedsAnAbsoluteDataFolderOrHome) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // An optional keeps "not set" apart from "set to an empty string", so both variables can be put
  // back as they were.
  const std::optional<std::string> saved_xdg = old_xdg ? std::optional<std::string>(old_xdg) : std::nullopt;
  const std::optional<std::string> saved_home = old_home ? std::optional<std::string>(old_home) : std::nullopt;
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    // No value means that neither variable gives an absolute path.
    std::optional<std::filesystem::path> folder;
  };
  // An absolute XDG_DATA_HOME wins. If it is relative, empty or unset, HOME is used, but again
  // only when absolute: "home/u" and "" give no folder.
  const Case cases[] = {
      {"/data/home", "/home/u", std::filesystem::path("/data/home/PelmoraStudio")},
      {"relative", "/home/u", std::filesystem::path("/home/u/.local/share/PelmoraStudio")},
      {"", "/home/u", std::filesystem::path("/home/u/.local/share/PelmoraStudio")},
      {nullptr, "/home/u", std::filesystem::path("/home/u/.local/share/PelmoraStudio")},
      {nullptr, "home/u", std::nullopt},
      {"relative", "", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  // The order of the cases matters. The last one leaves both variables unset, and the check after
  // the loop relies on it: default_workspace_folder gives nothing there, while
  // default_workspace_root still gives a path directly under "/".
  for (const auto& c : cases) {
    if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
    else unsetenv("XDG_DATA_HOME");
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    // The message shows both variables and prints "(unset)" for a null pointer, which must not go
    // to the stream as a string.
    EXPECT_EQ(workspace::default_workspace_folder(), c.folder) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
  // The tools' root never goes missing.
  EXPECT_EQ(workspace::default_workspace_root(), std::filesystem::path("/.local/share/PelmoraStudio"));
  // The environment is shared by the whole process, so tests that run later would otherwise see no
  // HOME.
  if (saved_xdg) setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  if (saved_home) setenv("HOME", saved_home->c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace
