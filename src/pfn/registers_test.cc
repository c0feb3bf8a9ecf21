/*
 * Checks that a reset clears registers set by hand and the segment count, and that the pointer
 * tables agree with the register numbers. The registers are globals, so both tests start from a
 * reset.
 */
#include "pfn/registers.h"

#include <gtest/gtest.h>

#include "pfn_test_util.h"

namespace vantrel {
namespace {

TEST(ResetPfnRegisters, MarksAllSixtyNineUnset) {
  reset_pfn_registers();
  c0 = 1;
  c22 = 2;
  k10 = 3;
  m19 = 4;
  pfn5_num_segments = 3;
  EXPECT_EQ("c0=1 c22=2 k10=3 m19=4", test_support::loaded_registers());
  reset_pfn_registers();
  EXPECT_EQ("", test_support::loaded_registers());
  // A literal, so that a changed marker fails here.
  EXPECT_EQ(-80808.08, k22);
  EXPECT_EQ(20, pfn5_num_segments);
}

// The tables by index name the registers of that number.
TEST(RegisterTables, IndexIsTheRegisterNumber) {
  reset_pfn_registers();
  *C_REGS[0] = 1;
  *C_REGS[22] = 2;
  *K_REGS[7] = 3;
  *K_REGS[19] = 4;
  *M_REGS[12] = 5;
  EXPECT_EQ(1, c0);
  EXPECT_EQ(2, c22);
  EXPECT_EQ(3, k7);
  EXPECT_EQ(4, k19);
  EXPECT_EQ(5, m12);
  EXPECT_EQ(-80808.08, c1);
  reset_pfn_registers();
}

}  // namespace
}  // namespace vantrel
