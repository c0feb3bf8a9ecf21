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
  EXPECT_EQ(-80808.08, k22);
  EXPECT_EQ(20, pfn5_num_segments);
}

TEST(SetupCoeffsPtrArr, OrdersRegistersBySegment) {
  setup_coeffs_ptr_arr();
  EXPECT_EQ(&c0, coeffs_ptr_arr[0]);
  EXPECT_EQ(&c19, coeffs_ptr_arr[19]);
  EXPECT_EQ(&k0, coeffs_ptr_arr[20]);
  EXPECT_EQ(&k7, coeffs_ptr_arr[27]);
  EXPECT_EQ(&k19, coeffs_ptr_arr[39]);
  EXPECT_EQ(&m0, coeffs_ptr_arr[40]);
  EXPECT_EQ(&m19, coeffs_ptr_arr[59]);
}

}  // namespace
}  // namespace vantrel
