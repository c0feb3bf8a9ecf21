#pragma once
// The seed file: the start and end seed of the latest complete invocation
// in the working folder, with the one before it kept as the backup.
//
// Example: after write_seed_file(7777777, 1234), ./brisvald_randseed holds
// "Globally across runs:  start_seed\tend_seed\n7777777\t1234" and
// ./brisvald_randseed_bak what ./brisvald_randseed held before.

#include <cstdint>

namespace vantrel {

/// The seed file and its backup, in the working folder.
inline constexpr const char* SEED_FILE = "./brisvald_randseed";
inline constexpr const char* SEED_FILE_BACKUP = "./brisvald_randseed_bak";

/// Rotate the seed file into its backup and write the new one:
/// "Globally across runs:  start_seed\tend_seed\n" then "%ld\t%ld", without
/// a final line feed. The new file is written unnamed, synced to the device
/// (fdatasync) and exchanged with the old seed file in one step, the old
/// one then renamed to the backup: a whole seed file is there at every
/// moment, and after a power cut it is the new one or the one before.
/// Where the file system refuses the exchange, the old file is linked as
/// the backup (renamed, without hard links) and the new one renamed over it.
/// Returns 0, or -1 after the message "Error: cannot write seed file NAME:
/// REASON": NAME is ./brisvald_randseed when the seed file is left as it
/// was (a folder under either name, "Is a directory", is named, and nothing
/// is moved or removed), ./brisvald_randseed_bak when the new seed file is
/// in place but the backup could not be made.
[[nodiscard]] int write_seed_file(std::int32_t start_seed, std::int32_t end_seed);

}  // namespace vantrel
