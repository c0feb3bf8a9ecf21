/*
 * Turns a function number and a coefficient vector into a function ready to evaluate. The
 * catalogue fills the caller's table, find_pfn picks the entry, and the code for its family checks
 * the count, copies the values into the global registers and describes them on listing. Values
 * start at index 1 of the vector. A refused set yields nullptr and leaves the registers as they
 * were. Nothing here resets registers, so a caller who switches functions must do that first if
 * unused ones are to read UNSET_COEFF.
 */
#include "pfn/select.h"

#include <cstdio>

#include "pfn/catalogue.h"
#include "pfn/registers.h"
#include "pfn/select_lapse.h"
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
bool select_piecewise_linear(const PfnCoeffs& pfn_coeffs, int count, std::FILE* listing) {
  const int num_segments = count / 3;
  // 59 values leave a remainder of 2, and 63 make 21 segments, one too many. A count of 0 passes
  // the remainder test, so it needs its own check.
  if (count < 1 || count % 3 != 0 || num_segments > MAX_PFN5_SEGMENTS) return false;
  for (int segment = 0; segment < num_segments; ++segment) {
    *K_REGS[segment] = pfn_coeffs[3 * segment + 1];
    *M_REGS[segment] = pfn_coeffs[3 * segment + 2];
    *C_REGS[segment] = pfn_coeffs[3 * segment + 3];
  }
  // pfn5 evaluates the highest levels on the last segment, so this must match the registers just
  // loaded.
  pfn5_num_segments = num_segments;
  if (listing) {
    std::fprintf(listing,
                 "pfn[5] chosen: piecewise-linear,  num_segments = %2d,  total num_coeffs = %2d\n",
                 num_segments, count);
    for (int segment = 0; segment < num_segments; ++segment)
      std::fprintf(listing, "linear segment %2d:    k = %9.4f,    m = %9.4f,   c = %9.4f\n",
                   segment, print_value(*K_REGS[segment]), print_value(*M_REGS[segment]),
                   print_value(*C_REGS[segment]));
    std::fprintf(listing, "\n");
  }
  return true;
}

// Polynomial of degree 1 to 3: its coefficients from the highest power
// down, c(degree) to c0.
void select_polynomial(const PfnCoeffs& pfn_coeffs, int degree, std::FILE* listing) {
  // With degree 2 and {3, 0.002, -0.78, 100}, index 1 goes to c2, index 2 to c1 and index 3 to c0.
  for (int power = degree; power >= 0; --power) *C_REGS[power] = pfn_coeffs[degree - power + 1];
  if (!listing) return;
  if (degree == 1) {
    std::fprintf(listing, "pfn[1] chosen: linear:  slope = %.4f,  intercept = %.4f\n",
                 print_value(c1), print_value(c0));
  } else if (degree == 2) {
    std::fprintf(listing, "pfn[2] chosen: quadratic:  c2 = %.4f,  c1 = %.4f,  c0 = %.4f\n",
                 print_value(c2), print_value(c1), print_value(c0));
  } else {
    std::fprintf(listing, "pfn[3] chosen: cubic:  c3 = %.4f,   c2 = %.4f,  c1 = %.4f,  c0 = %.4f\n",
                 print_value(c3), print_value(c2), print_value(c1), print_value(c0));
  }
}

// Reads the vector rather than the registers; segment 2, for instance, takes indices 7, 8 and 9.
void print_poly_linear_segment(std::FILE* listing, const PfnCoeffs& pfn_coeffs, int segment) {
  std::fprintf(listing, "  linear segment %d:    k = %9.4f,    m = %9.4f,   c = %9.4f\n", segment,
               print_value(pfn_coeffs[3 * segment + 1]), print_value(pfn_coeffs[3 * segment + 2]),
               print_value(pfn_coeffs[3 * segment + 3]));
}

// Piecewise-polynomial set of degree count - 14: four linear segments, the
// polynomial's breakpoint, then its coefficients from the constant term up.
// Returns false after its message when the count does not fit pfn_opt.
bool select_piecewise_polynomial(const CatalogueEntry& entry, const PfnCoeffs& pfn_coeffs,
                                 int count, std::FILE* listing, NameBuf& pfn_name) {
  const int pfn_opt = entry.pfn_opt;
  const int degree = count - 14;
  // Checked before any register or the name is written. With pfn_opt 12 and 17 values the message
  // sets degree 2 against degree 3.
  if (count != entry.num_coeffs) {
    std::fprintf(stderr, "Error in initialize_pfn for piecewise linear and polynomial mix:\n");
    std::fprintf(stderr, "  pfn_opt    = %2d (implied degree = %d),\n", pfn_opt, pfn_opt - 10);
    std::fprintf(stderr, "  num_coeffs = %2d (implied degree = %d), \n", count, count - 14);
    return false;
  }
  std::snprintf(pfn_name, sizeof pfn_name, "%s", entry.name);

  // Indices 1 to 12 hold k, m, c of the four segments, and index 13 the polynomial's breakpoint.
  // That one goes to k10, clear of k0 to k3.
  double* const segment_regs[13] = {&k0, &m0, &c0, &k1, &m1, &c1, &k2,
                                    &m2, &c2, &k3, &m3, &c3, &k10};
  for (int reg_idx = 0; reg_idx < 13; ++reg_idx) *segment_regs[reg_idx] = pfn_coeffs[reg_idx + 1];
  // The polynomial starts at c10, clear of the intercepts c0 to c3. Degree 12 ends at c22, the
  // last register, and the second condition keeps the index inside the table.
  for (int power = 0; power <= degree && 10 + power < NUM_REGISTERS_PER_FAMILY; ++power)
    *C_REGS[10 + power] = pfn_coeffs[14 + power];

  if (listing) {
    std::fprintf(listing, "pfn[%d] chosen: piecewise linear and polynomial of degree %d\n", pfn_opt,
                 degree);
    print_poly_linear_segment(listing, pfn_coeffs, 0);
    print_poly_linear_segment(listing, pfn_coeffs, 1);
    std::fprintf(listing, "polynomial segment: ");
    // Numbers the coefficients by power, so the value held in c10 is listed as c0.
    for (int power = 0; power <= degree; ++power)
      std::fprintf(listing, " c%d = %.4f,", power, print_value(pfn_coeffs[14 + power]));
    std::fprintf(listing, "\n");
    print_poly_linear_segment(listing, pfn_coeffs, 2);
    print_poly_linear_segment(listing, pfn_coeffs, 3);
  }
  return true;
}

}  // namespace

PsychometricFn initialize_pfn(int pfn_opt, PfnArr& pfn_arr, const PfnCoeffs& pfn_coeffs,
                              std::FILE* listing, NameBuf& pfn_name) {
  // The caller's table may hold old pointers, and the catalogue fills only some of the slots.
  for (PsychometricFn& slot : pfn_arr) slot = nullptr;
  for (const CatalogueEntry& entry : PFN_CATALOGUE) pfn_arr[entry.pfn_opt] = entry.pfn;

  const CatalogueEntry* entry = find_pfn(pfn_opt);
  // Stands before the leading line feed, so a bad number leaves listing, name and registers
  // untouched.
  if (!entry) {
    std::fprintf(stderr, "Error in initialize_pfn;  pfn_opt = %d,  pfn_arr[%d] = NULL. \n\n",
                 pfn_opt, pfn_opt);
    return nullptr;
  }
  if (listing) std::fprintf(listing, "\n");

  const int count = pfn_coeff_count(pfn_coeffs);
  // The piecewise polynomials and the functions with a lapse rate take their
  // name only once their set fits.
  if (pfn_opt < 12) std::snprintf(pfn_name, sizeof pfn_name, "%s", entry->name);
  // Only the piecewise-linear case can clear this; its refusal still reaches the closing line
  // feed, while the others return at once.
  bool loaded = true;
  switch (pfn_opt) {
    case 1:
    case 2:
    case 3:
      if (refuse_short_set(pfn_opt, entry->num_coeffs, count)) return nullptr;
      select_polynomial(pfn_coeffs, pfn_opt, listing);
      break;
    case 5:
      loaded = select_piecewise_linear(pfn_coeffs, count, listing);
      break;
    case 6:
      if (refuse_short_set(pfn_opt, entry->num_coeffs, count)) return nullptr;
      m0 = pfn_coeffs[1];
      c0 = pfn_coeffs[2];
      k0 = pfn_coeffs[3];
      // Not from the set: the amplitude follows the experiment type, 100 - 50 = 50 in 2IFC.
      k1 = perfect_performance - chance_performance;
      break;
    case 31:
    case 32:
    case 33:
      if (!select_lapse_function(*entry, pfn_coeffs, count, listing)) return nullptr;
      std::snprintf(pfn_name, sizeof pfn_name, "%s", entry->name);
      break;
    default:  // 12 to 16 and 22, the only other filled slots
      if (!select_piecewise_polynomial(*entry, pfn_coeffs, count, listing, pfn_name))
        return nullptr;
      break;
  }
  if (listing) std::fprintf(listing, "\n");
  return loaded ? entry->pfn : nullptr;
}

}  // namespace vantrel
