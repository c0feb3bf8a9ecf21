# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu,
# linked statically so that qemu-aarch64 runs it without a target sysroot:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
#   cmake --build build-aarch64 --target vantrel
#   qemu-aarch64 build-aarch64/vantrel
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(vantrel_triple aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-static.cmake)
