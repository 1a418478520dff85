// libFuzzer entry for the page-call path; see ipc_fuzz.hpp. Built with -DSEDORIN_FUZZ=ON under clang.
#include <cstddef>
#include <cstdint>

#include "host/ipc_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sedorin::fuzz_ipc_once(data, size);
  return 0;
}
