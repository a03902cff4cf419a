// DXmlWordModel: the open hooks over the package and its session copies.
#include "word/docx/DXmlWordModel.h"
#include "word/docx/DXmlWordModelSave.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DShapeMgr.h"
#include "word/docx/DXmlFib.h"
#include "word/docx/DocxErrors.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DWordState.h"
#include "word/model/SessionFiles.h"

namespace word {

DXmlWordModel::DXmlWordModel() = default;

DXmlWordModel::~DXmlWordModel() {
  CloseStorage(0);
  session_.CloseSessionFiles(0);
  DListenerRegistry* registry = GetListenerRegistry();
  if (registry != nullptr && listening_) {
    if (fib_ != nullptr) registry->Remove(kStoreChannel, fib_);
    if (messenger_ != nullptr) {
      registry->Remove(kStoreChannel, messenger_);
      registry->Remove(kModelChannel, messenger_);
    }
    if (delete_queue_ != nullptr) registry->Remove(kDeleteChannel, delete_queue_);
  }
  delete fib_;
  delete messenger_;
  delete delete_queue_;
  std::free(bookmark_id_);
}

QRESULT DXmlWordModel::CheckFile(VFile* file, uint32_t) {
  if (file == nullptr) return docxErrNotPackage;
  QRESULT result = file->SetBufferSize(4096);
  if (result != kOk) return result;
  result = reader_.Open(file);
  if (result != kOk) return result;
  char* main = nullptr;
  result = FindMainDocumentPart(reader_.archive, &main);
  if (result == kOk) session_.SetMainPartName(main);
  // A save reads the content types whole again to complete them: damage there is refused now,
  // before any edit is made.
  if (result == kOk) result = CheckEntryWhole(reader_.archive, "[Content_Types].xml");
  return result;
}

QRESULT DXmlWordModel::OpenSessionFiles(IPlatformModelExtender* platform, uint32_t* present) {
  session_.Bind(platform, GetSessionPrefix());
  QRESULT result = session_.OpenSessionFiles(present);
  // A session without all it needs to be taken up again (one killed while its copies were
  // made) is given up whole, so that no half-made copy outlives it.
  if (result == kOk && !*present) result = session_.DeleteSessionFiles(0);
  return result;
}

QRESULT DXmlWordModel::DeleteSessionFiles(uint32_t keep) {
  session_.Bind(GetPlatform(), GetSessionPrefix());
  QRESULT result = session_.DeleteSessionFiles(keep);
  // What a save killed on its way left behind.
  if (result == kOk) DeleteSaveFiles();
  return result;
}

QRESULT DXmlWordModel::CheckProtection(uint32_t* flags) {
  if (flags != nullptr) *flags = 0;
  return kOk;
}

QRESULT DXmlWordModel::OpenDocumentFile(uint32_t* resume_edit_count, uint32_t* flags,
                                        uint32_t* fresh) {
  uint32_t own_flags = 0;
  if (flags == nullptr) flags = &own_flags;
  if (fresh != nullptr) *fresh = 0;
  const uint32_t session = static_cast<uint32_t>(std::strtoul(GetSessionPrefix(), nullptr, 10));
  uint16_t state = 0;
  uint32_t value = 0;
  if (session != 0) {
    // A session killed before its saved state was written has nothing to resume: a missing
    // state file reads as state 0 and the session opens fresh.
    QRESULT result = ReadSavedState(&state, &value, GetPlatform());
    if (!IsSuccessOrMissingFile(result)) return result;
    if (result != kOk) state = 0, value = 0;
  }
  session_.Bind(GetPlatform(), GetSessionPrefix());
  // The session belongs to the package as it was opened or last saved: a package that changed
  // since (a save that replaced it and was cut short before its session was cleared) holds
  // what the journals would redo.  A record of 1 names no package (sessions of earlier
  // versions): the same.
  uint32_t package_sum = 0;
  QRESULT summed = PackageChecksum(GetFile(), &package_sum);
  if (summed != kOk && !IsSuccessOrMissingFile(summed)) return summed;
  const bool same = GetChecksum() == 1 || (summed == kOk && GetChecksum() == package_sum);
  const XmlOpenChoice choice = ChooseXmlOpen(session, same ? 1 : 0, state, value, *flags);
  QRESULT result = kOk;
  switch (choice) {
    case XmlOpenChoice::kAskSame:
      return modelErrUnsavedEdits;
    case XmlOpenChoice::kAskChanged:
      return modelErrChangedDocument;
    case XmlOpenChoice::kReopenAndSave:
      *flags |= kOpenFlagSaveAfterOpen;
      [[fallthrough]];
    case XmlOpenChoice::kReopen:
      if (resume_edit_count != nullptr) *resume_edit_count = value;
      return session_.ReopenSessionCopies();
    case XmlOpenChoice::kReextract: {
      if (state != kXmlStateResuming) result = WriteSavedState(kXmlStateResuming, GetPlatform());
      if (result == kOk) result = session_.ExtractPackage(&reader_);
      if (result == kOk) result = session_.CreateTableStream();
      if (result == kOk) result = InitDocument(0, 0);
      // The package on disk holds the document as saved; the edits journalled after that save
      // are redone over it.  A state loaded for recovery counts none applied, so the count is
      // the one the killed session left in its saved state.
      if (result == kOk && state_ != nullptr) {
        const uint32_t edits = std::max(value, state_->GetCurrentEditCount());
        state_->SetCounts(0, std::max(edits, state_->GetMaximumEditCount()));
        for (uint32_t i = 0; i < edits && result == kOk; ++i) result = Redo();
      }
      if (result == kOk) result = EndRecoveredAction();
      if (result == kOk) result = TruncateJournals();
      if (result == kOk) *flags |= kOpenFlagRecovered;
      return result;
    }
    case XmlOpenChoice::kDeleteThenFresh:
    case XmlOpenChoice::kKeepThenFresh:
      result = DeleteSessionFiles(choice == XmlOpenChoice::kKeepThenFresh ? 1 : 0);
      if (result != kOk) return result;
      break;
    case XmlOpenChoice::kFresh:
      break;
  }
  if (fresh != nullptr) *fresh = 1;
  SetChecksum(summed == kOk ? package_sum : 1);
  uint32_t number = 0;
  result = NewSessionNumber(&number);
  if (result != kOk) return result;
  SetSessionPrefix(number);
  session_.Bind(GetPlatform(), GetSessionPrefix());
  if (resume_edit_count != nullptr) *resume_edit_count = 0;
  result = session_.ExtractPackage(&reader_);
  if (result == kOk) result = session_.CreateTableStream();
  return result;
}

QRESULT DXmlWordModel::CloseSessionFiles(uint32_t delete_files) {
  session_.Bind(GetPlatform(), GetSessionPrefix());
  return session_.CloseSessionFiles(delete_files);
}

}  // namespace word
