#pragma once
// The post queue: the posts finished in the studio and handed on for sending, one row of
// `post_queue` each. Sending itself lives in the send outbox (`send_outbox`, keyed by the post's
// id); the queue reads it only in its guards: a post cannot be deleted while its send is
// unfinished, and its further pictures and product link change only while no send of it exists.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"
#include "workspace/production.hpp"
#include "workspace/workspace.hpp"

namespace workspace {

// One further picture of a carousel.
struct ExtraImage {
  std::string path{};
  std::string sha256{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ExtraImage&, const ExtraImage&) = default;
};

struct QueuedPost {
  std::string id{};
  std::string tenant_id{};
  std::string brand_id{};
  std::string network{};
  std::string format{};
  std::string project_id{};
  std::vector<std::string> account_ids{};
  std::string image_path{};
  std::string image_sha256{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string caption{};
  std::string title{};
  std::string server_origin{};
  std::optional<std::int64_t> scheduled_at{};
  std::string status{};
  std::int64_t created_at = 0;
  std::optional<std::int64_t> sent_at{};
  std::optional<std::string> error{};
  std::vector<ExtraImage> extra_images{};
  std::optional<std::string> product_id{};
  std::string brief{};
};

struct NewPost {
  std::string tenant_id{};
  std::string brand_id{};
  std::string network{};
  std::string format{};
  std::string project_id{};
  std::vector<std::string> account_ids{};
  std::string image_path{};
  std::string image_sha256{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string caption{};
  std::string title{};
  std::string server_origin{};
  std::optional<std::uint64_t> scheduled_at{};  // stored as a signed column: callers bound it first
};

// Stores a new pending post and returns it as stored. A carousel's further pictures go into the
// same statement, so the row never exists without its slides.
WsResult<QueuedPost> insert_queued_post(const Workspace& ws, const NewPost& post,
                                        const std::vector<ExtraImage>& extra_images = {});

// What a production job's queued output changes together with its post: the product link (with
// the product's posted stamp), the posted stamps of the members a set stands for, and the job's
// item row (its `post_id` becomes the new post's). `inside` runs within the transaction after the
// post's row is written (tests stop a process there).
struct OutputLinks {
  std::string product_id{};
  std::string brief{};
  std::string scope_key{};
  std::vector<std::string> posted_ids{};
  std::string job_id{};
  std::uint32_t n = 0;
  ProductionItemUpdate item{};
  std::function<void()> inside{};
};

// `insert_queued_post` and every write of `links` in one transaction: all of them or none.
WsResult<QueuedPost> insert_queued_output(const Workspace& ws, const NewPost& post,
                                          const std::vector<ExtraImage>& extra_images, const OutputLinks& links);

// The post of that id, whatever its brand (callers compare tenant, brand and server themselves).
WsResult<std::optional<QueuedPost>> get_queued_post(const Workspace& ws, std::string_view id);

// Every post of the brand, sent or not, newest first.
WsResult<std::vector<QueuedPost>> list_queued_posts(const Workspace& ws, std::string_view brand_id);

// Replaces the further pictures; false when a send of the post exists, it has a sent time, or no
// such post.
WsResult<bool> set_post_extra_images(const Workspace& ws, std::string_view id, const std::vector<ExtraImage>& images);

// Links the post to a product with a brief and stamps the product as posted; false under the same
// guard as `set_post_extra_images`.
WsResult<bool> link_post_to_product(const Workspace& ws, std::string_view id, std::string_view product_id,
                                    std::string_view brief);

// 1 when deleted; 0 when no such post or its send is unfinished. A finished send row goes with it.
WsResult<std::uint64_t> delete_queued_post(const Workspace& ws, std::string_view id);

}  // namespace workspace

// The column form of a further picture: {"path","sha256","width","height"}; when read, all four
// are required, other members are skipped, and the array of the four values is accepted too.
template <>
struct pjson::Describe<workspace::ExtraImage> {
  using E = workspace::ExtraImage;
  static constexpr auto desc =
      pjson::record<E>("ExtraImage", pjson::Unknown::Skip, pjson::fld<&E::path>("path"),
                       pjson::fld<&E::sha256>("sha256"), pjson::fld<&E::width>("width"),
                       pjson::fld<&E::height>("height"));
};

// A queued post as the page sees it: every column but `error`, in column-meaning order, with
// null for an absent time or product. Written flattened into a queue item.
template <>
struct pjson::Describe<workspace::QueuedPost> {
  using P = workspace::QueuedPost;
  static constexpr auto desc = pjson::record<P>(
      "QueuedPost", pjson::Unknown::Skip, pjson::fld<&P::id>("id"), pjson::fld<&P::tenant_id>("tenant_id"),
      pjson::fld<&P::brand_id>("brand_id"), pjson::fld<&P::network>("network"), pjson::fld<&P::format>("format"),
      pjson::fld<&P::project_id>("project_id"), pjson::fld<&P::account_ids>("account_ids"),
      pjson::fld<&P::image_path>("image_path"), pjson::fld<&P::image_sha256>("image_sha256"),
      pjson::fld<&P::width>("width"), pjson::fld<&P::height>("height"), pjson::fld<&P::caption>("caption"),
      pjson::fld<&P::title>("title"), pjson::fld<&P::server_origin>("server_origin"),
      pjson::fld<&P::scheduled_at>("scheduled_at"), pjson::fld<&P::status>("status"),
      pjson::fld<&P::created_at>("created_at"), pjson::fld<&P::sent_at>("sent_at"),
      pjson::fld<&P::extra_images>("extra_images"), pjson::fld<&P::product_id>("product_id"),
      pjson::fld<&P::brief>("brief"));
};

// The `request` of `add_to_queue`: eleven required members, then title and server origin that
// default to empty, then the optional time (which the array form must still reach).
template <>
struct pjson::Describe<workspace::NewPost> {
  using P = workspace::NewPost;
  static constexpr auto desc = pjson::record<P>(
      "NewPost", pjson::Unknown::Skip, pjson::fld<&P::tenant_id>("tenant_id"), pjson::fld<&P::brand_id>("brand_id"),
      pjson::fld<&P::network>("network"), pjson::fld<&P::format>("format"), pjson::fld<&P::project_id>("project_id"),
      pjson::fld<&P::account_ids>("account_ids"), pjson::fld<&P::image_path>("image_path"),
      pjson::fld<&P::image_sha256>("image_sha256"), pjson::fld<&P::width>("width"),
      pjson::fld<&P::height>("height"), pjson::fld<&P::caption>("caption"),
      pjson::fld<&P::title>("title", pjson::defaulted), pjson::fld<&P::server_origin>("server_origin", pjson::defaulted),
      pjson::fld<&P::scheduled_at>("scheduled_at"));
};
