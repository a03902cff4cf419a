// The text oracles' side of the text comparisons: the visible text of raw document text as the
// oracles print it, words, their agreement, the oracle programs run, and the committed table of
// each corpus document's outcome.
#pragma once

#include <map>
#include <string>

namespace word {
namespace doctest {
namespace oracles {

// Field instructions (between a field's begin and separator marks) dropped; optional hyphens
// and the anchors of pictures and drawn objects dropped, as they break no word; marks of
// cells and breaks turned into spaces.
std::u16string Visible(const std::u16string& text);
// Words: runs of letters and digits, lower case; punctuation, dashes and spaces split them.
std::map<std::u16string, int> Words(const std::u16string& text);
std::u16string FromUtf8(const std::string& s);
std::string ToUtf8(const std::u16string& s);
// antiword's and catdoc's picture marks removed.
std::string WithoutPictureMarks(std::string text);
std::string RunTool(const std::string& command);
bool Have(const char* tool);
// Share of words both hold, of the larger count.
double Agreement(const std::map<std::u16string, int>& a, const std::map<std::u16string, int>& b);
std::string Quote(const std::string& path);
// wvText's output for the file (run under a timeout: it hangs on one fuzzed file).
std::string WvText(const std::string& path, const std::string& scratch_folder);
// antiword's text of the main story and catdoc's of every story, picture marks removed.
std::string Antiword(const std::string& path);
std::string Catdoc(const std::string& path);

}  // namespace oracles
}  // namespace doctest
}  // namespace word
