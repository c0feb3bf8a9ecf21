#pragma once
// The coefficient registers: c0..c22, k0..k22, m0..m22. Each holds
// UNSET_COEFF until the function selection loads it; the evaluators only
// read them. k: breakpoints, m: slopes, c: intercepts and polynomial
// coefficients (the Gaussian and the functions with a lapse rate use m0, c0,
// k0, k1, the Gumbel c1 too, in roles of their own).

namespace vantrel {

/// Marks a register that was never loaded.
inline constexpr double UNSET_COEFF = -80808.08;

/// Registers per family (index 0 to 22).
inline constexpr int NUM_REGISTERS_PER_FAMILY = 23;

#define VANTREL_DECLARE_REGISTERS(f)                                                             \
  extern double f##0, f##1, f##2, f##3, f##4, f##5, f##6, f##7, f##8, f##9, f##10, f##11, f##12, \
      f##13, f##14, f##15, f##16, f##17, f##18, f##19, f##20, f##21, f##22;
VANTREL_DECLARE_REGISTERS(c)
VANTREL_DECLARE_REGISTERS(k)
VANTREL_DECLARE_REGISTERS(m)
#undef VANTREL_DECLARE_REGISTERS

/// The registers of each family by index: C_REGS[12] is &c12.
inline constexpr double* const C_REGS[NUM_REGISTERS_PER_FAMILY] = {
    &c0,  &c1,  &c2,  &c3,  &c4,  &c5,  &c6,  &c7,  &c8,  &c9,  &c10, &c11,
    &c12, &c13, &c14, &c15, &c16, &c17, &c18, &c19, &c20, &c21, &c22};
inline constexpr double* const K_REGS[NUM_REGISTERS_PER_FAMILY] = {
    &k0,  &k1,  &k2,  &k3,  &k4,  &k5,  &k6,  &k7,  &k8,  &k9,  &k10, &k11,
    &k12, &k13, &k14, &k15, &k16, &k17, &k18, &k19, &k20, &k21, &k22};
inline constexpr double* const M_REGS[NUM_REGISTERS_PER_FAMILY] = {
    &m0,  &m1,  &m2,  &m3,  &m4,  &m5,  &m6,  &m7,  &m8,  &m9,  &m10, &m11,
    &m12, &m13, &m14, &m15, &m16, &m17, &m18, &m19, &m20, &m21, &m22};

/// Most segments of the piecewise-linear function.
inline constexpr int MAX_PFN5_SEGMENTS = 20;

/// Segments of the piecewise-linear set in force, 1 to MAX_PFN5_SEGMENTS.
/// pfn5 compares the breakpoints of all segments but the last and evaluates
/// every other level on the last one, so a level above the last loaded
/// breakpoint stays on the last loaded segment. MAX_PFN5_SEGMENTS (every
/// breakpoint k0..k18 compared, the rest on segment 19) until the
/// piecewise-linear selection loads a set.
extern int pfn5_num_segments;

/// Put UNSET_COEFF back into all 69 registers and MAX_PFN5_SEGMENTS into
/// pfn5_num_segments.
void reset_pfn_registers();

}  // namespace vantrel
