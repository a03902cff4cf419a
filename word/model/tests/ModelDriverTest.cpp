// The open driver of the model base over the scripted format model: fresh, resumed and
// recovered sessions, what the session folder holds after each, passwords, a second load,
// session numbers, closing and discarding.
#include <gtest/gtest.h>

#include <fstream>

#include "word/model/DViewPositionTable.h"
#include "word/model/tests/ModelFixture.h"

namespace word {
namespace testsupport {
namespace {

using Calls = std::vector<std::string>;

// The exact order of the hooks in a load, compared as a whole. A hook that is added, dropped or
// moved in the driver has to be changed here too.
const Calls kFreshLoad = {"CreateDataObjects",   "CheckFile",          "CheckProtection",
                          "OpenDocumentFile",    "ReadFileInfo",       "RegisterListeners",
                          "CreateStoredObjects", "CreateRecordObjects"};
const std::set<std::string> kSessionFileSet = {"Doc.qrn",        "Fib.qrn",        "GChange.qrn",
                                               "RSelChange.qrn", "SavedState.qrn", "SelChange.qrn",
                                               "Table.qrn"};

// std::includes needs both ranges sorted, which std::set gives. It tests for a subset, so further
// files in a session do not fail the check.
bool Contains(const std::set<std::string>& all, const std::set<std::string>& some) {
  return std::includes(all.begin(), all.end(), some.begin(), some.end());
}

TEST(ModelDriver, FreshLoadRunsTheHooksInOrderAndStartsASession) {
  ModelFixture f;
  // Passed in as 0 and expected back as 0: a document without protection reports no open flags.
  uint32_t flags = 0;
  auto model = f.Loaded(&flags);
  EXPECT_EQ(kFreshLoad, model->calls);
  EXPECT_EQ(0u, flags);
  const uint32_t session = model->SessionNumber();
  // 0 stands for no session, as the value after Close shows.
  ASSERT_NE(0u, session);
  // The journals, saved state and the format's copies, all under the session's number.
  std::set<std::string> files = f.FilesOf(session);
  EXPECT_TRUE(Contains(files, {"GChange.qrn", "SavedState.qrn", "Doc.qrn", "Table.qrn"}))
      << files.size();
  EXPECT_EQ(kStateOpen, f.StateOf(session));
  // One caret at the start; nobody was asked for a password.
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  EXPECT_EQ(kOk, model->GetSelection(0, &count, &pairs));
  ASSERT_EQ(1u, count);
  // Start and end are both 0, a caret rather than a range.
  EXPECT_EQ(0u, pairs[0]);
  EXPECT_EQ(0u, pairs[1]);
  EXPECT_TRUE(f.passwords.retries.empty());
  EXPECT_TRUE(f.binding.resources.messages.empty());

  // Closing deletes the session's files and forgets the number but not the checksum.
  DSessionRecord record{};
  // Taken before Close because the number is cleared there; the checksum is compared with the copy
  // afterwards.
  model->GetSession(&record);
  EXPECT_EQ(kOk, model->Close());
  EXPECT_TRUE(f.FilesOf(session).empty());
  DSessionRecord after{};
  model->GetSession(&after);
  EXPECT_EQ(0u, after.number);
  EXPECT_EQ(record.checksum, after.checksum);
}

TEST(ModelDriver, TheInitialSelectionRecordGivesTheCaret) {
  ModelFixture f;
  auto model = f.NewModel();
  // The last two values, 3 and 7, come back as the start and end of the one selection.
  const uint32_t initial[4] = {0, 0, 3, 7};
  ASSERT_EQ(kOk, model->Load(&f.document, &f.binding, 0, 0, initial, nullptr, 0));
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  model->GetSelection(0, &count, &pairs);
  ASSERT_EQ(1u, count);
  EXPECT_EQ(3u, pairs[0]);
  EXPECT_EQ(7u, pairs[1]);
}

TEST(ModelDriver, ASecondLoadIsRefusedWithoutTouchingTheSession) {
  ModelFixture f;
  auto model = f.Loaded();
  const uint32_t session = model->SessionNumber();
  // The number of hooks run so far. If it is unchanged after the refused load, the refusal came
  // before the first hook.
  const size_t calls = model->calls.size();
  const auto files = f.SessionFiles();
  EXPECT_EQ(modelErrAlreadyLoaded, model->Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
  EXPECT_EQ(calls, model->calls.size());
  EXPECT_EQ(session, model->SessionNumber());
  EXPECT_EQ(files, f.SessionFiles());
  // Also after a load that failed.
  auto failed = f.NewModel();
  // Fails the second hook, so this model never gets as far as a session.
  failed->failures["CheckFile"] = 0x07370103;
  EXPECT_EQ(QRESULT{0x07370103}, failed->Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
  // A model can try to load once, whether or not that succeeds. To try again, the caller needs a
  // new model, as the tests below do.
  EXPECT_EQ(modelErrAlreadyLoaded,
            failed->Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
}

TEST(ModelDriver, LoadWithoutBindingOrRegistryIsRefused) {
  ModelFixture f;
  auto model = f.NewModel();
  EXPECT_EQ(modelErrOutOfMemory, model->Load(&f.document, nullptr, 0, 0, nullptr, nullptr, 0));
  // The missing binding is found before the first hook runs.
  EXPECT_TRUE(model->calls.empty());
}

TEST(ModelDriver, AFailureBeforeTheSessionClearsPrefixAndChecksum) {
  ModelFixture f;
  auto model = f.NewModel();
  // A value other than 0, so that the 0 after the failure proves that the checksum was cleared and
  // not merely never set.
  model->SetChecksum(77);
  // The protection check comes before the session is decided, so there is no session file to
  // remove yet.
  model->failures["CheckProtection"] = 0x07370999;
  EXPECT_EQ(QRESULT{0x07370999}, model->Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
  EXPECT_EQ(0u, model->SessionNumber());
  EXPECT_EQ(0u, model->GetChecksum());
  EXPECT_TRUE(f.SessionFiles().empty());
}

TEST(ModelDriver, AFreshSessionThatFailsAfterTheDecisionLeavesNoFiles) {
  ModelFixture f;
  auto model = f.NewModel();
  // The last hook of a load fails, when the session and its files already exist. The driver must
  // close the storage once and delete what it had made.
  model->failures["CreateRecordObjects"] = 0x07370998;
  EXPECT_EQ(QRESULT{0x07370998}, model->Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
  EXPECT_EQ(1u, model->CountCalls("CloseStorage"));
  // The name is streamed only when the expectation fails, and then the set has a first entry to
  // read.
  EXPECT_TRUE(f.SessionFiles().empty()) << *f.SessionFiles().begin();
}

// ---- Passwords.

struct PasswordCase {
  const char* name;
  // Replies are given in order, one for each time the password is asked for.
  std::vector<PasswordAnswerer::Reply> replies;
  QRESULT expected;
  // What each request told the answerer, and so also how often it was asked: 0 for the first time,
  // 1 for a repeat.
  std::vector<uint32_t> retries;
};

TEST(ModelDriver, PasswordLoop) {
  using R = PasswordAnswerer;
  // The retry value is a flag, not a counter: two wrong answers followed by a cancel give 0, 1, 1.
  // A cancel and no answer at all have separate result codes.
  const PasswordCase cases[] = {
      {"right at once", {{R::kAnswer, u"secret"}}, kOk, {0}},
      {"wrong then right", {{R::kAnswer, u"guess"}, {R::kAnswer, u"secret"}}, kOk, {0, 1}},
      {"wrong twice then cancelled",
       {{R::kAnswer, u"a"}, {R::kAnswer, u"b"}, {R::kCancel, u""}},
       modelErrPasswordCancelled,
       {0, 1, 1}},
      {"cancelled", {{R::kCancel, u""}}, modelErrPasswordCancelled, {0}},
      {"unanswered", {{R::kIgnore, u""}}, modelErrPasswordUnanswered, {0}},
  };
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture for each case, so that session files and recorded requests do not carry over to
    // the next.
    ModelFixture f;
    f.passwords.replies = c.replies;
    auto model = f.NewModel();
    model->protection = kProtectionPassword;
    uint32_t flags = 0;
    EXPECT_EQ(c.expected, model->Load(&f.document, &f.binding, 0, 0, nullptr, &flags, 0));
    EXPECT_EQ(c.retries, f.passwords.retries);
    // The flag is reported even when the load fails, so a caller can tell that a password was
    // involved.
    EXPECT_EQ(kOpenFlagPassword, flags & kOpenFlagPassword);
    if (c.expected != kOk) {
      // The document is not opened and no session is made until the password is accepted.
      EXPECT_EQ(0u, model->CountCalls("OpenDocumentFile"));
      EXPECT_TRUE(f.SessionFiles().empty());
    } else {
      EXPECT_EQ(1u, model->CountCalls("OpenDocumentFile"));
    }
  }
}

TEST(ModelDriver, WriteReservationShowsItsNoticeUnlessQuietOrResuming) {
  ModelFixture f;
  {
    auto model = f.NewModel();
    model->protection = kProtectionWriteReservation;
    ASSERT_EQ(kOk, model->Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
    EXPECT_EQ(std::vector<uint32_t>{kMessageWriteReservation}, f.binding.resources.messages);
  }
  // Cleared so that the notice of the first load is not counted against the two quiet ones.
  f.binding.resources.messages.clear();
  {
    auto model = f.NewModel();
    model->protection = kProtectionWriteReservation;
    // The 1 in fourth place asks for quiet: the load succeeds without the notice.
    ASSERT_EQ(kOk, model->Load(&f.document, &f.binding, 0, 1, nullptr, nullptr, 0));
    EXPECT_TRUE(f.binding.resources.messages.empty());
  }
  {
    auto model = f.NewModel();
    model->protection = kProtectionWriteReservation;
    // The flags are read as well as written; the resuming flag set by the caller holds back the
    // notice.
    uint32_t flags = kOpenFlagResuming;
    ASSERT_EQ(kOk, model->Load(&f.document, &f.binding, 0, 0, nullptr, &flags, 0));
    EXPECT_TRUE(f.binding.resources.messages.empty());
  }
}

// ---- Session numbers.

int g_numbers[8];
// Position of the next number. The source is handed over as a plain function, so its script and
// position are globals, and each test must set them before loading.
int g_next = 0;
// Starts over after eight draws, so the index stays inside the array however often the model asks.
int ScriptedNumbers() { return g_numbers[g_next++ % 8]; }

TEST(ModelDriver, ANewSessionNeverTakesTheNumberOfOneOnStorage) {
  ModelFixture f;
  auto model = f.NewModel();
  model->SetNumberSource(&ScriptedNumbers);
  // 41 is drawn twice while its saved state is on storage, and both draws are passed over; the
  // third, 42, is free and is taken.
  const int numbers[8] = {41, 41, 42, 0, 0, 0, 0, 0};
  std::copy(numbers, numbers + 8, g_numbers);
  g_next = 0;
  // Session 41 was suspended earlier: its saved state is on storage.
  VFile other;
  ASSERT_EQ(kOk, f.binding.MakeTempFilePath(&other, "41SavedState.qrn"));
  // An empty file is enough to reserve the number: its presence counts here, not its contents.
  ASSERT_EQ(kOk, other.Create());
  ASSERT_EQ(kOk, model->Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
  EXPECT_EQ(42u, model->SessionNumber());
  EXPECT_EQ(0u, f.FilesOf(41).count("GChange.qrn"));

  // A drawn 0 becomes 1.
  ModelFixture g;
  auto second = g.NewModel();
  second->SetNumberSource(&ScriptedNumbers);
  // Skips to the fourth number, the first 0 of the script. 0 means no session, so it cannot be
  // used as a number.
  g_next = 3;
  ASSERT_EQ(kOk, second->Load(&g.document, &g.binding, 0, 0, nullptr, nullptr, 0));
  EXPECT_EQ(1u, second->SessionNumber());

  // A binding that keeps its session files has the one session 1.
  ModelFixture h;
  // Such a binding does not draw a number at all, so no source is set here.
  h.binding.keeps_files = true;
  auto third = h.Loaded();
  EXPECT_EQ(1u, third->SessionNumber());
}

TEST(ModelDriver, TwoDocumentsOpenAtOnceGetTwoSessions) {
  ModelFixture f;
  auto first = f.Loaded();
  auto second = f.Loaded();
  // The same document is open twice in one folder, and file names begin with the session number,
  // so equal numbers would mix the two sets of files.
  EXPECT_NE(first->SessionNumber(), second->SessionNumber());
}

// ---- Discarding another session.

TEST(ModelDriver, DiscardSessionDeletesItsFilesOrKeepsThemPacked) {
  ModelFixture f;
  uint32_t session = 0;
  {
    auto model = f.Loaded();
    session = model->SessionNumber();
    // Gives the session an edit, so that there is something worth keeping when it is discarded.
    ASSERT_EQ(kOk, model->Type(0, u"ab"));
    ASSERT_EQ(kOk, model->EndChange());
    // Left as a crash leaves it.
  }
  ASSERT_FALSE(f.FilesOf(session).empty());
  auto model = f.NewModel();
  // The last argument, 1, selects the keeping form of the deletion, which has its own name in the
  // scripted failures.
  model->failures["DeleteSessionFiles(keep)"] = 0x07370997;
  EXPECT_EQ(QRESULT{0x07370997}, model->DiscardSession(&f.binding, &session, 1));
  EXPECT_EQ(session, model->SessionNumber()) << "a failed discard keeps the session bound";
  model->failures.clear();
  model->SetChecksum(5);
  // The same call again on the same model: a failed discard can be repeated, since the session
  // stayed bound. The second try clears both number and checksum.
  EXPECT_EQ(kOk, model->DiscardSession(&f.binding, &session, 1));
  EXPECT_EQ(0u, model->SessionNumber());
  EXPECT_EQ(0u, model->GetChecksum());
  EXPECT_TRUE(f.FilesOf(session).empty());
  // The old files are gone one by one, but their contents were kept in this single file.
  EXPECT_EQ(1u, f.SessionFiles().count("RecoveredData_1.qrn"));
}

// ---- The session decision of an open.

// How the earlier session was left.
enum class Left { kSuspended, kCrashed };

// What a caller would remember between two runs. The two values make up the record given to Open,
// which uses them to find the session and to tell whether the document has changed.
struct PriorSession {
  uint32_t number = 0;
  uint32_t checksum = 0;
};

// Opens the document, types edits and leaves the session as asked.
PriorSession LeaveSession(ModelFixture& f, Left how, const std::u16string& typed) {
  PriorSession prior;
  auto model = f.Loaded();
  prior.number = model->SessionNumber();
  // Taken before any typing, so it belongs to the document as it lies on storage.
  prior.checksum = model->GetChecksum();
  if (!typed.empty()) {
    EXPECT_EQ(kOk, model->Type(0, typed));
    EXPECT_EQ(kOk, model->EndChange());
    // A second edit of another kind, put between the letters of the first: "ab" at 0 and then "z"
    // at 1 give "azb", which proves that both records are replayed and in which order.
    EXPECT_EQ(kOk, model->Type(1, u"z", kEditFormat));
    EXPECT_EQ(kOk, model->EndChange());
  }
  // For a crash nothing is called: the model is destroyed without being suspended or closed, and
  // its files stay behind in the open state.
  if (how == Left::kSuspended) { EXPECT_EQ(kOk, model->SaveRecoveryState(nullptr)); }
  return prior;
}

struct DecisionCase {
  const char* name;
  Left left;
  std::u16string typed;
  uint16_t state_before;  // written over the left state (0: as left)
  bool change_document;
  bool remove_files;
  // 0 means that the caller chose neither to recover nor to discard.
  uint32_t mode;
  QRESULT expected;
  uint16_t state_seen;  // by the open hook (0: not read)
  // Compared only when the open succeeds, as are fresh and text; the states, the messages and the
  // recovered data are compared after a failure too.
  bool same_session;
  bool fresh;            // the session was made anew (no resume)
  uint16_t state_after;  // in the asked session's saved state (0xFFFF: gone)
  std::vector<uint32_t> messages;
  bool recovered_data;
  std::u16string text;  // the model's text after the open ("" when it failed)
};

TEST(ModelDriver, SessionDecisionTable) {
  const std::u16string base = u"Hello world\rSecond line\r";
  // Each row goes from how the session was left, through what was altered since, to the mode of
  // the open and its outcome. The state seen by the hook differs from the one left because the
  // open rewrites it first: a suspended session is seen as resuming, and an unfinished resume as
  // open.
  const DecisionCase cases[] = {
      {"suspended: resumed, 8 written first", Left::kSuspended, u"ab", 0, false, false, 0, kOk,
       kStateResuming, true, false, kStateOpen, {}, false, u"azb" + base},
      {"suspended without edits: resumed", Left::kSuspended, u"", 0, false, false, 0, kOk,
       kStateResuming, true, false, kStateOpen, {}, false, base},
      {"an unfinished resume (8) is rewritten as 1 and needs a choice", Left::kSuspended, u"ab",
       kStateResuming, false, false, 0, modelErrUnsavedEdits, kStateOpen, true, false,
       kStateResuming, {}, false, u""},
      {"state 8 rewritten as 1, recovered", Left::kSuspended, u"ab", kStateResuming, false, false,
       kOpenRecover, kOk, kStateOpen, true, false, kStateRecovering, {kMessageRecovered}, false,
       u"azb" + base},
      {"crashed with edits, recover", Left::kCrashed, u"ab", 0, false, false, kOpenRecover, kOk,
       kStateOpen, true, false, kStateRecovering, {kMessageRecovered}, false, u"azb" + base},
      {"crashed with edits, discard", Left::kCrashed, u"ab", 0, false, false, kOpenDiscard, kOk,
       kStateOpen, false, true, 0xFFFF, {}, false, base},
      {"crashed with edits, neither: the state is put back", Left::kCrashed, u"ab", 0, false,
       false, 0, modelErrUnsavedEdits, kStateOpen, true, false, kStateOpen, {}, false, u""},
      {"an interrupted recovery (4) discarded: its files kept as recovered data", Left::kCrashed,
       u"ab", kStateRecovering, false, false, kOpenDiscard, kOk, kStateRecovering, false, true,
       0xFFFF, {}, true, base},
      {"crashed without edits: fresh", Left::kCrashed, u"", 0, false, false, 0, kOk, kStateOpen,
       false, true, 0xFFFF, {}, false, base},
      {"a changed document, neither: 0x737032F and the state put back", Left::kSuspended, u"ab",
       0, true, false, 0, modelErrChangedDocument, kStateResuming, true, false, kStateSuspended,
       {}, false, u""},
      {"a changed document, recover: resumed and saved over it", Left::kSuspended, u"ab", 0, true,
       false, kOpenRecover, kOk, kStateResuming, true, false, kStateOpen, {}, false,
       u"azb" + base},
      {"a changed document, discard: fresh", Left::kSuspended, u"ab", 0, true, false,
       kOpenDiscard, kOk, kStateResuming, false, true, 0xFFFF, {}, false, u"Changed\r"},
      {"a changed document crashed: fresh", Left::kCrashed, u"ab", 0, true, false, 0, kOk,
       kStateOpen, false, true, 0xFFFF, {}, false, u"Changed\r"},
      {"files missing: message 6 and fresh", Left::kSuspended, u"ab", 0, false, true, 0, kOk, 0,
       false, true, kStateSuspended, {kMessageSessionFilesMissing}, false, base},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f(base);
    // The session has to be left before the lines below alter anything, since it is made from the
    // original document and its checksum.
    const PriorSession prior = LeaveSession(f, c.left, c.typed);
    if (c.state_before != 0) f.SetState(prior.number, c.state_before);
    if (c.change_document) { ASSERT_TRUE(WriteScriptedDocument(f.document_path, u"Changed\r")); }
    if (c.remove_files) {
      // Removes one file and leaves the saved state, so the session can still be found but is
      // incomplete. Its state is then untouched, and that row expects it to be suspended still.
      VFile doc;
      f.binding.MakeTempFilePath(&doc, (std::to_string(prior.number) + "Doc.qrn").c_str());
      ASSERT_EQ(kOk, doc.Delete());
    }
    // Drops what leaving the session may have shown, so that the messages compared belong to the
    // open.
    f.binding.resources.messages.clear();
    auto model = f.NewModel();
    DSessionRecord record{prior.number, prior.checksum};
    DViewPositionTable views;
    const QRESULT result = model->Open(&f.document, &f.binding, &record, &views, c.mode);
    EXPECT_EQ(c.expected, result);
    // Noted inside the hook, because by the end of the open the state has been written again.
    EXPECT_EQ(c.state_seen, model->state_at_open);
    EXPECT_EQ(c.messages, f.binding.resources.messages);
    if (c.expected == kOk) {
      EXPECT_EQ(c.same_session, model->SessionNumber() == prior.number);
      EXPECT_EQ(c.text, model->Text());
      if (c.fresh) { EXPECT_NE(prior.number, model->SessionNumber()); }
      // The hooks of an open: the files check first, then the load.
      ASSERT_FALSE(model->calls.empty());
      EXPECT_EQ("OpenSessionFiles", model->calls[0]);
      // The first call was checked just above; the rest is compared with the hooks of a load.
      Calls load(model->calls.begin() + 1, model->calls.end());
      if (c.fresh || c.same_session) {
        Calls expected = kFreshLoad;
        EXPECT_EQ(expected[3], "OpenDocumentFile");
        // Fresh sessions delete the old files from within the open hook.
        auto del = std::find_if(load.begin(), load.end(), [](const std::string& s) {
          // 18 is the length of the name without its suffix, so both the plain and the keeping
          // form match.
          return s.compare(0, 18, "DeleteSessionFiles") == 0;
        });
        // With files missing there is no deletion: the old session is left as it was and a new one
        // is started beside it.
        if (c.fresh && !c.remove_files) {
          ASSERT_NE(load.end(), del);
          EXPECT_EQ(c.recovered_data ? "DeleteSessionFiles(keep)" : "DeleteSessionFiles", *del);
          // Taken out after its check, so that what remains can be compared with the list of an
          // ordinary load.
          load.erase(del);
        } else {
          EXPECT_EQ(load.end(), del);
        }
        // A recovery builds the document inside the open hook; the driver does not again.
        if (c.state_after == kStateRecovering) {
          // The same hooks in the same order as a fresh load, each once. Had the driver built the
          // document again after the open hook, the names would appear twice.
          expected = {"CreateDataObjects",   "CheckFile",          "CheckProtection",
                      "OpenDocumentFile",    "ReadFileInfo",       "RegisterListeners",
                      "CreateStoredObjects", "CreateRecordObjects"};
        }
        if (c.change_document && c.mode == kOpenRecover) {
          // The recovered text replaces the changed document at once, so the two saving hooks
          // follow the load.
          expected.push_back("PrepareSave");
          expected.push_back("SaveToFile");
        }
        EXPECT_EQ(expected, load);
      }
      if (c.change_document && c.mode == kOpenRecover) {
        EXPECT_EQ(c.text, ReadScriptedDocument(f.document_path)) << "saved over the document";
        // A value the call would not give, so the 0 shows both that it was written and that the
        // save left nothing unsaved.
        uint32_t unsaved = 9;
        EXPECT_EQ(kOk, model->HasUnsavedChanges(&unsaved));
        EXPECT_EQ(0u, unsaved);
      }
    }
    // Looked up under the old number even when a new session was made; 0xFFFF then shows that the
    // old saved state is gone.
    EXPECT_EQ(c.state_after, f.StateOf(prior.number));
    EXPECT_EQ(c.recovered_data, f.SessionFiles().count("RecoveredData_1.qrn") == 1);
    // The row with missing files is left out, because there the rest of the old session stays on
    // storage.
    if (c.fresh && c.expected == kOk && !c.remove_files) {
      EXPECT_TRUE(f.FilesOf(prior.number).empty());
    }
    if (c.expected == kOk) {
      EXPECT_TRUE(Contains(f.FilesOf(model->SessionNumber()),
                           {"GChange.qrn", "SavedState.qrn", "Doc.qrn", "Table.qrn"}));
    }
  }
}

TEST(ModelDriver, ARecoveredSessionHoldsItsEditsAsUnsaved) {
  ModelFixture f;
  const PriorSession prior = LeaveSession(f, Left::kCrashed, u"ab");
  auto model = f.NewModel();
  DSessionRecord record{prior.number, prior.checksum};
  ASSERT_EQ(kOk, model->Open(&f.document, &f.binding, &record, nullptr, kOpenRecover));
  uint32_t edits = 0;
  f.StateOf(prior.number, &edits);
  // LeaveSession made two records, the text and the format edit, and both count again after the
  // recovery.
  EXPECT_EQ(2u, model->GetWordState()->GetCurrentEditCount());
  uint32_t unsaved = 0;
  EXPECT_EQ(kOk, model->HasUnsavedChanges(&unsaved));
  EXPECT_EQ(1u, unsaved);
}

TEST(ModelDriver, OpenOfASuspendedSessionThatFailsPutsItsStateBack) {
  ModelFixture f;
  const PriorSession prior = LeaveSession(f, Left::kSuspended, u"ab");
  // Checks the starting point, so that the same state after the failed open means it was put back.
  ASSERT_EQ(kStateSuspended, f.StateOf(prior.number));
  auto model = f.NewModel();
  // This very code decides: the open puts the old state back when edits need a choice by the user,
  // so the session can be asked for again.
  model->failures["CheckFile"] = modelErrUnsavedEdits;
  DSessionRecord record{prior.number, prior.checksum};
  EXPECT_EQ(modelErrUnsavedEdits, model->Open(&f.document, &f.binding, &record, nullptr, 0));
  EXPECT_EQ(kStateSuspended, f.StateOf(prior.number));
  // Any other failure leaves the 8 that the open wrote.
  auto other = f.NewModel();
  // The record is used a second time, which works because the first failure restored the state.
  // The other code leaves the session marked as resuming.
  other->failures["CheckFile"] = 0x07370103;
  EXPECT_EQ(QRESULT{0x07370103}, other->Open(&f.document, &f.binding, &record, nullptr, 0));
  EXPECT_EQ(kStateResuming, f.StateOf(prior.number));
}

TEST(ModelDriver, ASavedStateOfALaterVersionIsRefused) {
  ModelFixture f;
  const PriorSession prior = LeaveSession(f, Left::kSuspended, u"ab");
  VFile state;
  f.binding.MakeTempFilePath(&state, (std::to_string(prior.number) + "SavedState.qrn").c_str());
  ASSERT_EQ(kOk, state.Open(2));
  // Writes over the version number at the head of the file, where a current one holds 1. The rest
  // stays valid, so the version alone causes the refusal.
  ASSERT_EQ(kOk, state.WriteUInt32(2));
  ASSERT_EQ(kOk, state.Close());
  auto model = f.NewModel();
  DSessionRecord record{prior.number, prior.checksum};
  EXPECT_EQ(modelErrStateVersion, model->Open(&f.document, &f.binding, &record, nullptr, 0));
}

// A session's saved state damaged on storage gives a result code, never a crash, and the
// document can still be opened fresh.
TEST(ModelDriver, ADamagedSavedStateGivesAResultCode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Builds a saved state by hand: version 1 in four bytes, the state in two, then current edits,
  // maximum edits and selection pairs in four bytes each, lowest byte first. That makes 18 bytes,
  // with no pairs behind them.
  auto state = [](uint16_t word, uint32_t current, uint32_t maximum, uint32_t pairs) {
    std::vector<uint8_t> b = {1, 0, 0, 0, static_cast<uint8_t>(word), 0};
    for (uint32_t v : {current, maximum, pairs}) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return b;
  };
  // Each row breaks one thing. The first has 5 of the 6 bytes of version and state. The second has
  // a count so large that multiplying it by a record size overflows 32 bits. The third has the
  // true count of 2 edits but promises 5000 pairs where none follow.
  const Case cases[] = {
      {"cut inside the head", {1, 0, 0, 0, 7}},
      {"more edits than the journal holds", state(kStateSuspended, 0xFFFFFFF0, 0xFFFFFFF0, 0)},
      {"more selection pairs than the file holds", state(kStateSuspended, 2, 2, 5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f;
    const PriorSession prior = LeaveSession(f, Left::kSuspended, u"ab");
    {
      // Truncated first, so nothing of the valid state remains behind the shorter bytes. The block
      // ends before the open, which closes the file and writes it out.
      std::ofstream out(f.binding.SessionFile(std::to_string(prior.number) + kSavedStateName),
                        std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.bytes.data()),
                static_cast<std::streamsize>(c.bytes.size()));
    }
    auto model = f.NewModel();
    DSessionRecord record{prior.number, prior.checksum};
    EXPECT_NE(kOk, model->Open(&f.document, &f.binding, &record, nullptr, 0));
    // The damaged files still lie in the folder, and the new session must take another number
    // beside them.
    auto fresh = f.Loaded();
    EXPECT_NE(prior.number, fresh->SessionNumber());
  }
}

}  // namespace
}  // namespace testsupport
}  // namespace word
