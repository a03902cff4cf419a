// The corpus's word-processing packages and their parts as unzip gives them, and running the
// independent readers (unzip, Python) the part tests compare with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace word {
namespace testsupport {

std::string Quote(const std::string& text);
// The command's standard output and whether it exited with 0.
bool RunCommand(const std::string& command, std::string* out);
// ../shared/corpus from the source folder; empty when absent.
std::filesystem::path CorpusFolder();
// Every .docx and .docm of the corpus, sorted; empty when the corpus is absent.
std::vector<std::filesystem::path> CorpusPackages();
// The part's bytes as unzip extracts them; false when the package has no such part (broken
// and encrypted packages have none).
bool ExtractPart(const std::filesystem::path& package, const std::string& name, std::string* bytes);

// Every file of the corpus's document/ and openxml4j/ folders by its key ("document/NAME"), in
// the order of the keys; empty when the corpus is absent.
std::map<std::string, std::filesystem::path> OutcomeFolderFiles();
// A committed table of outcomes (tests/data/NAME: "KEY CODE" lines, "#" comments) by key.
std::map<std::string, std::string> ReadOutcomeTable(const std::string& name);

// The words of a text (split at whitespace).
std::vector<std::string> Words(const std::string& text);
// Story characters [start, end) as the oracles give text: field codes and marks dropped,
// tabs and breaks as whitespace.  fields carries the open fields (1 while a code is read)
// across calls.
std::string Comparable(const std::u16string& all, uint32_t start, uint32_t end, std::vector<int>* fields);
// A character beyond the Basic Multilingual Plane is one "_" in the story.
std::string OutsideThePlaneAsUnderscore(const std::string& text);
// Our paragraph texts against python-docx's "text" lines of one package (after the line that
// names the main part): each paragraph python-docx reads whole is compared word by word.  The
// paragraphs counted and compared are added to; the disagreements are described.
std::vector<std::string> DisagreeingParagraphs(const std::vector<std::string>& ours,
                                               const std::vector<std::vector<std::string>>& lines, uint32_t* counted,
                                               uint32_t* compared);
// The highlight colour index of a "w:highlight" value (0 for "none" and unknown names).
int HighlightIndex(const std::string& name);
// The styles and font table part names of a package from the oracle's "rels" lines (the first
// names the main part; targets relative to its folder, or from the root with a leading "/").
void StyleAndFontParts(const std::vector<std::vector<std::string>>& rel_lines, std::string* styles,
                       std::string* fonts);

}  // namespace testsupport
}  // namespace word
