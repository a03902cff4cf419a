// Picture data through IModel::GetPictureAt's stream (a file stream over the session copy
// through the platform binding, inflated for deflated metafiles): every corpus picture's
// bytes equal what tests/doc_pictures.py extracts with python3-olefile and zlib
// (data/doc_pictures.txt), with their kinds and (inline) sizes in twips.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/IQrnFileStream.h"
#include "common/IQrnInflateStream.h"
#include "common/IQrnStream.h"
#include "word/doc/DWordModel.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/ModelLoadSupport.h"

namespace word {
namespace {

using doctest::LoadedModel;

// The whole stream, read in pieces of an odd size as a decoder would.
std::vector<uint8_t> ReadAll(IQrnStream* stream) {
  std::vector<uint8_t> bytes;
  uint8_t buffer[1000];
  for (;;) {
    uint32_t read = 0;
    if (stream->Read(sizeof(buffer), buffer, &read) != kOk || read == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  return bytes;
}

// Where the two readers part: the fuzzed character pages of this file hold runs that overlap
// others (one from 6701 to 536877614 over the byte of the picture at cp 5001, beside its own
// run 7049..7050); the python reader takes the first run by start, the model the run that the
// page search finds, so for several inline pictures their picture locations differ.  Only its
// floating pictures are compared.
constexpr const char* kOverlappingRuns =
    "clusterfuzz-testcase-minimized-POIHWPFFuzzer-4892412469968896.doc";

TEST(PictureStreamTest, EveryCorpusPictureStreamsTheBytesOfItsBlip) {
  std::map<std::string, std::vector<std::vector<std::string>>> files;
  for (std::vector<std::string>& row : doctest::ReadOracleRows("doc_pictures.txt")) {
    if (row.size() == 8) files[row[0]].push_back(std::move(row));
  }
  ASSERT_FALSE(files.empty());
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  uint32_t streamed = 0, inflated = 0, floating = 0;
  for (const auto& [name, pictures] : files) {
    SCOPED_TRACE(name);
    LoadedModel loaded(doctest::CorpusDocument(name.c_str()));
    // Documents the model refuses (their codes are ModelLoadTest's) have no pictures to ask.
    if (loaded.result != kOk) continue;
    std::u16string text;
    ASSERT_EQ(kOk, loaded.StoryText(0, &text));
    uint32_t inline_with_data = 0;
    for (const std::vector<std::string>& p : pictures) {
      const bool is_floating = p[1] == "F";
      const uint32_t cp = static_cast<uint32_t>(std::stoul(p[2]));
      SCOPED_TRACE(p[1] + " " + p[2]);
      if (!is_floating && name == kOverlappingRuns) continue;
      DPictureRecord picture{};
      ASSERT_EQ(kOk, loaded.model->GetPictureAt(0, cp, is_floating ? 1 : 0, &picture));
      EXPECT_EQ(p[3], std::to_string(picture.kind));
      if (!is_floating) {
        EXPECT_EQ(p[4], std::to_string(picture.width));
        EXPECT_EQ(p[5], std::to_string(picture.height));
      }
      if (p[6] == "-") {
        EXPECT_EQ(nullptr, picture.stream);
      } else {
        ASSERT_NE(nullptr, picture.stream);
        const std::vector<uint8_t> bytes = ReadAll(picture.stream);
        EXPECT_EQ(p[6], std::to_string(bytes.size()));
        EXPECT_EQ(p[7], doctest::Md5Hex(bytes));
        // Read again from the start: the same bytes.
        ASSERT_EQ(kOk, picture.stream->Seek(0, 0));
        EXPECT_EQ(bytes, ReadAll(picture.stream));
        ++streamed;
        inflated += p[3] == "1" || p[3] == "2" || p[3] == "6";
        floating += is_floating;
        inline_with_data += !is_floating;
      }
      if (picture.stream != nullptr) picture.stream->Release();
    }
    // No other character of the main text streams a picture.
    if (name == kOverlappingRuns) continue;
    uint32_t ours = 0;
    for (uint32_t cp = 0; cp < text.size(); ++cp) {
      if (text[cp] != 1) continue;
      DPictureRecord picture{};
      if (loaded.model->GetPictureAt(0, cp, 0, &picture) == kOk && picture.stream != nullptr) {
        ++ours;
        picture.stream->Release();
      }
    }
    EXPECT_EQ(inline_with_data, ours);
  }
  std::printf("pictures streamed %u (metafiles inflated %u, floating %u)\n", streamed, inflated,
              floating);
  EXPECT_GT(inflated, 0u);
  EXPECT_GT(floating, 0u);
}

// A binding without the platform library's class factory still answers the picture's kind
// and size; only the metafiles, which need the inflating stream, come without a stream.
TEST(PictureStreamTest, WithoutAnInflatingStreamMetafilesComeWithoutData) {
  const auto path = doctest::CorpusDocument("53379.doc");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is not there";
  LoadedModel loaded(path);
  ASSERT_EQ(kOk, loaded.result);
  loaded.binding.class_factory = nullptr;
  DPictureRecord picture{};
  ASSERT_EQ(kOk, loaded.model->GetPictureAt(0, 32, 0, &picture));
  EXPECT_EQ(2u, picture.kind);
  EXPECT_EQ(1194, picture.width);
  EXPECT_EQ(nullptr, picture.stream);
  IQrnInflateStream* inflater = nullptr;
  EXPECT_EQ(0x07371A01, loaded.binding.CreateInflateStream(&inflater));
  EXPECT_EQ(0x07371A02, loaded.binding.CreateInflateStream(nullptr));
  IQrnFileStream* file_stream = nullptr;
  ASSERT_EQ(kOk, loaded.binding.CreateFileStream(&file_stream));
  ASSERT_NE(nullptr, file_stream);
  file_stream->Release();
  EXPECT_EQ(0x07371A02, loaded.binding.CreateFileStream(nullptr));
}

}  // namespace
}  // namespace word
