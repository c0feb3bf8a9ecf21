# Two entry points for a fresh clone:
#   make run   Release build, then the default simulation in build-release/run/
#   make test  build everything and run every test
# and the fast loop of development:
#   make check build the test binaries of every library and run them
# Both first check the Debian packages they need with scripts/deps, which
# installs the missing ones when run as root and otherwise prints the
# apt-get line to run. For developers: make install PREFIX=P (and make
# uninstall PREFIX=P), make bench
# and make fuzz (below).
BUILD_TYPE ?= RelWithDebInfo
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
RUN_DIR := $(RELEASE_DIR)/run
PREFIX ?= /usr/local
# The prerequisites check; DEPS=true skips it.
DEPS ?= scripts/deps

.PHONY: all build release run test check install uninstall clean web

all: build

build:
	$(DEPS) build bench python
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The Release build of every installed program, so that after make run
# cmake --install $(RELEASE_DIR) --prefix P installs a whole copy too.
release:
	$(DEPS) build python
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target vantrel_installed

# The default simulation runs in a scratch folder holding a copy of the
# default coefficient file, so its seed file never lands in the work tree.
run: release
	mkdir -p $(RUN_DIR)
	cp examples/test_pfn_coeffs_pfn1.txt $(RUN_DIR)/
	cd $(RUN_DIR) && ../vantrel

# Every group of scripts/deps: the tools' tests need GNU parallel,
# matplotlib and SciPy, the manual pages' test mandoc, and the cross-platform and
# cluster tests their compilers and daemons.
test: build
	$(DEPS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The inner loop: the C++ test binaries of every library (with the programs
# their end-to-end tests run) built and run, the tests labelled "unit";
# not the tools', documents', cross-check or cluster tests, which make test
# runs too.
check:
	$(DEPS) build tests
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vantrel_unit_tests
	cd $(BUILD_DIR) && ctest -L unit --output-on-failure -j $(JOBS)

# The design calculator for the browser: the exact engine compiled to
# WebAssembly by Debian's emscripten, and WEB_DIR/index.html, one file that
# opens from disk with no server (WEB_DIR/vantrel-engine.js is the module
# alone, for node).
# emscripten's optimiser needs Debian's node modules, which this node may
# not search on its own.
WEB_DIR ?= build-web
web: export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))
web:
	$(DEPS) build web
	emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(WEB_DIR) -j $(JOBS) --target vantrel_web

# The Release build installed under PREFIX: the programs and the tools in
# PREFIX/bin, the example coefficient files in PREFIX/share/vantrel/examples,
# the manual pages in PREFIX/share/man/man1.
install: release
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

# Removes from PREFIX exactly the files make install puts there, and the
# folders of vantrel's own that are then empty; other files stay.
uninstall:
	cmake -DBUILD_DIR=$(RELEASE_DIR) -DPREFIX=$(PREFIX) -P cmake/uninstall.cmake

# Benchmarks on the Release build: the floor loops, run_block per trial, the
# default simulation in process (its ratio to the floors is printed last),
# then vantrel timed against vantrel-floor and vantrel-fast-floor (and the
# fastest known loop, when FASTEST_LOOP_SRC is there) as whole processes,
# in turn round after round, for the default invocation and for n_repeats
# 1000, with the median ratios and vantrel's own peak memory; one
# invocation after BENCH_IDLE seconds of idleness against vantrel-floor;
# each catalogue function against the linear one; the slowest
# configurations, both paired with BENCH_BASELINE (an earlier vantrel) when
# it is given; a 600-point sweep on BENCH_SWEEP_JOBS jobs (default: the
# processors) against its ideal; last vantrel-exact timed against vantrel for
# the default and a slow setting, then setting by setting over the catalogue,
# rules 2-4 and steps in small ratios (BENCH_TABLE_ROUNDS rounds each); last
# vantrel-search on 300 default-size designs paired with a vantrel-exact
# process per design, and a 1000-design search over five logistic observers
# BENCH_SEARCH_RUNS times; and a call of the Python module against the
# engine's own work in process.
BENCH_RUNS ?= 21
BENCH_TABLE_ROUNDS ?= 3
BENCH_SEARCH_RUNS ?= 3
BENCH_IDLE ?= 3
BENCH_BASELINE ?=
BENCH_SWEEP_JOBS ?=
# BENCH_CPU=K runs every timed program but the sweep on processor K only.
BENCH_CPU ?=
# The fastest known loop of the default invocation, a yardstick kept beside
# the checkout (not part of the project): built as its header says and
# timed beside the default invocation when the file is there.
FASTEST_LOOP_SRC ?= ../shared/bench/fastest_loop.c
FASTEST_LOOP_CC ?= gcc
FASTEST_LOOP := $(RELEASE_DIR)/bench/fastest_loop

.PHONY: bench

bench:
	$(DEPS) build bench python
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target vantrel vantrel-floor vantrel-fast-floor \
	  vantrel-peak-memory vantrel_bench vantrel-exact vantrel-search vantrel_python
	@if [ -x $(RELEASE_DIR)/bench/vantrel_bench ]; then $(RELEASE_DIR)/bench/vantrel_bench; fi
	$(if $(wildcard $(FASTEST_LOOP_SRC)),$(FASTEST_LOOP_CC) -O2 -DFASTSEED=1 -DBULK=1 -DBRANCHLESS=1 \
	  -o $(FASTEST_LOOP) $(FASTEST_LOOP_SRC) -lm)
	python3 bench/side_by_side.py $(RELEASE_DIR)/vantrel $(RELEASE_DIR)/bench/vantrel-floor \
	  $(RELEASE_DIR)/bench/vantrel-fast-floor examples/test_pfn_coeffs_pfn1.txt --runs $(BENCH_RUNS) \
	  --idle-pause $(BENCH_IDLE) --peak-memory $(RELEASE_DIR)/bench/vantrel-peak-memory \
	  $(if $(BENCH_BASELINE),--baseline $(BENCH_BASELINE)) $(if $(BENCH_CPU),--cpu $(BENCH_CPU)) \
	  $(if $(wildcard $(FASTEST_LOOP_SRC)),--fastest-loop $(FASTEST_LOOP)) \
	  --sweep tools/vantrel-sweep $(if $(BENCH_SWEEP_JOBS),--sweep-jobs $(BENCH_SWEEP_JOBS))
	python3 bench/exact_against_simulation.py $(RELEASE_DIR)/vantrel $(RELEASE_DIR)/vantrel-exact \
	  examples/test_pfn_coeffs_pfn1.txt --runs $(BENCH_RUNS)
	python3 bench/exact_table.py $(RELEASE_DIR)/vantrel $(RELEASE_DIR)/vantrel-exact examples \
	  --rounds $(BENCH_TABLE_ROUNDS)
	python3 bench/search_speed.py $(RELEASE_DIR)/vantrel-search $(RELEASE_DIR)/vantrel-exact \
	  --runs $(BENCH_RUNS) --logistic-runs $(BENCH_SEARCH_RUNS)
	/usr/bin/python3 src/python/bench_overhead.py $(RELEASE_DIR)/python --runs $(BENCH_RUNS)

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) $(WEB_DIR)

# Fuzzing with libFuzzer: the targets in fuzz/ are built with clang++ in
# their own folder, every library instrumented and checked by ASan + UBSan.
#   make fuzz-build                       build them only (CI does this)
#   make fuzz                             each target for FUZZ_SECONDS (60)
#   make fuzz FUZZ_SECONDS=3600 FUZZ_FLAGS=-fork=8
# Each target starts from its seed corpus fuzz/corpus/<target>/, copied into
# FUZZ_WORK/<target>/, where the inputs it finds accumulate from run to run.
# A crash, hang or sanitizer report stops make; the input that caused it is
# saved in FUZZ_DIR/findings/<target>/ and replays with
#   FUZZ_DIR/fuzz/fuzz_<target> FILE
FUZZ_DIR ?= build-fuzz
FUZZ_CXX ?= clang++
FUZZ_SECONDS ?= 60
FUZZ_FLAGS ?=
FUZZ_WORK ?= fuzz/corpus-work
FUZZ_TARGETS := coeff_file command_line

.PHONY: fuzz-build fuzz fuzz-coverage

fuzz-build:
	$(DEPS) build fuzz
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBUILD_TESTING=OFF -DVANTREL_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target vantrel_fuzzers

fuzz: fuzz-build
	@set -e; for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_WORK)/$$target $(FUZZ_DIR)/findings/$$target; \
	  cp fuzz/corpus/$$target/* $(FUZZ_WORK)/$$target/; \
	  echo "fuzz_$$target: $(FUZZ_SECONDS) seconds"; \
	  $(FUZZ_DIR)/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    -close_fd_mask=3 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/findings/$$target/ $(FUZZ_FLAGS) $(FUZZ_WORK)/$$target; \
	done

# Line coverage that each target reaches: every input of its seed corpus
# (and of FUZZ_WORK, where earlier runs left theirs) run once in a build
# instrumented for llvm-cov, then a report per source file the target links.
FUZZ_COV_DIR ?= build-fuzz-cov
LLVM_PROFDATA ?= llvm-profdata
LLVM_COV ?= llvm-cov

fuzz-coverage:
	$(MAKE) fuzz-build FUZZ_DIR=$(FUZZ_COV_DIR) CMAKE_FLAGS="$(CMAKE_FLAGS) -DVANTREL_FUZZ_COVERAGE=ON"
	@set -e; for target in $(FUZZ_TARGETS); do \
	  rm -f $(FUZZ_COV_DIR)/$$target.profraw; \
	  inputs=fuzz/corpus/$$target; \
	  if [ -d $(FUZZ_WORK)/$$target ]; then inputs="$$inputs $(FUZZ_WORK)/$$target"; fi; \
	  LLVM_PROFILE_FILE=$(FUZZ_COV_DIR)/$$target.profraw \
	    $(FUZZ_COV_DIR)/fuzz/fuzz_$$target -runs=0 -close_fd_mask=3 $$inputs >/dev/null 2>&1; \
	  $(LLVM_PROFDATA) merge -sparse $(FUZZ_COV_DIR)/$$target.profraw -o $(FUZZ_COV_DIR)/$$target.profdata; \
	  echo "fuzz_$$target, inputs from $$inputs:"; \
	  $(LLVM_COV) report $(FUZZ_COV_DIR)/fuzz/fuzz_$$target -instr-profile=$(FUZZ_COV_DIR)/$$target.profdata \
	    $(CURDIR)/src; \
	done
