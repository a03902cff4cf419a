// Presentations made by the tests themselves: the records of a small document (a Document with
// its DocumentAtom and slide list, n Slide containers, a persist directory and a user edit)
// with knobs that break it the ways hostile files do, written into a compound file through
// common/'s writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace slides {
namespace testsupport {

struct SyntheticOptions {
  uint32_t slides = 3;
  bool loop_user_edits = false;       // the user edit names itself as its previous edit
  bool child_past_container = false;  // the DocumentAtom runs past the Document
  uint32_t nesting = 0;               // List containers nested this deep inside the Document
  bool huge_length = false;           // a child record claims 0xFFFFFFF0 bytes
  bool encrypted = false;             // the current user's header token of an encrypted file
  bool without_notes_list = true;
  // An Environment with a font collection: "Arial" and a face whose name fills 32 characters.
  bool fonts = false;
  // A SlideShowDocInfoAtom that asks for the show's range with only its last slide given.
  int16_t show_last = 0;
};

struct SyntheticStreams {
  std::vector<uint8_t> document;
  std::vector<uint8_t> user;
};

SyntheticStreams MakeSyntheticPresentation(const SyntheticOptions& options);
// A compound file holding "PowerPoint Document", "Current User" and a "Keep" stream that a
// save must leave as it is; false when it cannot be written.
bool WriteCompoundFile(const std::filesystem::path& path, const SyntheticStreams& streams);

}  // namespace testsupport
}  // namespace slides
