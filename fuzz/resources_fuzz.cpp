// The resource file reader and the dialog template reader over arbitrary bytes: a file is
// refused or read whole, and nothing is read outside the bytes given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/dialogs/DialogTemplate.h"
#include "host/resources/ResourceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);  // 4-aligned, as a loaded file is
  host::resources::ResourceFile file;
  if (file.Parse(bytes.data(), bytes.size())) {
    for (const auto& entry : file.entries()) {
      const uint8_t* at = file.Bytes(entry);
      if (entry.type == host::resources::kTypeString) {
        volatile uint16_t length = host::resources::ReadU16(at);
        if (entry.size >= 2u + 2u * length) {
          volatile uint8_t last = at[entry.size - 1];
          (void)last;
        }
      }
      if (entry.type == host::resources::kTypeDialog) {
        host::dialogs::DialogTemplate parsed;
        host::dialogs::ParseDialogTemplate(at, entry.size, &parsed);
      }
    }
  }
  // The bytes as a template on their own.
  host::dialogs::DialogTemplate parsed;
  host::dialogs::ParseDialogTemplate(bytes.data(), bytes.size(), &parsed);
  return 0;
}
