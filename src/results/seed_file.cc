#include "results/seed_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "results/whole_file.h"

namespace vantrel {
namespace {

int cannot_write(const char* name, int error) {
  std::fprintf(stderr, "Error: cannot write seed file %s: %s\n", name, std::strerror(error));
  return -1;
}

}  // namespace

int write_seed_file(std::int32_t start_seed, std::int32_t end_seed) {
  char text[128];
  std::snprintf(text, sizeof text, "Globally across runs:  start_seed\tend_seed\n%ld\t%ld",
                static_cast<long>(start_seed), static_cast<long>(end_seed));
  // A folder under either name is the user's: nothing is moved or removed.
  for (const char* name : {SEED_FILE, SEED_FILE_BACKUP}) {
    struct stat info;
    if (lstat(name, &info) == 0 && S_ISDIR(info.st_mode)) return cannot_write(name, EISDIR);
  }
  // The new file is on the device before it gets its name, and takes it in
  // one exchange with the old one, which then becomes the backup: the seed
  // file is whole at every moment, and after a power cut.
  UnpublishedFile seed_file;
  if (seed_file.write(SEED_FILE, text) != 0 || seed_file.sync() != 0)
    return cannot_write(SEED_FILE, errno);
  const int published = seed_file.publish_exchanging(SEED_FILE, SEED_FILE_BACKUP);
  if (published == 0) return 0;
  return cannot_write(published == -2 ? SEED_FILE_BACKUP : SEED_FILE, errno);
}

}  // namespace vantrel
