// The animation index of a slide part: the click groups of the main sequence under p:timing,
// their effects and the paragraph ranges (p:pRg) they build, kept in step with paragraph
// inserts and deletes by logged rewrites of the ranges and removals of whole animations.
#include <new>
#include <string>

#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlSlidePart.h"

namespace slides {

namespace {

// The order matches kNames in NodeType, where the value is the name's index plus one: clickPar is
// at index 3 and gives 4.
enum : uint32_t {
  kNodeNone = 0, kNodeAfterEffect, kNodeAfterGroup, kNodeClickEffect, kNodeClickPar,
  kNodeInteractiveSeq, kNodeMainSeq, kNodeTmRoot, kNodeWithEffect, kNodeWithGroup,
};

// A missing nodeType and an unknown one both give kNodeNone, which ReadTimingGroup takes as a
// plain container to descend into.
uint32_t NodeType(const DXmlToken& token) {
  static const char* const kNames[] = {"afterEffect", "afterGroup", "clickEffect",
                                       "clickPar",    "interactiveSeq", "mainSeq",
                                       "tmRoot",      "withEffect", "withGroup"};
  bool present = false;
  const std::string type = AttributeText(token, "nodeType", &present);
  if (!present) return kNodeNone;
  for (uint32_t i = 0; i < 9; ++i) {
    if (type == kNames[i]) return i + 1;
  }
  return kNodeNone;
}

bool IsEffectNode(uint32_t type) {
  return type == kNodeAfterEffect || type == kNodeAfterGroup || type == kNodeClickEffect ||
         type == kNodeClickPar || type == kNodeWithEffect || type == kNodeWithGroup;
}

// Calls visit(child) for each element child of the start tag `parent`; a child visit leaves
// unread (consumed false) is skipped whole.
template <typename Visit>
QRESULT EachChild(DXmlReadContext* context, const DXmlToken& parent, Visit visit) {
  if (parent.kind != xmlKindStartTag) return kOk;
  const int32_t depth = parent.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (!IsOpen(t)) continue;
    // A visitor that sets consumed must read through the child's end tag itself, or the child's
    // remaining tokens would be taken for children of parent.
    bool consumed = false;
    rc = visit(t, &consumed);
    if (rc == kOk && !consumed) rc = SkipContent(context, t);
    if (rc != kOk) return rc;
  }
}

// Walks child `name` elements of the start tag `parent` (others skipped).
template <typename Visit>
QRESULT EachNamed(DXmlReadContext* context, const DXmlToken& parent, const char* name,
                  Visit visit) {
  return EachChild(context, parent, [&](const DXmlToken& t, bool* consumed) -> QRESULT {
    if (!TokenIs(t, name)) return kOk;
    *consumed = true;
    return visit(t);
  });
}

// The extent of the element at a started tokenizer's next token and up to the token after it.
QRESULT ElementExtent(DXmlReadContext* context, uint32_t base, uint32_t* start, uint32_t* end) {
  DXmlToken t;
  QRESULT rc = NextToken(context, &t);
  if (rc != kOk) return rc;
  *start = base + t.start;
  if (t.kind == xmlKindStartTag) rc = SkipContent(context, t);
  if (rc == kOk) rc = NextToken(context, &t);
  if (rc == kOk) *end = base + t.start;
  return rc;
}

}  // namespace

void DXmlSlidePart::FreeTimingIndex() { click_groups_.clear(); }

// Descends from p:timing through p:tnLst, p:par and the tmRoot p:cTn to the mainSeq p:cTn, then
// reads the p:par elements in its child list as click groups. Interactive sequences are skipped. A
// part without timing gets an empty index and kOk; an error midway leaves the groups read so far.
QRESULT DXmlSlidePart::BuildTimingIndex() {
  FreeTimingIndex();
  timing_stale_ = 0;
  if (timing_ == kXmlUnset) return kOk;
  DXmlReadContext context = ReadContext();
  const uint32_t base = timing_;
  QRESULT rc = StartAt(&context, base);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc != kOk || !TokenIs(t, "p:timing")) return rc;
  DXmlReadContext* c = &context;
  auto main_sequence = [&](const DXmlToken& seq_ctn) -> QRESULT {
    return EachNamed(c, seq_ctn, "p:childTnLst", [&](const DXmlToken& list) {
      return EachNamed(c, list, "p:par", [&](const DXmlToken& par) {
        const uint32_t par_offset = base + par.start;
        return EachNamed(c, par, "p:cTn", [&](const DXmlToken& ctn) -> QRESULT {
          if (NodeType(ctn) != kNodeNone) return SkipContent(c, ctn);
          // The offset is that of the p:par around the p:cTn, so that ParagraphDeleted can remove
          // the group as one element.
          DXmlClickGroup group{AttributeDecimal(ctn, "id"), int32_t(par_offset), {}};
          QRESULT r = ReadTimingGroup(c, ctn, &group);
          // Groups without a paragraph range are left out, since inserting or deleting a paragraph
          // has nothing to rewrite in them.
          if (!group.effects.empty()) {
            try {
              click_groups_.push_back(std::move(group));
            } catch (const std::bad_alloc&) {
              return lndmErrMemoryError;
            }
          }
          return r;
        });
      });
    });
  };
  auto root = [&](const DXmlToken& root_ctn) -> QRESULT {
    return EachNamed(c, root_ctn, "p:childTnLst", [&](const DXmlToken& list) {
      return EachNamed(c, list, "p:seq", [&](const DXmlToken& seq) {
        return EachNamed(c, seq, "p:cTn", [&](const DXmlToken& ctn) -> QRESULT {
          if (NodeType(ctn) == kNodeMainSeq) return main_sequence(ctn);
          return SkipContent(c, ctn);
        });
      });
    });
  };
  return EachNamed(c, t, "p:tnLst", [&](const DXmlToken& list) {
    return EachNamed(c, list, "p:par", [&](const DXmlToken& par) {
      return EachNamed(c, par, "p:cTn", [&](const DXmlToken& ctn) -> QRESULT {
        if (NodeType(ctn) == kNodeTmRoot) return root(ctn);
        return SkipContent(c, ctn);
      });
    });
  });
}

// Collects a click group's effects into one flat list. A p:cTn without a known nodeType is a
// nesting level, read by recursion into the same group; an effect's p:cTn ends the descent.
// Effects that name no paragraph range, such as those on a whole shape, are not kept.
QRESULT DXmlSlidePart::ReadTimingGroup(DXmlReadContext* c, const DXmlToken& ctn,
                                       DXmlClickGroup* group) {
  const uint32_t base = timing_;
  return EachNamed(c, ctn, "p:childTnLst", [&](const DXmlToken& list) {
    return EachNamed(c, list, "p:par", [&](const DXmlToken& par) {
      const uint32_t par_offset = base + par.start;
      return EachNamed(c, par, "p:cTn", [&](const DXmlToken& inner) -> QRESULT {
        const uint32_t type = NodeType(inner);
        if (type == kNodeNone) return ReadTimingGroup(c, inner, group);
        if (!IsEffectNode(type)) return SkipContent(c, inner);
        DXmlEffectEntry effect{AttributeDecimal(inner, "id"), int32_t(par_offset), {}};
        QRESULT r = ReadTimingEffect(c, inner, &effect);
        if (!effect.targets.empty()) {
          try {
            group->effects.push_back(std::move(effect));
          } catch (const std::bad_alloc&) {
            return lndmErrMemoryError;
          }
        }
        return r;
      });
    });
  });
}

// Follows p:set, p:anim and p:animEffect down to the p:pRg they act on. An effect made of a p:set
// and a p:animEffect gets two targets with offsets of their own, because each range is rewritten
// separately.
QRESULT DXmlSlidePart::ReadTimingEffect(DXmlReadContext* c, const DXmlToken& ctn,
                                        DXmlEffectEntry* effect) {
  const uint32_t base = timing_;
  auto target_element = [&](const DXmlToken& tgt) {
    return EachNamed(c, tgt, "p:spTgt", [&](const DXmlToken& sp) -> QRESULT {
      bool has_id = false;
      const uint32_t id = AttributeDecimal(sp, "spid", &has_id);
      return EachNamed(c, sp, "p:txEl", [&](const DXmlToken& tx) {
        return EachNamed(c, tx, "p:pRg", [&](const DXmlToken& range) -> QRESULT {
          bool has_st = false, has_end = false;
          const uint32_t st = AttributeDecimal(range, "st", &has_st);
          const uint32_t end = AttributeDecimal(range, "end", &has_end);
          // RewriteRange replaces a single token, so only ranges written as an empty tag are
          // indexed; with a start and end tag pair the end tag would be left behind.
          if (range.kind != xmlKindEmptyTag) return SkipContent(c, range);
          if (!has_id || !has_st || !has_end) return kOk;
          try {
            effect->targets.push_back(DXmlParagraphTarget{id, int32_t(base + range.start), st, end});
          } catch (const std::bad_alloc&) {
            return lndmErrMemoryError;
          }
          return kOk;
        });
      });
    });
  };
  return EachNamed(c, ctn, "p:childTnLst", [&](const DXmlToken& list) {
    return EachChild(c, list, [&](const DXmlToken& behaviour, bool* consumed) -> QRESULT {
      if (!TokenIs(behaviour, "p:set") && !TokenIs(behaviour, "p:anim") &&
          !TokenIs(behaviour, "p:animEffect"))
        return kOk;
      *consumed = true;
      return EachNamed(c, behaviour, "p:cBhvr", [&](const DXmlToken& cbhvr) {
        return EachNamed(c, cbhvr, "p:tgtEl", target_element);
      });
    });
  });
}

// Offsets beyond position move by delta, and one exactly at position stays. For 10 bytes added at
// 200, an offset of 340 becomes 350 and one of 200 is unchanged. The fields are signed, hence the
// casts before the comparisons.
void DXmlSlidePart::ShiftTimingOffsets(uint32_t position, int32_t delta) {
  auto shift = [&](int32_t* offset) {
    if (uint32_t(*offset) != kXmlUnset && uint32_t(*offset) > position) *offset += delta;
  };
  for (DXmlClickGroup& g : click_groups_) {
    shift(&g.offset);
    for (DXmlEffectEntry& e : g.effects) {
      shift(&e.offset);
      for (DXmlParagraphTarget& t : e.targets) shift(&t.offset);
    }
  }
}

// Writes the range from target, which the caller has already updated. The element is replaced
// rather than overwritten because its length can change: going from 9 to 10 in both attributes
// adds two bytes.
QRESULT DXmlSlidePart::RewriteRange(DXmlParagraphTarget* target) {
  DXmlReadContext context = ReadContext();
  const uint32_t at = uint32_t(target->offset);
  QRESULT rc = StartAt(&context, at);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc != kOk) return rc;
  // A token that does not start at 0 means the offset is not that of the element itself.
  if (!TokenIs(t, "p:pRg") || t.start != 0) return lndmErrInvalidXml;
  const uint32_t old_end = at + t.end;
  const std::string element = "<p:pRg st=\"" + std::to_string(target->first) + "\" end=\"" +
                              std::to_string(target->last) + "\"/>";
  // Both edits are made at the same place, so the new element starts at target->offset again.
  rc = DeleteBytes(nullptr, at, old_end);
  if (rc == kOk) rc = InsertBytes(nullptr, at, element);
  return rc;
}

QRESULT DXmlSlidePart::DeleteTimingElement(uint32_t offset) {
  DXmlReadContext context = ReadContext();
  QRESULT rc = StartAt(&context, offset);
  uint32_t start = 0, end = 0;
  if (rc == kOk) rc = ElementExtent(&context, offset, &start, &end);
  if (rc == kOk) rc = DeleteBytes(nullptr, start, end);
  return rc;
}

// Takes the index the new paragraph has. For a range of 2 to 4, an insert at 1 gives 3 to 5, one
// at 2, 3 or 4 gives 2 to 5, and one at 5 changes nothing. The timing index is used as it stands,
// not built here. An error stops the walk with earlier ranges already rewritten.
QRESULT DXmlSlidePart::ParagraphInserted(DXmlSlideShape* shape, uint32_t paragraph) {
  if (shape == nullptr) return lndmErrNULLPointer;
  for (DXmlClickGroup& g : click_groups_) {
    for (DXmlEffectEntry& e : g.effects) {
      for (DXmlParagraphTarget& t : e.targets) {
        if (t.shape_id != shape->id || paragraph > t.last) continue;
        if (paragraph < t.first) ++t.first;
        ++t.last;
        QRESULT rc = RewriteRange(&t);
        if (rc != kOk) return rc;
      }
    }
  }
  return kOk;
}

// For a range of 2 to 4, deleting paragraph 1 gives 1 to 3 and deleting 3 gives 2 to 3. A range
// that held the deleted paragraph alone has nothing left to build, so its whole effect goes,
// including any other targets.
QRESULT DXmlSlidePart::ParagraphDeleted(DXmlSlideShape* shape, uint32_t paragraph) {
  if (shape == nullptr) return lndmErrNULLPointer;
  for (size_t gi = 0; gi < click_groups_.size();) {
    DXmlClickGroup& g = click_groups_[gi];
    bool group_removed = false;
    for (size_t ei = 0; ei < g.effects.size();) {
      DXmlEffectEntry& e = g.effects[ei];
      bool effect_removed = false;
      for (DXmlParagraphTarget& t : e.targets) {
        if (t.shape_id != shape->id || paragraph > t.last) continue;
        QRESULT rc = kOk;
        if (paragraph < t.first) {
          --t.first;
          --t.last;
          rc = RewriteRange(&t);
        } else if (t.first == t.last) {
          // A group's only indexed effect takes the group's p:par with it; otherwise just the
          // effect's own p:par is removed.
          if (g.effects.size() > 1) {
            // The offset is read before the erase, after which e and t no longer refer to this
            // effect.
            rc = DeleteTimingElement(uint32_t(e.offset));
            g.effects.erase(g.effects.begin() + ptrdiff_t(ei));
            effect_removed = true;
          } else {
            rc = DeleteTimingElement(uint32_t(g.offset));
            click_groups_.erase(click_groups_.begin() + ptrdiff_t(gi));
            group_removed = true;
          }
        } else {
          --t.last;
          rc = RewriteRange(&t);
        }
        if (rc != kOk) return rc;
        // The erase has replaced or destroyed the targets this loop runs over, so it must end
        // here.
        if (effect_removed || group_removed) break;
      }
      if (group_removed) break;
      // After an erase the next effect already sits at ei, and stepping on would miss it. The same
      // holds for gi below.
      if (!effect_removed) ++ei;
    }
    if (!group_removed) ++gi;
  }
  return kOk;
}

}  // namespace slides
