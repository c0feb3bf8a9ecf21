/*
 * Defines the storage behind the 69 coefficient registers and the segment count. Each register
 * starts at UNSET_COEFF, and one function puts that state back through the pointer tables.
 */
#include "pfn/registers.h"

namespace vantrel {

#define VANTREL_DEFINE_REGISTERS(f)                                                          \
  double f##0 = UNSET_COEFF, f##1 = UNSET_COEFF, f##2 = UNSET_COEFF, f##3 = UNSET_COEFF,     \
         f##4 = UNSET_COEFF, f##5 = UNSET_COEFF, f##6 = UNSET_COEFF, f##7 = UNSET_COEFF,     \
         f##8 = UNSET_COEFF, f##9 = UNSET_COEFF, f##10 = UNSET_COEFF, f##11 = UNSET_COEFF,   \
         f##12 = UNSET_COEFF, f##13 = UNSET_COEFF, f##14 = UNSET_COEFF, f##15 = UNSET_COEFF, \
         f##16 = UNSET_COEFF, f##17 = UNSET_COEFF, f##18 = UNSET_COEFF, f##19 = UNSET_COEFF, \
         f##20 = UNSET_COEFF, f##21 = UNSET_COEFF, f##22 = UNSET_COEFF;
VANTREL_DEFINE_REGISTERS(c)
VANTREL_DEFINE_REGISTERS(k)
VANTREL_DEFINE_REGISTERS(m)
#undef VANTREL_DEFINE_REGISTERS

int pfn5_num_segments = MAX_PFN5_SEGMENTS;

// initialize_pfn does not call this: registers left over from an earlier selection stay loaded
// until a caller resets them.
void reset_pfn_registers() {
  for (int idx = 0; idx < NUM_REGISTERS_PER_FAMILY; ++idx) {
    *C_REGS[idx] = UNSET_COEFF;
    *K_REGS[idx] = UNSET_COEFF;
    *M_REGS[idx] = UNSET_COEFF;
  }
  // A smaller count from an earlier set would otherwise outlive its breakpoints.
  pfn5_num_segments = MAX_PFN5_SEGMENTS;
}

}  // namespace vantrel
