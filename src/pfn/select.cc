#include "pfn/select.h"

#include <cstdio>

#include "pfn/functions.h"
#include "pfn/registers.h"
#include "staircase/print_value.h"
#include "staircase/rules.h"

namespace vantrel {

namespace {

// Cases 1, 2, 3 and 6 copy fixed positions of the vector; a set shorter than
// that would hand them values the loader never wrote.
bool refuse_short_set(int pfn_opt, int n_needed, int count) {
  if (count >= n_needed) return false;
  std::fprintf(stderr,
               "Error in initialize_pfn;  pfn_opt = %d needs %d coefficients, the set has %d.\n\n",
               pfn_opt, n_needed, count);
  return true;
}

// Piecewise-linear set: triplets k, m, c by segment. Returns false (nothing
// loaded, nothing printed) unless the count is 3 to 60 and a multiple of 3.
bool select_piecewise_linear(const PfnCoeffs& pfn_coeffs, int count, int verbose) {
  setup_coeffs_ptr_arr();
  const int num_segments = count / 3;
  if (count < 1 || count % 3 != 0 || num_segments > MAX_PFN5_SEGMENTS) return false;
  for (int segment = 0; segment < num_segments; ++segment) {
    *coeffs_ptr_arr[20 + segment] = pfn_coeffs[3 * segment + 1];
    *coeffs_ptr_arr[40 + segment] = pfn_coeffs[3 * segment + 2];
    *coeffs_ptr_arr[segment] = pfn_coeffs[3 * segment + 3];
  }
  pfn5_num_segments = num_segments;
  if (verbose) {
    std::printf("pfn[5] chosen: piecewise-linear,  num_segments = %2d,  total num_coeffs = %2d\n",
                num_segments, count);
    for (int segment = 0; segment < num_segments; ++segment)
      std::printf("linear segment %2d:    k = %9.4f,    m = %9.4f,   c = %9.4f\n", segment,
                  print_value(*K_REGS[segment]), print_value(*M_REGS[segment]),
                  print_value(*C_REGS[segment]));
    std::printf("\n");
  }
  return true;
}

void print_poly_linear_segment(const PfnCoeffs& pfn_coeffs, int segment) {
  std::printf("  linear segment %d:    k = %9.4f,    m = %9.4f,   c = %9.4f\n", segment,
              print_value(pfn_coeffs[3 * segment + 1]), print_value(pfn_coeffs[3 * segment + 2]),
              print_value(pfn_coeffs[3 * segment + 3]));
}

// Piecewise-polynomial set of degree count - 14: four linear segments, the
// polynomial's breakpoint, then its coefficients from the constant term up.
// Returns false after its message when the count does not fit pfn_opt.
bool select_piecewise_polynomial(int pfn_opt, const PfnCoeffs& pfn_coeffs, int count, int verbose,
                                 NameBuf& pfn_name) {
  const int degree = count - 14;
  const bool accepted = pfn_opt == 22 ? count == 26 : degree == pfn_opt - 10;
  if (!accepted) {
    std::fprintf(stderr, "Error in initialize_pfn for piecewise linear and polynomial mix:\n");
    std::fprintf(stderr, "  pfn_opt    = %2d (implied degree = %d),\n", pfn_opt, pfn_opt - 10);
    std::fprintf(stderr, "  num_coeffs = %2d (implied degree = %d), \n", count, count - 14);
    return false;
  }
  std::snprintf(pfn_name, sizeof pfn_name, "linear_and_polynomial_degree_%d", degree);

  double* const segment_regs[13] = {&k0, &m0, &c0, &k1, &m1, &c1, &k2,
                                    &m2, &c2, &k3, &m3, &c3, &k10};
  for (int reg_idx = 0; reg_idx < 13; ++reg_idx) *segment_regs[reg_idx] = pfn_coeffs[reg_idx + 1];
  for (int power = 0; power <= degree && 10 + power < NUM_REGISTERS_PER_FAMILY; ++power)
    *C_REGS[10 + power] = pfn_coeffs[14 + power];

  if (verbose) {
    std::printf("pfn[%d] chosen: piecewise linear and polynomial of degree %d\n", pfn_opt, degree);
    print_poly_linear_segment(pfn_coeffs, 0);
    print_poly_linear_segment(pfn_coeffs, 1);
    std::printf("polynomial segment: ");
    for (int power = 0; power <= degree; ++power)
      std::printf(" c%d = %.4f,", power, print_value(pfn_coeffs[14 + power]));
    std::printf("\n");
    print_poly_linear_segment(pfn_coeffs, 2);
    print_poly_linear_segment(pfn_coeffs, 3);
  }
  return true;
}

}  // namespace

PsychometricFn initialize_pfn(int pfn_opt, PfnArr& pfn_arr, const PfnCoeffs& pfn_coeffs,
                              int verbose, NameBuf& pfn_name) {
  for (PsychometricFn& slot : pfn_arr) slot = nullptr;
  pfn_arr[1] = pfn1;
  pfn_arr[2] = pfn2;
  pfn_arr[3] = pfn3;
  pfn_arr[5] = pfn5;
  pfn_arr[6] = pfn6;
  pfn_arr[12] = pfn12;
  pfn_arr[13] = pfn13;
  pfn_arr[14] = pfn14;
  pfn_arr[15] = pfn15;
  pfn_arr[16] = pfn16;
  pfn_arr[22] = pfn22;

  if (pfn_opt < 0 || pfn_opt >= PFN_ARR_LEN || !pfn_arr[pfn_opt]) {
    std::fprintf(stderr, "Error in initialize_pfn;  pfn_opt = %d,  pfn_arr[%d] = NULL. \n\n",
                 pfn_opt, pfn_opt);
    return nullptr;
  }
  std::printf("\n");

  const int count = pfn_coeff_count(pfn_coeffs);
  bool loaded = true;
  switch (pfn_opt) {
    case 1:
      std::snprintf(pfn_name, sizeof pfn_name, "linear");
      if (refuse_short_set(pfn_opt, 2, count)) return nullptr;
      c1 = pfn_coeffs[1];
      c0 = pfn_coeffs[2];
      if (verbose)
        std::printf("pfn[1] chosen: linear:  slope = %.4f,  intercept = %.4f\n", print_value(c1),
                    print_value(c0));
      break;
    case 2:
      std::snprintf(pfn_name, sizeof pfn_name, "quadratic");
      if (refuse_short_set(pfn_opt, 3, count)) return nullptr;
      c2 = pfn_coeffs[1];
      c1 = pfn_coeffs[2];
      c0 = pfn_coeffs[3];
      if (verbose)
        std::printf("pfn[2] chosen: quadratic:  c2 = %.4f,  c1 = %.4f,  c0 = %.4f\n",
                    print_value(c2), print_value(c1), print_value(c0));
      break;
    case 3:
      std::snprintf(pfn_name, sizeof pfn_name, "cubic");
      if (refuse_short_set(pfn_opt, 4, count)) return nullptr;
      c3 = pfn_coeffs[1];
      c2 = pfn_coeffs[2];
      c1 = pfn_coeffs[3];
      c0 = pfn_coeffs[4];
      if (verbose)
        std::printf("pfn[3] chosen: cubic:  c3 = %.4f,   c2 = %.4f,  c1 = %.4f,  c0 = %.4f\n",
                    print_value(c3), print_value(c2), print_value(c1), print_value(c0));
      break;
    case 5:
      std::snprintf(pfn_name, sizeof pfn_name, "piecewise-linear");
      loaded = select_piecewise_linear(pfn_coeffs, count, verbose);
      break;
    case 6:
      std::snprintf(pfn_name, sizeof pfn_name, "Gaussian_cdf");
      if (refuse_short_set(pfn_opt, 3, count)) return nullptr;
      m0 = pfn_coeffs[1];
      c0 = pfn_coeffs[2];
      k0 = pfn_coeffs[3];
      k1 = perfect_performance - chance_performance;
      break;
    default:  // 12 to 16 and 22, the only other filled slots
      if (!select_piecewise_polynomial(pfn_opt, pfn_coeffs, count, verbose, pfn_name))
        return nullptr;
      break;
  }
  std::printf("\n");
  return loaded ? pfn_arr[pfn_opt] : nullptr;
}

}  // namespace vantrel
