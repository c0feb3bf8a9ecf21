# Two entry points for a fresh clone:
#   make run   Release build, then the default simulation in examples/
#   make test  build everything and run every test
BUILD_TYPE ?= RelWithDebInfo
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
RUN_DIR := $(RELEASE_DIR)/run

.PHONY: all build release run test clean

all: build

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

release:
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target vantrel

# The default simulation runs in a scratch folder holding a copy of the
# default coefficient file, so its seed file never lands in the work tree.
run: release
	mkdir -p $(RUN_DIR)
	cp examples/test_pfn_coeffs_pfn1.txt $(RUN_DIR)/
	cd $(RUN_DIR) && ../vantrel

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR)
