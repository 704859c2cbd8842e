/*
 * Runs a program on a folder that sits on a small tmpfs of its own, so that it meets a disk with a
 * chosen amount of room. The folder becomes a ".seed" sibling, a shell in new user and mount
 * namespaces copies it onto the tmpfs, fills the surplus and runs the program, and the result goes
 * to ".after", which then takes the folder's place. The ".mounted" file is the channel back:
 * absent or empty is read as no mount, one number as begun, two as the room before and after.
 */
#include "testing/small_disk.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPage = 4096;

// Rounds up to whole pages, as tmpfs hands out room by the page: 1 and 4096 give 4096, 4097 gives
// 8192, 0 stays 0.
std::uint64_t pages_of(std::uint64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// The room the folder's files take on a file system of 4 KiB pages.
std::uint64_t room_of(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code e;
    // is_regular_file follows links, so the second test keeps a link's target from being counted;
    // cp -a copies the link itself.
    if (it->is_regular_file(e) && !it->is_symlink(e)) total += pages_of(it->file_size(e));
  }
  return total;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Run by sh inside the namespaces: FOLDER SEED AFTER MARKER SIZE FREE PROGRAM ARGS...
constexpr const char* kScript = R"(set -e
folder=$1 seed=$2 after=$3 marker=$4 size=$5 free=$6
shift 6
mount -t tmpfs -o size=$size,mode=0700 tmpfs "$folder"
cp -a "$seed/." "$folder/"
avail=$(( $(stat -f -c %a "$folder") * $(stat -f -c %S "$folder") ))
if [ "$avail" -gt "$free" ]; then fallocate -l $((avail - free)) "$folder/.small-disk-filler"; fi
start=$(( $(stat -f -c %a "$folder") * $(stat -f -c %S "$folder") ))
echo "$start" > "$marker"
set +e
"$@"
code=$?
set -e
end=$(( $(stat -f -c %a "$folder") * $(stat -f -c %S "$folder") ))
echo "$start $end" > "$marker"
rm -f "$folder/.small-disk-filler"
cp -a "$folder/." "$after/"
exit $code
)";

}  // namespace

SmallDiskRun run_on_small_disk(const fs::path& folder, std::uint64_t free_bytes, const fs::path& program,
                               const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  SmallDiskRun out;
  const fs::path seed = fs::path(folder.string() + ".seed");
  const fs::path after = fs::path(folder.string() + ".after");
  const fs::path marker = fs::path(folder.string() + ".mounted");
  std::error_code ec;
  fs::remove_all(seed, ec);
  fs::remove_all(after, ec);
  fs::remove(marker, ec);
  // Throws if the folder does not exist. Leftovers of a stopped run are removed first, since a
  // rename onto a folder with content fails.
  fs::rename(folder, seed);
  fs::create_directory(folder);
  fs::create_directory(after);
  // The seed, the room left and a margin for what the file system keeps of its own.
  const std::uint64_t size = pages_of(room_of(seed) + free_bytes) + 64 * kPage;
  // The second "sh" is the script's $0, so folder to free_bytes are $1 to $6, and shift 6 leaves
  // the program and its arguments.
  std::vector<std::string> args = {"unshare",
                                   "--user",
                                   "--map-root-user",
                                   "--mount",
                                   "--",
                                   "/bin/sh",
                                   "-c",
                                   kScript,
                                   "sh",
                                   folder.string(),
                                   seed.string(),
                                   after.string(),
                                   marker.string(),
                                   std::to_string(size),
                                   std::to_string(free_bytes),
                                   program.string()};
  for (std::size_t n = 1; n < argv.size(); ++n) args.push_back(argv[n]);
  out.run = run_program("/usr/bin/unshare", args, env);
  const std::string told = read_all(marker);
  out.mounted = !told.empty();
  fs::remove(marker, ec);
  fs::remove(folder, ec);  // the empty folder the disk was mounted on
  // The seed was only read, so renaming it back gives the caller the old content.
  if (!out.mounted) {
    fs::remove_all(after, ec);
    fs::rename(seed, folder);
    return out;
  }
  // A script that ended early leaves one number and no space, and used keeps its default. "40960
  // 36864" gives 4096.
  if (const auto space = told.find(' '); space != std::string::npos) {
    const std::uint64_t start = std::stoull(told.substr(0, space));
    const std::uint64_t end = std::stoull(told.substr(space + 1));
    out.used = start > end ? start - end : 0;
  }
  fs::remove_all(seed, ec);
  fs::rename(after, folder);
  return out;
}

}  // namespace testing_support
