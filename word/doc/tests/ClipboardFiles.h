// Clipboard files for the binary model's copy and paste tests: the selection copied into a
// file of one clipboard format and read back, bytes pasted from such a file.
#pragma once

#include <cstdint>
#include <string>

#include "common/ResultCode.h"
#include "word/doc/tests/ModelLoadSupport.h"

namespace word {
namespace doctest {

// IModel::CopySelection into a file of the format in the model's folder; the file's bytes.
std::string CopyToBytes(LoadedModel* loaded, uint32_t format);
// The bytes written to a file in the model's folder and pasted at the selection.
QRESULT PasteBytes(LoadedModel* loaded, const std::string& bytes, uint32_t format);
// UTF-16LE bytes (a text copy) as text.
std::u16string FromUtf16Bytes(const std::string& bytes);

}  // namespace doctest
}  // namespace word
