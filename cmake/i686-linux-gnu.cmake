# Cross build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu, linked
# statically so that it runs without a target sysroot, on an x86-64 kernel
# directly or under qemu-i386. CMakeLists.txt adds SSE2 arithmetic:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
#         -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
#   cmake --build build-i686 --target vantrel
#   qemu-i386 build-i686/vantrel
set(CMAKE_SYSTEM_PROCESSOR i686)
set(vantrel_triple i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-static.cmake)
