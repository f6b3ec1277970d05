// The form-file parser on any text: it accepts it or throws Exception, and
// never reads or writes outside what it was given.
#include <cstdint>
#include <string_view>

#include "vcl/form_file.h"
#include "vcl/vcl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    vcl::ParseFormFile(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const Exception&) {
  }
  return 0;
}
