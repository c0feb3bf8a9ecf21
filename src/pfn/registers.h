#pragma once
// The coefficient registers: c0..c22, k0..k22, m0..m22. Each holds
// UNSET_COEFF until the function selection loads it; the evaluators only
// read them. k: breakpoints, m: slopes, c: intercepts and polynomial
// coefficients (the Gaussian uses m0, c0, k0, k1 in roles of its own).

namespace vantrel {

/// Marks a register that was never loaded.
inline constexpr double UNSET_COEFF = -80808.08;

#define VANTREL_DECLARE_REGISTERS(f)                                             \
  extern double f##0, f##1, f##2, f##3, f##4, f##5, f##6, f##7, f##8, f##9,      \
      f##10, f##11, f##12, f##13, f##14, f##15, f##16, f##17, f##18, f##19, f##20, \
      f##21, f##22;
VANTREL_DECLARE_REGISTERS(c)
VANTREL_DECLARE_REGISTERS(k)
VANTREL_DECLARE_REGISTERS(m)
#undef VANTREL_DECLARE_REGISTERS

/// Put UNSET_COEFF back into all 69 registers.
void reset_pfn_registers();

/// Register addresses by segment: 0..19 c0..c19, 20..39 k0..k19,
/// 40..59 m0..m19. Filled by setup_coeffs_ptr_arr.
extern double* coeffs_ptr_arr[60];
void setup_coeffs_ptr_arr();

}  // namespace vantrel
