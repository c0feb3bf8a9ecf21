"""What the tools know of vantrel itself: its version, the correct answers
in a row each rule needs, the names of its split results files and the
cutoff its unlimited pass writes. tests/facts_test.py holds each of them to
the C++ sources."""

# The program's version, as `vantrel --version` prints it.
VERSION = "1.00"

# vantrel's adaptive rules (adaptive_opt) and the correct answers in a row
# each needs to move the level; one incorrect answer moves it back.
CORRECT_IN_A_ROW = {2: 2, -2: 2, 3: 3, -3: 3, 4: 4, -4: 4, 999: 2}

UNLIMITED_SUFFIX = ".stdev_unlimited.txt"

CUTOFF_SUFFIX = ".stdev_is_finite.txt"

# The stdev_cutoff that the unlimited pass writes in field 1.
UNLIMITED_CUTOFF = 999.99
