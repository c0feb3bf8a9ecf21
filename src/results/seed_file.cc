#include "results/seed_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "results/whole_file.h"

namespace vantrel {

int write_seed_file(std::int32_t start_seed, std::int32_t end_seed) {
  char text[128];
  std::snprintf(text, sizeof text, "Globally across runs:  start_seed\tend_seed\n%ld\t%ld",
                static_cast<long>(start_seed), static_cast<long>(end_seed));
  // The new file is complete before the old one moves; the old one is
  // linked as the backup, so a seed file is there at every moment.
  UnpublishedFile seed_file;
  bool ok = seed_file.write(SEED_FILE, text) == 0;
  if (ok && link_over(SEED_FILE, SEED_FILE_BACKUP) != 0 && errno != ENOENT) {
    // No hard links on this file system: the backup by renaming, with a
    // moment without a seed file.
    std::rename(SEED_FILE, SEED_FILE_BACKUP);
  }
  ok = ok && seed_file.publish_replacing(SEED_FILE) == 0;
  if (!ok)
    std::fprintf(stderr, "Error: cannot write seed file %s: %s\n", SEED_FILE, std::strerror(errno));
  return ok ? 0 : -1;
}

}  // namespace vantrel
