// What the tests of the package model through IModel share: the session bytes of the main
// part, the entries a save writes, and python-docx's reading of an edited package.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ResultCode.h"

class IQrnStream;
class VString;

namespace word {

class DXmlWordModel;

namespace testsupport {

class TestBinding;

// The model loaded over the package (its file by the device path), as the application loads it.
QRESULT LoadPackage(DXmlWordModel* model, const std::filesystem::path& package, TestBinding* binding);

// The stream's bytes from where it stands to its end.
std::string StreamBytes(IQrnStream* stream);
// The main part's session bytes as the model holds them now.
std::string MainPartBytes(DXmlWordModel* model);
// The entries a save of the model writes, as the open named them.
std::vector<std::string> WrittenEntries(DXmlWordModel* model);
// What tests/data/edit_oracle.py reads of a package: python-docx's paragraphs and runs, with
// "bad NAME" for an entry that is not well-formed XML.
std::string EditOracle(const std::filesystem::path& package);
// LibreOffice's text conversion of a package (its byte-order mark dropped), made in the folder.
std::string LibreOfficeText(const std::filesystem::path& package, const std::filesystem::path& folder);
// The main part's bytes after each step of an edit (steps[0] as opened): undone step by step
// back to steps[0], and redone step by step to the last.
void ExpectUndone(DXmlWordModel* model, const std::vector<std::string>& steps);
void ExpectRedone(DXmlWordModel* model, const std::vector<std::string>& steps);
// A UTF-16 VString of the text.
std::unique_ptr<VString> WideText(const char16_t* text);

}  // namespace testsupport
}  // namespace word
