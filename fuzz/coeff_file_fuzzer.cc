// libFuzzer target: the coefficient-file loader followed by the function
// selection, as an invocation runs them, then the selected function at a
// few levels.
//
// Input layout: byte 0 is pfn_opt (a signed byte, so out-of-range numbers
// come up too), bytes 1 to 4 are coeff_set_idx (little-endian, signed), and
// the remaining bytes are the coefficient file. Inputs shorter than five
// bytes are skipped.
//
// Besides the sanitizers, the target checks the loader's and the
// selection's contracts and aborts when one is broken.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pfn/coeff_file.h"
#include "pfn/registers.h"
#include "pfn/select.h"
#include "staircase/rules.h"

namespace {

/// The coefficient file every input is written to: made once per process
/// and unlinked at once, so that no run leaves it behind however it ends;
/// the loader reaches it through /proc/self/fd.
char coeff_path[64];
int coeff_fd = -1;

bool write_coeff_file(const std::uint8_t* data, std::size_t size) {
  if (ftruncate(coeff_fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = pwrite(coeff_fd, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "coeff_file_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* tmp = std::getenv("TMPDIR");
  char temp_name[512];
  std::snprintf(temp_name, sizeof temp_name, "%s/vantrel-fuzz-coeffs-XXXXXX",
                tmp && *tmp ? tmp : "/tmp");
  coeff_fd = mkstemp(temp_name);
  if (coeff_fd < 0) broken("cannot create the coefficient file");
  unlink(temp_name);
  std::snprintf(coeff_path, sizeof coeff_path, "/proc/self/fd/%d", coeff_fd);
  vantrel::NameBuf expt_name = "";
  vantrel::init_expt_opt(2, vantrel::perfect_performance, vantrel::chance_performance, expt_name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const int pfn_opt = static_cast<std::int8_t>(data[0]);
  const std::uint32_t idx_bits =
      static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8 |
      static_cast<std::uint32_t>(data[3]) << 16 | static_cast<std::uint32_t>(data[4]) << 24;
  const int coeff_set_idx = static_cast<std::int32_t>(idx_bits);
  if (!write_coeff_file(data + 5, size - 5)) broken("cannot write the coefficient file");

  vantrel::reset_pfn_registers();
  // A marker in every element shows what the loader wrote.
  constexpr double UNWRITTEN = -4242.5;
  vantrel::PfnCoeffs pfn_coeffs;
  for (double& value : pfn_coeffs) value = UNWRITTEN;
  if (vantrel::load_pfn_coeffs(pfn_opt, pfn_coeffs, coeff_path, coeff_set_idx, stdout) != 0) {
    if (pfn_coeffs[0] != 0) broken("a failed load left a count in element 0");
    return 0;
  }
  const int count = vantrel::pfn_coeff_count(pfn_coeffs);
  if (count < 0 || count > vantrel::MAX_PFN_COEFFS || pfn_coeffs[0] != count)
    broken("the count is not a whole number from 0 to 60");
  for (int idx = count + 1; idx <= vantrel::MAX_PFN_COEFFS; ++idx)
    if (std::memcmp(&pfn_coeffs[idx], &UNWRITTEN, sizeof UNWRITTEN) != 0)
      broken("the loader wrote beyond the count");

  vantrel::PfnArr pfn_arr;
  vantrel::NameBuf pfn_name;
  std::memset(pfn_name, 'x', sizeof pfn_name);
  pfn_name[sizeof pfn_name - 1] = '\0';
  const vantrel::PsychometricFn pfn =
      vantrel::initialize_pfn(pfn_opt, pfn_arr, pfn_coeffs, stdout, pfn_name);
  if (pfn_opt >= 0 && pfn_opt < vantrel::PFN_ARR_LEN && pfn && pfn != pfn_arr[pfn_opt])
    broken("the function returned is not the one in its slot");
  if (!pfn) return 0;
  if (std::strlen(pfn_name) >= sizeof pfn_name) broken("pfn_name is not terminated");

  // Levels on both sides of every breakpoint a selection may load.
  volatile double sink = 0;
  const double levels[] = {-1e300, -1e6, -1, 0, 1, 36, 100, 1e6, 1e300};
  for (double level : levels) sink = sink + pfn(level);
  for (double* breakpoint : vantrel::K_REGS) {
    sink = sink + pfn(*breakpoint);
    sink = sink + pfn(*breakpoint + 0.5);
  }
  return 0;
}
