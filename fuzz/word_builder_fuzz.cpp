// The Word 97 builder's text import over hostile input: the input is imported as single-byte
// text, the built document opened through the model and its text read back; it must hold the
// input with its line ends made paragraph marks and no control byte that Word's text gives a
// meaning (cell, field, note or picture marks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/tests/TestFiles.h"
#include "word/doc/DWordBuilder.h"
#include "word/doc/tests/DocTestSupport.h"

using namespace word;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testfiles::TempFile text("builderfuzz");
  text.Write(std::vector<uint8_t>(data, data + size));
  testfiles::TempFile doc("builderfuzz");
  VFile source;
  VFile output;
  if (source.SetPath(text.device()) != kOk || source.Open(1) != kOk) return 0;
  if (output.SetPath(doc.device()) != kOk) return 0;
  DWordBuilder builder;
  if (builder.Build(&output, &source) != kOk) abort();
  source.Close();
  doctest::Session session;
  if (doctest::OpenDocument(&session, doc.native()) != kOk) abort();
  doctest::LoadedText loaded;
  doctest::Load(&session, &loaded);
  if (loaded.result != kOk) abort();
  std::u16string read;
  const uint32_t length = session.model->GetFib()->GetMainTextLength();
  if (doctest::ReadRange(&loaded, 0, length, &read) != kOk) abort();
  size_t marks = 0;
  for (char16_t c : read) {
    if (c == 13) ++marks;
    if (c < 32 && c != 9 && c != 11 && c != 12 && c != 13) abort();
  }
  size_t ends = 1;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 13 || (data[i] == 10 && (i == 0 || data[i - 1] != 13))) ++ends;
  }
  if (marks != ends) abort();
  return 0;
}
