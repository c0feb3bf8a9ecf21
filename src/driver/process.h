#pragma once
// What the process needs before it writes anything.

namespace vantrel {

/// Open each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
/// no file opened later can take the place of a standard stream (a results
/// file opened as descriptor 1 would receive everything meant for standard
/// output); and ignore SIGXFSZ, so that a write beyond the file-size limit
/// (ulimit -f) fails with EFBIG and is reported like a full disk instead of
/// ending the process without a word. Returns 0, or -1 when /dev/null
/// cannot be opened (after a message, where standard error is open).
///
/// Example: started as `vantrel ... r.txt >&-`, the listing and the closing
/// lines go to /dev/null and r.txt holds only results.
[[nodiscard]] int prepare_process();

}  // namespace vantrel
