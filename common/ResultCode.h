// The suite's 32-bit result code: 0 is success, errors are 0x0737MMNN (MM the module).
// System failures are passed on as the system's own error number.
#pragma once

#include <cstdint>

typedef uint32_t QRESULT;

constexpr QRESULT kOk = 0;
