// The input script's parser (PENWICK_INPUT): any text gives steps or one error naming its line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<host::ScriptStep> steps;
  std::string error;
  bool parsed = host::ParseInputScript(
      std::string_view(reinterpret_cast<const char*>(data), size), &steps, &error);
  if (parsed != error.empty() || (!parsed && !steps.empty())) __builtin_trap();
  for (const host::ScriptStep& step : steps) {
    for (const auto& combo : step.combos) {
      if (combo.empty()) __builtin_trap();
      for (const host::DeviceKey* key : combo) {
        if (key == nullptr) __builtin_trap();
      }
    }
  }
  return 0;
}
