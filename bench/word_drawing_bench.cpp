// The drawing readers and the grpprl writers: the shape manager of every corpus document with
// drawings loaded (the record tree built over its drawing block) and every main-text anchor
// asked its kind, size and picture offset, as the view does for each anchor it lays out; and
// every piece grpprl of the corpus's fast-saved documents folded into its first run's and
// paragraph's properties, as loading such a document does.  The documents are opened once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "word/doc/DPx.h"
#include "word/doc/DShapeMgr.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DStoryMap.h"

using namespace word;

namespace {

// Open hands out the address of session and stores a raw pointer to map in context, so each Opened
// sits on the heap, where growing the vector does not move it. Members are destroyed in reverse
// order: the map goes first, the session last.
struct Opened {
  doctest::Session session;
  DDataObjectContext context;
  std::unique_ptr<DStoryMap> map;
};

// A document that does not open is dropped, so the result can be shorter than names, or empty when
// none opens, and its indexes need not match those of names.
std::vector<std::unique_ptr<Opened>> Open(const std::vector<std::string>& names) {
  std::vector<std::unique_ptr<Opened>> opened;
  for (const std::string& name : names) {
    auto o = std::make_unique<Opened>();
    if (doctest::OpenDocument(&o->session, doctest::CorpusDocument(name.c_str())) != kOk) continue;
    o->context = doctest::TableContext(&o->session);
    o->map = std::make_unique<DStoryMap>(o->context.fib);
    o->map->SetStory(0, nullptr);
    // The context only borrows the map; the unique_ptr in the same Opened owns it and must outlive
    // each use of the context.
    o->context.story_map = o->map.get();
    opened.push_back(std::move(o));
  }
  return opened;
}

// Only a repeat of the row just before is dropped: rows for a, a, b give a, b, but a, b, a would
// list a twice and have it measured twice. The rows of one document must therefore stand together.
std::vector<std::string> DrawingDocuments() {
  std::vector<std::string> names;
  for (const auto& row : doctest::ReadOracleRows("doc_drawings.txt")) {
    if (!row.empty() && (names.empty() || names.back() != row[0])) names.push_back(row[0]);
  }
  return names;
}

void BM_LoadShapesAndAskEveryAnchor(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the opening then happens once and outside the timed loop.
  static std::vector<std::unique_ptr<Opened>> documents = Open(DrawingDocuments());
  if (documents.empty()) {
    state.SkipWithError("the corpus is not there");
    return;
  }
  uint64_t anchors = 0;
  for (auto _ : state) {
    for (auto& d : documents) {
      // A new manager each time, so that every iteration pays for Load and not only for the
      // queries.
      DShapeMgr manager;
      if (manager.Load(&d->context) != kOk) continue;
      DSpa* spa = manager.GetAnchors(false);
      for (uint32_t i = 0; i < spa->GetCount(); ++i) {
        // Set to zero for each anchor, since the results of the queries are not checked and the
        // sum below reads all four values.
        uint32_t cp = 0, kind = 0, offset = 0;
        int32_t w = 0, h = 0;
        spa->GetAt(i, &cp, nullptr);
        manager.GetShapeKindAt(0, cp, &kind, nullptr);
        manager.GetShapeSizeAt(0, cp, &w, &h);
        manager.GetBlipOffsetAt(0, cp, &offset);
        benchmark::DoNotOptimize(kind + offset + static_cast<uint32_t>(w + h));
        ++anchors;
      }
    }
  }
  state.counters["anchors"] =
      benchmark::Counter(static_cast<double>(anchors), benchmark::Counter::kIsRate);
  // Counts the documents opened, including those whose shapes fail to load and so add no anchors.
  state.counters["documents"] = static_cast<double>(documents.size());
}
BENCHMARK(BM_LoadShapesAndAskEveryAnchor)->Unit(benchmark::kMillisecond);

// The fast-saved documents' (stored CHPX, stored PAPX, piece grpprl) triples.
struct Triple {
  std::vector<uint8_t> chpx, papx, piece;
};

// The bytes are copied into each triple, so the folding benchmark needs no open document.
std::vector<Triple> FastSavedTriples() {
  std::vector<Triple> triples;
  for (auto& d : Open({"o_kurs.doc", "ob_is.doc"})) {
    doctest::LoadedText loaded;
    doctest::Load(&d->session, &loaded);
    DChpx chpx;
    DPapx papx;
    DStream* word_document = d->session.model->GetWordDocumentStream();
    if (loaded.result != kOk || chpx.Init(d->context, word_document, nullptr) != kOk ||
        papx.Init(d->context, word_document, nullptr) != kOk) {
      continue;
    }
    const uint32_t fc = d->context.fib->GetFc(kClxKind), lcb = d->context.fib->GetLcb(kClxKind);
    std::vector<uint8_t> clx(lcb);
    uint32_t read = 0;
    DStream* table = d->session.model->GetTableStream();
    if (table->Seek(static_cast<int32_t>(fc), 0) != kOk ||
        table->Read(lcb, clx.data(), &read) != kOk) {
      continue;
    }
    std::vector<std::vector<uint8_t>> prcs;
    // The Clx starts with property blocks, each a byte 1, a two-byte little-endian length and the
    // bytes. 01 04 00 gives cb = 4, so the data is at 3 to 6 and the next block at 7. Any other
    // leading byte ends the walk, as the piece table's does.
    for (uint32_t at = 0; at + 3 <= lcb && clx[at] == 1;) {
      const uint32_t cb = clx[at + 1] | clx[at + 2] << 8;
      // A length that runs past the Clx ends the walk; the blocks already collected stay usable.
      if (at + 3 + cb > lcb) break;
      prcs.emplace_back(clx.begin() + at + 3, clx.begin() + at + 3 + cb);
      at += 3 + cb;
    }
    for (uint32_t i = 0; i < loaded.pieces.GetCount(); ++i) {
      DPcd pcd{};
      uint32_t piece_fc = 0, pn = 0, length = 0;
      if (loaded.pieces.ReadPiece(i, nullptr, nullptr, &piece_fc, nullptr, &pcd) != kOk) continue;
      // With the low bit set, the other 15 bits of prm index prcs: 7 means block 3. With it clear,
      // prm holds no index and the piece is left out.
      if ((pcd.prm & 1) == 0 || (pcd.prm >> 1) >= prcs.size()) continue;
      Triple t;
      t.piece = prcs[pcd.prm >> 1];
      uint8_t stored[kMaximumProperties];
      // A failed read leaves the vector empty but the triple is still kept, and the fold then gets
      // a stored length of 0.
      if (chpx.ReadPropertiesAt(piece_fc, &pn, &length, stored) == kOk)
        t.chpx.assign(stored, stored + length);
      if (papx.ReadPropertiesAt(piece_fc, &pn, &length, stored) == kOk)
        t.papx.assign(stored, stored + length);
      triples.push_back(std::move(t));
    }
    d->session.model->CloseSessionFiles(1);
  }
  return triples;
}

void BM_FoldFastSavedPieces(benchmark::State& state) {
  static std::vector<Triple> triples = FastSavedTriples();
  if (triples.empty()) {
    state.SkipWithError("the corpus is not there");
    return;
  }
  uint8_t out[2048];
  for (auto _ : state) {
    for (const Triple& t : triples) {
      uint16_t length = 0;
      FoldCharacterSprms(t.chpx.data(), static_cast<uint16_t>(t.chpx.size()), t.piece.data(),
                         static_cast<uint16_t>(t.piece.size()), out, &length, sizeof(out));
      benchmark::DoNotOptimize(length);
      FoldParagraphSprms(t.papx.data(), static_cast<uint16_t>(t.papx.size()), t.piece.data(),
                         static_cast<uint16_t>(t.piece.size()), out, &length, sizeof(out));
      benchmark::DoNotOptimize(length);
    }
  }
  // A piece counts once per iteration, although it is folded twice, for characters and for
  // paragraphs.
  state.counters["pieces"] = benchmark::Counter(
      static_cast<double>(triples.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FoldFastSavedPieces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
