/*
 * Keeps a column of story windows stacked from top to bottom, shares the list's height among them
 * and passes drawing, scrolling, caret and stylus calls on to them. A child may itself be a list.
 * Adding, closing and resizing go through layout records: MakeRecords notes old rects and
 * minimums, new rects are planned and corrected, then the children are shrunk, moved and grown to
 * match. children_ owns the windows and selection_ only points at one, so ForgetWindow must run
 * before a child is erased. Saved panes come back in two steps, RestoreViewState and then
 * RebuildPanes.
 */
#include "word/layout/DWindowList.h"

#include <algorithm>
#include <new>

#include "word/layout/DCanvasManager.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/DWindow.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/ModelErrors.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/IModel.h"

namespace word {

namespace {

// Marks the tap that AddStoryWindow sends through PointerDown and PointerUp itself, with no stylus
// involved.
constexpr uint32_t kSyntheticTapFlags = 4;

// Rects that merely touch along an edge share no area and do not count as overlapping, so Redraw
// leaves the neighbour of a redrawn strip alone.
bool Overlaps(const QRect& a, const QRect& b) {
  QRect overlap{0, 0, 0, 0};
  RectIntersect(a, b, &overlap);
  return overlap.width > 0 && overlap.height > 0;
}

}  // namespace

// The kind is what callers test before casting a DWindowBase to DWindowList or DWindow, so it must
// be right from construction on.
DWindowList::DWindowList() { kind_ = kWindowKindList; }

DWindowList::~DWindowList() {
  // selection_ does not own its window; it is cleared first so that it never points at a destroyed
  // child.
  selection_ = nullptr;
  children_.clear();
}

// Main text first, then text boxes, comments, footnotes, endnotes, headers, header text boxes.
int32_t DWindowList::StoryRank(uint32_t story) {
  // Indexed by story number: story 5 has rank 1 and so comes right after story 0, while story 2
  // has rank 5. Numbers from 7 on sort behind all the known ones.
  static constexpr int32_t kRanks[] = {0, 3, 5, 2, 4, 1, 6};
  return story < 7 ? kRanks[story] : 7;
}

// Finds where a window belongs: the index of the first child that sorts after it by rank, then by
// range start, then by range end. An equal child is passed over, so a new window lands behind it,
// and the result is children_.size() when nothing sorts later.
uint32_t DWindowList::SortedIndex(uint32_t story, int32_t first, int32_t last) {
  uint32_t index = 0;
  for (; index < children_.size(); ++index) {
    DWindowBase* child = children_[index].get();
    int32_t f = kViewUnset, l = kViewUnset;
    child->GetShownRange(&f, &l);
    int32_t rank = StoryRank(child->story()), own = StoryRank(story);
    if (rank > own || (rank == own && (f > first || (f == first && l > last)))) break;
  }
  return index;
}

// The list keeps ownership of the child handed out; the pointer is good only until that child is
// closed. On an error *child is left as it was.
QRESULT DWindowList::GetChild(uint32_t index, DWindowBase** child) const {
  if (child == nullptr) return viewErrBadArgument;
  if (index >= children_.size()) return viewErrNoWindow;
  *child = children_[index].get();
  return kOk;
}

// A list has no range of its own and answers with that of its first child, or with kViewUnset for
// both ends when it is empty.
QRESULT DWindowList::GetShownRange(int32_t* first, int32_t* last) {
  if (first == nullptr || last == nullptr) return viewErrBadArgument;
  if (children_.empty()) {
    *first = *last = kViewUnset;
    return kOk;
  }
  return children_.front()->GetShownRange(first, last);
}

// The size is that of rect_ but the position is origin_: the list's place on the layout canvas,
// not on the screen.
QRESULT DWindowList::GetContentRect(QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  *rect = QRect{origin_.x, origin_.y, rect_.width, rect_.height};
  return kOk;
}

QRESULT DWindowList::SetRect(const QRect* rect, const QPoint* origin) {
  QRESULT result = DWindowBase::SetRect(rect, origin);
  // origin_ is the layout canvas position that matches the top left of rect_. MoveChild and the
  // SetBounds calls derive every child's layout position from it, so it is kept here as well as
  // being passed to the base class.
  if (origin != nullptr) origin_ = *origin;
  return result;
}

// ---- Layout records.

QRESULT DWindowList::MakeRecords(std::vector<DLayoutRecord>* records) {
  // Record i describes children_[i], and the functions that apply the records rely on this.
  // Whoever inserts or erases a child in between must change both sides together, as FitRecords
  // does.
  records->clear();
  records->reserve(children_.size() + 1);
  for (const auto& child : children_) {
    DLayoutRecord r{};
    QRESULT result = child->GetRect(&r.old_rect);
    if (result == kOk) result = child->GetMinimumHeight(&r.minimum);
    if (result != kOk) return result;
    // Starting from the old rect means that a record nobody replans stands for no change.
    r.new_rect = r.old_rect;
    records->push_back(r);
  }
  return kOk;
}

// Shares height among the children in proportion to their old heights, starting at top. The x and
// width come from rect_, so a caller that changes those must set rect_ first. Minimums are ignored
// here; FitRecords or GrowToMinimum puts them right afterwards.
void DWindowList::ScaleRecords(std::vector<DLayoutRecord>* records, int32_t top,
                               int32_t height) const {
  int32_t sum = 0;
  for (const DLayoutRecord& r : *records) sum += r.old_rect.height;
  int32_t y = top;
  for (size_t i = 0; i < records->size(); ++i) {
    DLayoutRecord& r = (*records)[i];
    // The last child takes what is left, so rounding never leaves a gap at the bottom: three
    // children of 100 scaled to 200 get 66, 66 and 68. The product is formed in 64 bits because
    // two heights multiplied may not fit in 32.
    int32_t h = i + 1 == records->size() ? top + height - y
                : sum > 0                ? static_cast<int32_t>(static_cast<int64_t>(r.old_rect.height) * height / sum)
                                         : 0;
    r.new_rect = QRect{rect_.x, y, rect_.width, h};
    y += h;
  }
}

// In rounds every child above its minimum gives the larger of 1 and the need shared among the
// others, never going below its own minimum; those below a giver move up, those below the
// grown child move down.
bool DWindowList::GrowToMinimum(std::vector<DLayoutRecord>* records) {
  const size_t n = records->size();
  // With a single record there is nobody to take height from; the n > 1 test also keeps n - 1 from
  // being a zero divisor below.
  for (size_t grown = 0; grown < n && n > 1; ++grown) {
    int32_t need = (*records)[grown].minimum - (*records)[grown].new_rect.height;
    while (need > 0) {
      // Counts what this round has yielded. A round that yields nothing means that no other child
      // has height to spare, and the loop must end although the need remains.
      int32_t taken_round = 0;
      for (size_t giver = 0; giver < n && need > 0; ++giver) {
        if (giver == grown) continue;
        DLayoutRecord& g = (*records)[giver];
        int32_t spare = g.new_rect.height - g.minimum;
        // The share is worked out from the need still open, not from the need at the start of the
        // round. With three children and a need of 30 the two givers yield 15 and 7, then 4 and 2,
        // then 1 and 1. The floor of 1 keeps a small need from being rounded down to nothing.
        int32_t give = std::min(std::max<int32_t>(1, need / static_cast<int32_t>(n - 1)), spare);
        if (give <= 0) continue;
        give = std::min(give, need);
        g.new_rect.height -= give;
        // The two shifts cancel out for children below both the giver and the grown one, so only
        // those between the two really move and the total height stays the same.
        for (size_t k = giver + 1; k < n; ++k) (*records)[k].new_rect.y -= give;
        (*records)[grown].new_rect.height += give;
        for (size_t k = grown + 1; k < n; ++k) (*records)[k].new_rect.y += give;
        need -= give;
        taken_round += give;
      }
      if (taken_round == 0) break;
    }
  }
  // Children without enough to take from are still too low here, and the caller must not apply
  // such a plan.
  for (const DLayoutRecord& r : *records)
    if (r.new_rect.height < r.minimum) return false;
  return true;
}

// The staying part of a moved child is copied on both canvases rather than laid out again.
QRESULT DWindowList::MoveChild(DWindowBase* child, const QRect& from, const QRect& to) {
  // A child that stays in place needs no copy, whatever happens to its height; shrinking and
  // growing at the bottom edge are left to the caller.
  if (from.x == to.x && from.y == to.y) return kOk;
  QRESULT result = child->RemoveHorizontalScrollbar();
  if (result != kOk) return result;
  DCanvasManager* canvases = context_->canvases;
  // Only the part that fits both the old and the new height is copied. Anything beyond that is
  // drawn when the caller grows the child.
  int32_t kept = std::min(from.height, to.height);
  if (kept > 0 && from.width > 0) {
    // Canvas 1 is addressed in layout coordinates and canvas 0 in window coordinates. With
    // origin_.y 0, rect_.y 40 and a child at y 140, the copy on canvas 1 starts at 100. rect_ must
    // therefore still hold the list's old position while children move.
    QRect layout{from.x, origin_.y + from.y - rect_.y, from.width, kept};
    QPoint layout_to{to.x, origin_.y + to.y - rect_.y};
    result = canvases->CopyRect(1, 1, &layout, &layout_to);
    QRect screen{from.x, from.y, from.width, kept};
    QPoint screen_to{to.x, to.y};
    if (result == kOk) result = canvases->CopyRect(0, 0, &screen, &screen_to);
    if (result != kOk) return result;
  }
  int32_t dy = to.y - from.y;
  // MoveBy takes a direction and a distance that is not negative: 1 is down, 0 is up. It updates
  // the child's own rect after its picture has been copied.
  result = child->MoveBy(dy > 0 ? 1 : 0, dy > 0 ? dy : -dy);
  if (result == kOk) result = child->RedrawCaptionCorner();
  return result;
}

// Lower children shrink first, then moved ones move, then higher ones grow, each at its
// bottom edge: no child is ever drawn over another.
QRESULT DWindowList::ApplyRecords(const std::vector<DLayoutRecord>& records) {
  QRESULT result = kOk;
  for (size_t i = 0; result == kOk && i < records.size(); ++i) {
    // Shrinking at the bottom edge leaves the child's top where it was, so old_rect.y still tells
    // the next loop where to copy from.
    int32_t lower = records[i].old_rect.height - records[i].new_rect.height;
    if (lower > 0) result = children_[i]->ShrinkFrom(kEdgeBottom, lower);
  }
  for (size_t i = 0; result == kOk && i < records.size(); ++i) {
    QRect from = records[i].old_rect;
    // The child may have been shrunk just above, so only its remaining height is offered to
    // MoveChild as the source.
    from.height = std::min(from.height, records[i].new_rect.height);
    result = MoveChild(children_[i].get(), from, records[i].new_rect);
  }
  for (size_t i = 0; result == kOk && i < records.size(); ++i) {
    int32_t higher = records[i].new_rect.height - records[i].old_rect.height;
    if (higher > 0) result = children_[i]->GrowFrom(kEdgeBottom, higher);
  }
  return result;
}

// Opens a pane on a story's range, or scrolls the one already open. The new pane gets an even
// share of the height, the others shrink in proportion, and the pane goes in at its sorted place.
// Nothing already shown is touched until the plan is known to fit. position is the first position
// to show, or kViewUnset for the start of the range.
QRESULT DWindowList::AddStoryWindow(uint32_t story, int32_t first, int32_t last,
                                    int32_t position, int32_t caption_kind, bool with_caption,
                                    bool lay_out) {
  if (context_ == nullptr || !context_->IsComplete()) return viewErrBadArgument;
  uint32_t existing = 0;
  // A window already open for this story and range is not duplicated; it is scrolled to position,
  // or to the start of its range when position is unset, and its scroll bar follows.
  if (FindStoryWindow(story, first, last, &existing)) {
    auto* pane = static_cast<DWindow*>(children_[existing].get());
    if (pane->root() == nullptr) return viewErrBadArgument;
    int32_t f = first, l = last;
    if (f == kViewUnset || l == kViewUnset) pane->GetShownRange(&f, &l);
    QRESULT result = pane->root()->SetFirstVisible(position == kViewUnset ? f : position, 0);
    if (result == kOk) result = pane->UpdateVerticalScrollbar(kThumbComputed);
    return result;
  }
  std::vector<DLayoutRecord> records;
  std::unique_ptr<DWindow> pane(new (std::nothrow) DWindow());
  if (pane == nullptr) return viewErrOutOfMemory;
  QRESULT result = pane->Init(story, context_, scrollbars_, this);
  // The caption is created before the minimum height is asked for, so that the answer is for the
  // pane as it will be shown.
  if (result == kOk && with_caption) result = pane->CreateCaption(caption_kind);
  int32_t pane_minimum = 0, list_minimum = 0;
  if (result == kOk) result = pane->GetMinimumHeight(&pane_minimum);
  if (result == kOk) result = GetMinimumHeight(&list_minimum);
  if (result != kOk) return result;
  // The quick test: if the minimums alone do not fit there is no point in planning. The pane is
  // still owned by the local pointer here and goes away on return.
  if (pane_minimum + list_minimum > rect_.height) return viewErrNoRoomForPane;
  result = pane->CreateRootBlock(first, last, rect_.width);
  if (result == kOk) result = MakeRecords(&records);
  if (result != kOk) return result;
  const int32_t count = static_cast<int32_t>(children_.size());
  // An even share, but never less than the pane needs: in a list 600 high with two children the
  // pane gets 200, and 400 remain for the others. In an empty list the divisor is 1 and the pane
  // gets the whole height.
  const int32_t pane_height = std::max(rect_.height / (count + 1), pane_minimum);
  const int32_t remaining = rect_.height - pane_height;
  int32_t y = rect_.y;
  for (int32_t i = 0; i < count; ++i) {
    DLayoutRecord& r = records[static_cast<size_t>(i)];
    // The existing children are planned as one block of height remaining, as if the new pane were
    // not there. The last one takes the rounding remainder.
    int32_t h = i + 1 == count ? remaining - (y - rect_.y)
                               : static_cast<int32_t>(static_cast<int64_t>(r.old_rect.height) *
                                                      remaining / rect_.height);
    r.new_rect = QRect{rect_.x, y, rect_.width, h};
    y += h;
  }
  // An even share for the pane can leave too little for the others even when the minimums passed
  // the test above. The request is then refused before any child has changed.
  if (!GrowToMinimum(&records)) return viewErrNoRoomForPane;
  const uint32_t at = SortedIndex(story, first, last);
  // The pane starts where the child before it will end. The children from that index on are then
  // pushed down by its height, which opens the gap it is placed in.
  int32_t pane_y = at == 0 ? rect_.y
                           : records[at - 1].new_rect.y + records[at - 1].new_rect.height;
  for (size_t i = at; i < records.size(); ++i) records[i].new_rect.y += pane_height;
  // The records cover only the old children, so they must be applied before the insertion shifts
  // the indexes.
  result = ApplyRecords(records);
  if (result != kOk) return result;
  // Kept because pane is empty once it has been moved into children_.
  DWindow* added = pane.get();
  children_.insert(children_.begin() + at, std::move(pane));
  // lay_out only decides whether selection_ goes back to the first child; the pane itself is laid
  // out in either case.
  if (lay_out) result = ResetSelectionWindow();
  DWindowRecord bounds{QRect{rect_.x, pane_y, rect_.width, pane_height}, 0, 0,
                       position == kViewUnset ? first : position, 0};
  // The same place in layout coordinates: the pane's distance from the top of the list, counted
  // from origin_.
  QPoint origin{origin_.x, origin_.y + pane_y - rect_.y};
  if (result == kOk) {
    // The root block is shown from the position asked for.
    result = added->root()->SetFirstVisible(bounds.top_position, 0);
    if (result == kOk) result = added->SetBounds(&bounds, &origin);
  }
  if (result != kOk) {
    // selection_ may already be the new pane, when that became the first child, so it has to be
    // forgotten before the erase destroys it.
    ForgetWindow(added);
    children_.erase(children_.begin() + at);
    return result;
  }
  // The caret goes into the new pane unless the selection is there already.
  uint32_t selection_story = kStoryNone, count_ranges = 0;
  // The selection is read as pairs of positions whose ends may come in either order, hence the
  // std::min. A selection in this story whose lower end is at or after first counts as being there
  // already.
  const uint32_t* pairs = nullptr;
  bool inside = context_->model->GetSelectionStory(&selection_story) == kOk &&
                selection_story == story &&
                context_->model->GetSelection(story, &count_ranges, &pairs) == kOk &&
                count_ranges > 0 && pairs != nullptr &&
                static_cast<int32_t>(std::min(pairs[0], pairs[1])) >= first;
  if (!inside && added->root() != nullptr) {
    const DViewRecord& w = added->root()->window_record();
    // A tap at the top left of the pane's text area goes the same way as one by the stylus, so the
    // child at that point also becomes selection_.
    QPoint tap{w.x, w.y};
    bool handled = false;
    result = PointerDown(0, 1, kSyntheticTapFlags, &tap, &handled);
    if (result == kOk) result = PointerUp(0, 1, kSyntheticTapFlags, &tap, &handled);
  }
  return result;
}

// Closes several children and shares their height among the rest. The indexes must be in rising
// order without duplicates, because children are erased from the last to the first. A list of 600
// with three children of 200 that loses the middle one gives both others 300.
QRESULT DWindowList::CloseWindows(const uint32_t* indexes, uint32_t count) {
  if (count == 0) return kOk;
  if (indexes == nullptr) return viewErrBadArgument;
  // Every index is checked before anything is closed, so a bad one leaves the list as it was.
  for (uint32_t i = 0; i < count; ++i)
    if (indexes[i] >= children_.size()) return viewErrNoWindow;
  // The heights are added up while the children still exist. When the first child goes, its top is
  // kept too, since the next one has to move up to it.
  int32_t freed = 0;
  bool first_closed = false;
  int32_t first_y = rect_.y;
  for (uint32_t i = 0; i < count; ++i) {
    QRect r{0, 0, 0, 0};
    children_[indexes[i]]->GetRect(&r);
    freed += r.height;
    if (indexes[i] == 0) {
      first_closed = true;
      first_y = r.y;
    }
  }
  // Going backwards keeps the indexes still to come valid, as an erase shifts only the children
  // behind it.
  for (uint32_t i = count; i-- > 0;) {
    ForgetWindow(children_[indexes[i]].get());
    children_.erase(children_.begin() + indexes[i]);
  }
  std::vector<DLayoutRecord> records;
  QRESULT result = MakeRecords(&records);
  if (result != kOk) return result;
  if (!records.empty()) {
    const int32_t share = freed / static_cast<int32_t>(records.size());
    int32_t y = first_closed ? first_y : records.front().old_rect.y;
    for (size_t i = 0; i < records.size(); ++i) {
      DLayoutRecord& r = records[i];
      // The last child reaches down to the bottom of the list and so takes what the division by
      // the number of children left over.
      int32_t h = i + 1 == records.size() ? rect_.y + rect_.height - y
                                          : r.old_rect.height + share;
      r.new_rect = QRect{r.old_rect.x, y, r.old_rect.width, h};
      y += h;
    }
    // All children move before any grows, so none grows over a picture that has yet to be copied.
    // Going from the bottom up, a child that moves down finds the place below it already left.
    for (size_t i = records.size(); result == kOk && i-- > 0;)
      result = MoveChild(children_[i].get(), records[i].old_rect, records[i].new_rect);
    for (size_t i = 0; result == kOk && i < records.size(); ++i) {
      int32_t gain = records[i].new_rect.height - records[i].old_rect.height;
      if (gain > 0) result = children_[i]->GrowFrom(kEdgeBottom, gain);
    }
  }
  // Closing may have cleared selection_; the first remaining child takes over, and with no child
  // left it stays null. The message goes out last, when the list is in its final state.
  if (result == kOk) result = EnsureActiveWindow();
  if (result == kOk) result = PostViewMessage<DWindowClosedMessage>(context_, kViewQueueChannel);
  return result;
}

// The first child is the one that stays. A list whose only child is another list hands the request
// down to it; with one plain pane, or none, there is nothing to close.
QRESULT DWindowList::CloseOtherWindows() {
  if (children_.size() > 1) {
    std::vector<uint32_t> indexes;
    for (uint32_t i = 1; i < children_.size(); ++i) indexes.push_back(i);
    return CloseWindows(indexes.data(), static_cast<uint32_t>(indexes.size()));
  }
  if (children_.size() == 1 && children_.front()->kind() == kWindowKindList)
    return static_cast<DWindowList*>(children_.front().get())->CloseOtherWindows();
  return viewErrNothingToClose;
}

// Closes the first window found for the story, whatever range it shows. A story without a window
// counts as success.
QRESULT DWindowList::CloseStoryWindow(uint32_t story) {
  uint32_t index = 0;
  if (!FindStoryWindow(story, kViewUnset, kViewUnset, &index)) return kOk;
  return CloseWindows(&index, 1);
}

// An unset first or last matches any range of the story; otherwise both ends must be equal. For a
// match inside a nested list the index is that of the nested list in this one. When nothing
// matches, the index is set to kViewUnset.
bool DWindowList::FindStoryWindow(uint32_t story, int32_t first, int32_t last,
                                  uint32_t* index) {
  if (index != nullptr) *index = static_cast<uint32_t>(kViewUnset);
  for (uint32_t i = 0; i < children_.size(); ++i) {
    DWindowBase* child = children_[i].get();
    bool found = false;
    if (child->kind() == kWindowKindList) {
      found = static_cast<DWindowList*>(child)->FindStoryWindow(story, first, last, nullptr);
    } else if (child->story() == story) {
      int32_t f = kViewUnset, l = kViewUnset;
      child->GetShownRange(&f, &l);
      found = first == kViewUnset || last == kViewUnset || (f == first && l == last);
    }
    if (found) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}

// Finds the window that shows a position. For a hit in a nested list, window is the inner pane but
// index is the nested list's place here.
QRESULT DWindowList::FindStoryPositionWindow(uint32_t story, int32_t position,
                                             IParentWindow** window, uint32_t* index) {
  if (window == nullptr) return viewErrBadArgument;
  *window = nullptr;
  for (uint32_t i = 0; i < children_.size(); ++i) {
    DWindowBase* child = children_[i].get();
    if (child->kind() == kWindowKindList) {
      IParentWindow* inner = nullptr;
      if (static_cast<DWindowList*>(child)->FindStoryPositionWindow(story, position, &inner,
                                                                     nullptr) == kOk) {
        *window = inner;
        if (index != nullptr) *index = i;
        return kOk;
      }
      continue;
    }
    if (child->story() != story) continue;
    // Several windows may show different ranges of a text box story, so here the position has to
    // lie in the range too. The end is exclusive: with 10 to 20, position 20 belongs to another
    // window. For other stories the story alone decides.
    if (story == kStoryTextBoxes || story == kStoryHeaderTextBoxes) {
      int32_t f = kViewUnset, l = kViewUnset;
      child->GetShownRange(&f, &l);
      if (position < f || position >= l) continue;
    }
    *window = child;
    if (index != nullptr) *index = i;
    return kOk;
  }
  return viewErrNoWindow;
}

// Success does not imply a window: when no story holds the selection the result is kOk and *window
// is null, so callers must test both. viewErrNoWindow means that there is a selection but no child
// shows it.
QRESULT DWindowList::FindSelectionWindow(IParentWindow** window, uint32_t* index) {
  if (window == nullptr) return viewErrBadArgument;
  *window = nullptr;
  uint32_t story = kStoryNone;
  QRESULT result = context_->model->GetSelectionStory(&story);
  if (result != kOk || story == kStoryNone) return result;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  result = context_->model->GetSelection(story, &count, &pairs);
  if (result != kOk) return result;
  // The lower end of the first pair stands for the whole selection. Without pairs the position is
  // unset, which matters only for the text box stories, where ranges are compared.
  int32_t position = count > 0 && pairs != nullptr
                         ? static_cast<int32_t>(std::min(pairs[0], pairs[1]))
                         : kViewUnset;
  return FindStoryPositionWindow(story, position, window, index);
}

// Like FindSelectionWindow, but a selection that no child shows falls back to the first child. The
// window can still be null, for an empty list or when no story holds the selection.
QRESULT DWindowList::GetSelectionWindow(IParentWindow** window) {
  if (window == nullptr) return viewErrBadArgument;
  QRESULT result = FindSelectionWindow(window, nullptr);
  if (result == viewErrNoWindow) {
    *window = children_.empty() ? nullptr : children_.front().get();
    return kOk;
  }
  return result;
}

// Brings selection_ in line with the model. It becomes null when the selection is not shown here,
// and that case is not reported as an error.
QRESULT DWindowList::UpdateSelectionWindow() {
  IParentWindow* window = nullptr;
  QRESULT result = FindSelectionWindow(&window, nullptr);
  selection_ = result == kOk ? window : nullptr;
  return result == viewErrNoWindow ? kOk : result;
}

QRESULT DWindowList::ResetSelectionWindow() {
  selection_ = children_.empty() ? nullptr : children_.front().get();
  return kOk;
}

// Fills selection_ only when it is null, unlike ResetSelectionWindow, which goes to the first
// child whatever was selected.
QRESULT DWindowList::EnsureActiveWindow() {
  if (selection_ == nullptr && !children_.empty()) selection_ = children_.front().get();
  return kOk;
}

// Drops the raw pointer to a window about to be destroyed, in this list and in every nested one.
// It must run while the window still exists; it neither closes it nor picks a successor, which is
// left to EnsureActiveWindow.
QRESULT DWindowList::ForgetWindow(IParentWindow* window) {
  if (window == nullptr) return viewErrBadArgument;
  if (selection_ == window) selection_ = nullptr;
  for (const auto& child : children_)
    if (child->kind() == kWindowKindList) static_cast<DWindowList*>(child.get())->ForgetWindow(window);
  return kOk;
}

// Gives a point in the child that a tap can be aimed at: the corner of its text area, or of the
// whole pane while it has no root block. A nested list answers for its first child.
QRESULT DWindowList::GetWindowPoint(uint32_t index, QPoint* point) {
  if (point == nullptr) return viewErrBadArgument;
  if (index >= children_.size()) return viewErrNoWindow;
  DWindowBase* child = children_[index].get();
  if (child->kind() == kWindowKindList)
    return static_cast<DWindowList*>(child)->GetWindowPoint(0, point);
  auto* pane = static_cast<DWindow*>(child);
  if (pane->root() != nullptr) {
    const DViewRecord& w = pane->root()->window_record();
    *point = QPoint{w.x, w.y};
  } else {
    QRect r{0, 0, 0, 0};
    pane->GetRect(&r);
    *point = QPoint{r.x, r.y};
  }
  return kOk;
}

// The next window is the child below the one with the selection. There is no wrapping round: from
// the last child the result is viewErrNoNextWindow.
QRESULT DWindowList::GetNextWindowPoint(QPoint* point) {
  if (point == nullptr) return viewErrBadArgument;
  IParentWindow* window = nullptr;
  uint32_t index = 0;
  QRESULT result = FindSelectionWindow(&window, &index);
  if (result == kOk && window == nullptr) result = viewErrNoWindow;
  if (result != kOk) return result;
  if (index + 1 >= children_.size()) return viewErrNoNextWindow;
  return GetWindowPoint(index + 1, point);
}

// Passes a change on to the panes and closes those whose story has become empty. The main text and
// the text box stories are never closed here.
QRESULT DWindowList::OnDataChange(DDataChangeMessage* message) {
  if (message == nullptr) return viewErrBadArgument;
  std::vector<uint32_t> emptied;
  for (uint32_t i = 0; i < children_.size(); ++i) {
    DWindowBase* child = children_[i].get();
    QRESULT result = kOk;
    if (child->kind() == kWindowKindList) {
      result = static_cast<DWindowList*>(child)->OnDataChange(message);
    } else {
      // A note's or comment's story emptied by a change elsewhere (its marks deleted in the
      // main text) has no record of its own: every story window asks for its range.
      const uint32_t story = child->story();
      bool gone = false;
      if (story != kStoryMain && story != kStoryTextBoxes && story != kStoryHeaderTextBoxes) {
        uint32_t start = 0, end = 0;
        result = context_->model->GetStoryRange(story, &start, &end);
        gone = result == kOk && start == end;
      }
      // Closing waits until the loop is over, as it would shift the children still to be visited.
      // The indexes are gathered in rising order, which CloseWindows needs, and a pane about to
      // close is not given the message.
      if (gone) emptied.push_back(i);
      else if (result == kOk) result = static_cast<DWindow*>(child)->OnDataChange(message);
    }
    if (result != kOk) return result;
  }
  return CloseWindows(emptied.data(), static_cast<uint32_t>(emptied.size()));
}

// Takes over windows from another owner, in their order and behind the existing children. Each
// gets this list as its parent, and the vector passed in is left empty. selection_ does not
// change.
void DWindowList::AdoptChildren(std::vector<std::unique_ptr<DWindowBase>>* children) {
  for (auto& child : *children) {
    child->SetParent(this);
    children_.push_back(std::move(child));
  }
  children->clear();
}

QRESULT DWindowList::StoryWindowSelfTest(uint32_t story) {
  uint32_t index = 0;
  if (!FindStoryWindow(story, kViewUnset, kViewUnset, &index)) return viewErrNoWindow;
  return children_[index]->ScrollSelfTest();
}

// ---- Operations passed on.

// The child that owns the scroll bar, else the recorded selection window; null when neither.
IParentWindow* DWindowList::ScrollTarget(uint32_t scrollbar) {
  for (const auto& child : children_)
    if (scrollbar != 0 && child->OwnsScrollbar(scrollbar)) return child.get();
  return selection_;
}

// With a scroll bar of 0 the recorded selection window scrolls. Having no target is not an error,
// here and in the two calls below.
QRESULT DWindowList::ScrollStep(int32_t direction, int32_t distance, uint32_t scrollbar) {
  IParentWindow* target = ScrollTarget(scrollbar);
  return target != nullptr ? target->ScrollStep(direction, distance, scrollbar) : kOk;
}

QRESULT DWindowList::ScrollPage(int32_t direction, uint32_t scrollbar) {
  IParentWindow* target = ScrollTarget(scrollbar);
  return target != nullptr ? target->ScrollPage(direction, scrollbar) : kOk;
}

QRESULT DWindowList::ScrollToThumb(uint32_t scrollbar, int32_t thumb) {
  IParentWindow* target = ScrollTarget(scrollbar);
  return target != nullptr ? target->ScrollToThumb(scrollbar, thumb) : kOk;
}

bool DWindowList::OwnsScrollbar(uint32_t scrollbar) {
  for (const auto& child : children_)
    if (child->OwnsScrollbar(scrollbar)) return true;
  return false;
}

// A null rect stands for the whole list. Each child touched gets the full area rather than its own
// part of it.
QRESULT DWindowList::Redraw(const QRect* rect) {
  const QRect area = rect != nullptr ? *rect : rect_;
  for (const auto& child : children_) {
    QRect r{0, 0, 0, 0};
    child->GetRect(&r);
    if (!Overlaps(r, area)) continue;
    QRESULT result = child->Redraw(&area);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWindowList::Relayout() {
  for (const auto& child : children_) {
    QRESULT result = child->Relayout();
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWindowList::RemoveHorizontalScrollbar() {
  for (const auto& child : children_) {
    QRESULT result = child->RemoveHorizontalScrollbar();
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWindowList::RedrawCaptionCorner() {
  for (const auto& child : children_) {
    QRESULT result = child->RedrawCaptionCorner();
    if (result != kOk) return result;
  }
  return kOk;
}

// Nested lists are always asked, because the story filter can only be applied to the panes inside
// them.
QRESULT DWindowList::RedrawRange(uint32_t story, int32_t first, int32_t end, int32_t mode) {
  for (const auto& child : children_) {
    if (child->kind() != kWindowKindList && child->story() != story) continue;
    QRESULT result = child->RedrawRange(story, first, end, mode);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWindowList::PlaceCaret(uint32_t story, int32_t position, int32_t mode) {
  for (const auto& child : children_) {
    if (child->kind() != kWindowKindList && child->story() != story) continue;
    QRESULT result = child->PlaceCaret(story, position, mode);
    if (result != kOk) return result;
  }
  return kOk;
}

// Moves the children and then the list's own rect, down for direction 1 and up otherwise. amount
// is a distance and must not be negative. origin_ stays as it is.
QRESULT DWindowList::MoveBy(int32_t direction, int32_t amount) {
  if (amount < 0) return viewErrBadArgument;
  for (const auto& child : children_) {
    QRESULT result = child->MoveBy(direction, amount);
    if (result != kOk) return result;
  }
  rect_.y += direction == 1 ? amount : -amount;
  return kOk;
}

// The child under the point answers. A point outside all of them goes to the first child, so only
// an empty list gives viewErrNoWindow.
QRESULT DWindowList::HitTestPart(const QPoint* point, int32_t* part) {
  if (point == nullptr || part == nullptr) return viewErrBadArgument;
  if (children_.empty()) return viewErrNoWindow;
  for (const auto& child : children_) {
    QRect r{0, 0, 0, 0};
    child->GetRect(&r);
    if (PointInRect(point->x, point->y, r)) return child->HitTestPart(point, part);
  }
  return children_.front()->HitTestPart(point, part);
}

// The top border of a list is that of its first child, so when this list is itself a child of
// another, dragging it means dragging the first child's caption. DrawDragBar follows the same
// rule.
QRESULT DWindowList::GetCaptionDragOffset(const QPoint* point, int32_t* distance) {
  if (distance == nullptr) return viewErrBadArgument;
  if (children_.empty()) {
    *distance = 0;
    return kOk;
  }
  return children_.front()->GetCaptionDragOffset(point, distance);
}

QRESULT DWindowList::DrawDragBar(int32_t distance, QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  if (children_.empty()) {
    *rect = QRect{0, 0, 0, 0};
    return kOk;
  }
  return children_.front()->DrawDragBar(distance, rect);
}

// The children are stacked, so their minimums add up; an empty list needs no height.
// AddStoryWindow uses this sum to see whether another pane fits.
QRESULT DWindowList::GetMinimumHeight(int32_t* height) {
  if (height == nullptr) return viewErrBadArgument;
  *height = 0;
  for (const auto& child : children_) {
    int32_t h = 0;
    QRESULT result = child->GetMinimumHeight(&h);
    if (result != kOk) return result;
    *height += h;
  }
  return kOk;
}

QRESULT DWindowList::BlockContainsPoint(const QPoint* point, bool* inside) {
  if (point == nullptr || inside == nullptr) return viewErrBadArgument;
  *inside = false;
  for (const auto& child : children_) {
    QRESULT result = child->BlockContainsPoint(point, inside);
    if (result != kOk || *inside) return result;
  }
  return kOk;
}

// A point within the list's own area counts only if a child claims it as well, so the base class
// answer is reset before the children are asked.
QRESULT DWindowList::HitTest(const QPoint* point, bool* inside) {
  QRESULT result = DWindowBase::HitTest(point, inside);
  if (result != kOk || !*inside) return result;
  *inside = false;
  for (const auto& child : children_) {
    result = child->HitTest(point, inside);
    if (result != kOk || *inside) return result;
  }
  return kOk;
}

QRESULT DWindowList::MoveCaret(int32_t direction, uint32_t flags) {
  IParentWindow* window = nullptr;
  QRESULT result = FindSelectionWindow(&window, nullptr);
  // The selection is in a story that no child shows. Instead of moving the caret out of sight, a
  // request to show the selection is posted.
  if (result == viewErrNoWindow) return PostShowSelection(context_, 4);
  if (result != kOk || window == nullptr) return result;
  return window->MoveCaret(direction, flags);
}

// Having no window for the selection is not an error here; handled then stays false. ShowSelection
// below does return viewErrNoWindow in that case.
QRESULT DWindowList::ActivateAtSelection(bool* handled) {
  if (handled != nullptr) *handled = false;
  IParentWindow* window = nullptr;
  QRESULT result = FindSelectionWindow(&window, nullptr);
  if (result == viewErrNoWindow) return kOk;
  if (result != kOk || window == nullptr) return result;
  return window->ActivateAtSelection(handled);
}

QRESULT DWindowList::ShowSelection(const DShowRequest* request) {
  IParentWindow* window = nullptr;
  QRESULT result = FindSelectionWindow(&window, nullptr);
  if (result != kOk || window == nullptr) return result;
  return window->ShowSelection(request);
}

QRESULT DWindowList::HasHorizontalScrollbar(bool* present, int32_t direction) {
  if (present == nullptr) return viewErrBadArgument;
  *present = false;
  // This asks the recorded selection_ and does not look the selection up in the model.
  return selection_ != nullptr ? selection_->HasHorizontalScrollbar(present, direction) : kOk;
}

QRESULT DWindowList::CheckConsistency(uint32_t) { return kOk; }

QRESULT DWindowList::ScrollSelfTest() {
  if (children_.empty()) return kOk;
  QRESULT result = children_.front()->ScrollSelfTest();
  return result == kOk ? CheckConsistency(0) : result;
}

// Scrolls only the first child. An empty list reports the end at once, so that a caller scrolling
// until the end is reached can stop.
QRESULT DWindowList::ScrollScreenDown(bool* reached_end) {
  if (reached_end == nullptr) return viewErrBadArgument;
  if (children_.empty()) {
    *reached_end = true;
    return kOk;
  }
  QRESULT result = children_.front()->ScrollScreenDown(reached_end);
  return result == kOk ? CheckConsistency(0) : result;
}

// Uses GetSelectionWindow rather than FindSelectionWindow, so the first child is used when the
// selection is in a story not shown here.
QRESULT DWindowList::SelectAll() {
  IParentWindow* window = nullptr;
  QRESULT result = GetSelectionWindow(&window);
  if (result != kOk || window == nullptr) return result;
  return window->SelectAll();
}

// ---- The stylus and caption dragging.

QRESULT DWindowList::PointerDown(int32_t button, int32_t clicks, uint32_t flags,
                                 const QPoint* point, bool* handled) {
  QRESULT result = DWindowBase::PointerDown(button, clicks, flags, point, handled);
  // The children see the press only for button 0 and once pressed_ is set, which PointerMove and
  // PointerUp test too.
  if (result != kOk || button != 0 || !pressed_) return result;
  bool taken = false;
  for (size_t i = 0; !taken && i < children_.size(); ++i) {
    DWindowBase* child = children_[i].get();
    QRect r{0, 0, 0, 0};
    child->GetRect(&r);
    // The child under the stylus becomes the selection window before it gets the press, even if it
    // does not take it. The loop ends with the first child that does take it.
    if (PointInRect(point->x, point->y, r)) selection_ = child;
    result = child->PointerDown(button, clicks, flags, point, &taken);
    if (result != kOk) return result;
  }
  if (handled != nullptr) *handled = true;
  return kOk;
}

QRESULT DWindowList::RemoveDragBar() {
  // An empty drag_bar_ means that no bar is on the screen. It is emptied before the redraw, so
  // that the strip is not restored twice.
  if (drag_bar_.width <= 0 || drag_bar_.height <= 0) return kOk;
  QRect bar = drag_bar_;
  drag_bar_ = QRect{0, 0, 0, 0};
  return Redraw(&bar);
}

// The feedback bar of child index dragged to the point: never for the first child, never
// pulling the window above below its minimum; none when the drag would close the window.
QRESULT DWindowList::UpdateDragBar(uint32_t index, const QPoint& point) {
  if (index == 0) return kOk;
  DWindowBase* child = children_[index].get();
  DWindowBase* above = children_[index - 1].get();
  int32_t dy = 0;
  QRESULT result = child->GetCaptionDragOffset(&point, &dy);
  if (result != kOk || dy == 0) return result;
  QRect r{0, 0, 0, 0}, a{0, 0, 0, 0};
  int32_t minimum = 0, above_minimum = 0;
  child->GetRect(&r);
  above->GetRect(&a);
  if (dy < 0) {
    if ((result = above->GetMinimumHeight(&above_minimum)) != kOk) return result;
    // Upwards, the drag stops where the window above reaches its minimum: with that window 120
    // high, a minimum of 100 and an offset of -50, the bar is drawn at -20.
    dy = -std::min(-dy, std::max(0, a.height - above_minimum));
    if (dy == 0) return kOk;
  } else {
    if ((result = child->GetMinimumHeight(&minimum)) != kOk) return result;
    // A release here would leave the child too low, and DragBorder would then have it closed, so
    // no bar is shown.
    if (r.height - dy < minimum) return RemoveDragBar();
  }
  result = RemoveDragBar();
  QRect bar{0, 0, 0, 0};
  if (result == kOk) result = child->DrawDragBar(dy, &bar);
  if (result == kOk) drag_bar_ = bar;
  return result;
}

QRESULT DWindowList::PointerMove(int32_t button, int32_t clicks, uint32_t flags,
                                 const QPoint* point, bool* handled) {
  if (point == nullptr) return viewErrBadArgument;
  if (handled != nullptr) *handled = button == 0 && pressed_;
  if (button != 0 || !pressed_) return kOk;
  for (uint32_t i = 0; i < children_.size(); ++i) {
    bool taken = false;
    QRESULT result = children_[i]->PointerMove(button, clicks, flags, point, &taken);
    // The child handles the move first and is then asked for its caption's offset. UpdateDragBar
    // does nothing for a child whose offset is 0.
    if (result == kOk) result = UpdateDragBar(i, *point);
    if (result != kOk) return result;
  }
  last_drag_ = *point;
  return kOk;
}

// Moves the border above child index to where its caption was released.
QRESULT DWindowList::DragBorder(uint32_t index, const QPoint& point) {
  if (index == 0) return kOk;
  DWindowBase* child = children_[index].get();
  DWindowBase* above = children_[index - 1].get();
  int32_t dy = 0;
  QRESULT result = child->GetCaptionDragOffset(&point, &dy);
  if (result != kOk || dy == 0) return result;
  QRect r{0, 0, 0, 0}, a{0, 0, 0, 0};
  child->GetRect(&r);
  above->GetRect(&a);
  // Upwards: the window above gives up height, the child moves into the gap and then grows at its
  // bottom edge, which ends up where it was. With a border at 300 and a drag of -50, the child
  // goes from 300 to 250 and gets 50 higher.
  if (dy < 0) {
    int32_t above_minimum = 0;
    if ((result = above->GetMinimumHeight(&above_minimum)) != kOk) return result;
    int32_t up = std::min(-dy, std::max(0, a.height - above_minimum));
    if (up == 0) return kOk;
    result = above->ShrinkFrom(kEdgeBottom, up);
    QRect to{r.x, r.y - up, r.width, r.height};
    if (result == kOk) result = MoveChild(child, r, to);
    if (result == kOk) result = child->GrowFrom(kEdgeBottom, up);
    return result;
  }
  int32_t minimum = 0;
  if ((result = child->GetMinimumHeight(&minimum)) != kOk) return result;
  // A child pushed below its minimum is to be closed. The code is the same as for a released close
  // box, so PointerUp handles both cases in one place.
  if (r.height - dy < minimum) return viewErrCloseBoxReleased;
  // Downwards the order is reversed: the child shrinks at the bottom, moves down by the same
  // amount, and only then does the window above grow into the space set free.
  result = child->ShrinkFrom(kEdgeBottom, dy);
  QRect from{r.x, r.y, r.width, r.height - dy};
  QRect to{r.x, r.y + dy, r.width, r.height - dy};
  if (result == kOk) result = MoveChild(child, from, to);
  if (result == kOk) result = above->GrowFrom(kEdgeBottom, dy);
  return result;
}

QRESULT DWindowList::PointerUp(int32_t button, int32_t clicks, uint32_t flags,
                               const QPoint* point, bool* handled) {
  if (point == nullptr) return viewErrBadArgument;
  if (handled != nullptr) *handled = button == 0 && pressed_;
  if (button != 0) return kOk;
  last_drag_ = QPoint{kViewUnset, kViewUnset};
  if (!pressed_) return kOk;
  QRESULT result = kOk;
  // The index is not advanced in the loop header, because closing a child brings the next one to
  // the same index.
  for (uint32_t i = 0; i < children_.size();) {
    result = RemoveDragBar();
    if (result == kOk) result = DragBorder(i, *point);
    if (result == kOk) {
      bool taken = false;
      result = children_[i]->PointerUp(button, clicks, flags, point, &taken);
    }
    // Either the border was dragged too far or the child reported its close box. In the first case
    // the child has not been given the release, as it is about to be destroyed.
    if (result == viewErrCloseBoxReleased) {
      result = CloseWindows(&i, 1);
      if (result != kOk) break;
      continue;
    }
    if (result != kOk) break;
    ++i;
  }
  // The press ends here even after an error, so that later moves are not taken for a drag.
  pressed_ = false;
  drag_bar_ = QRect{0, 0, 0, 0};
  return result;
}

// ---- Resizing.

// While some child is below its minimum and the minimums do not fit, a child is dropped (the
// last one below its minimum, its height given to the one above; the second when that is the
// first); once they fit, the others grow to their minimum.
QRESULT DWindowList::FitRecords(std::vector<DLayoutRecord>* records) {
  auto below = [records]() {
    // Searching from the end finds the lowest window that is too small, so windows further up
    // survive longer. -1 means that all are high enough, hence the signed type.
    for (size_t i = records->size(); i-- > 0;)
      if ((*records)[i].new_rect.height < (*records)[i].minimum) return static_cast<int64_t>(i);
    return static_cast<int64_t>(-1);
  };
  for (int64_t b = below(); b >= 0; b = below()) {
    int32_t height = 0, minimum = 0;
    for (const DLayoutRecord& r : *records) {
      height += r.new_rect.height;
      minimum += r.minimum;
    }
    // There is enough height in total and only its distribution is wrong, which GrowToMinimum puts
    // right below. Three children of 80 with minimums of 100 lose the last one, leaving 80 and
    // 160; 200 now fits in 240, and they end as 100 and 140.
    if (minimum <= height) break;
    size_t drop = static_cast<size_t>(b);
    // Not even a single window fits, so the list becomes empty. SetBounds can open the main text
    // again later.
    if (records->size() == 1) {
      ForgetWindow(children_.front().get());
      children_.clear();
      records->clear();
      break;
    }
    // The first child has no neighbour above to take its height, so the second is dropped instead
    // and the first one grows by that height.
    if (drop == 0) drop = 1;
    (*records)[drop - 1].new_rect.height += (*records)[drop].new_rect.height;
    ForgetWindow(children_[drop].get());
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(drop));
    // Child and record are erased together to keep their indexes equal. drop is at least 1 here,
    // so the record before it exists for the loop below.
    records->erase(records->begin() + static_cast<std::ptrdiff_t>(drop));
    for (size_t k = drop; k < records->size(); ++k)
      (*records)[k].new_rect.y = (*records)[k - 1].new_rect.y + (*records)[k - 1].new_rect.height;
    EnsureActiveWindow();
  }
  if (!records->empty() && !GrowToMinimum(records)) return viewErrNoRoomForPane;
  return kOk;
}

// Fits the children to a new height while x and width stay the same. It leaves rect_ alone,
// because MoveChild still needs the old position; the callers set it afterwards. lower says that
// the height decreases, and then children that no longer fit may be dropped.
QRESULT DWindowList::ResizeTo(const QRect& rect, bool lower) {
  std::vector<DLayoutRecord> records;
  QRESULT result = MakeRecords(&records);
  if (result != kOk) return result;
  ScaleRecords(&records, rect.y, rect.height);
  if (lower) {
    result = FitRecords(&records);
    // The count is taken from the records after FitRecords, which may have removed some. From the
    // top down each child is shrunk, moved and, if FitRecords gave it more height, grown.
    for (size_t i = 0; result == kOk && i < records.size(); ++i) {
      int32_t less = records[i].old_rect.height - records[i].new_rect.height;
      if (less > 0) result = children_[i]->ShrinkFrom(kEdgeBottom, less);
      QRect from = records[i].old_rect;
      from.height = std::min(from.height, records[i].new_rect.height);
      if (result == kOk) result = MoveChild(children_[i].get(), from, records[i].new_rect);
      if (result == kOk && less < 0) result = children_[i]->GrowFrom(kEdgeBottom, -less);
    }
    return result;
  }
  // When the list gets higher the children move down, so the lowest goes first and makes room.
  // They grow only when all of them are in place.
  for (size_t i = records.size(); result == kOk && i-- > 0;)
    result = MoveChild(children_[i].get(), records[i].old_rect, records[i].new_rect);
  for (size_t i = 0; result == kOk && i < records.size(); ++i) {
    int32_t gain = records[i].new_rect.height - records[i].old_rect.height;
    if (gain > 0) result = children_[i]->GrowFrom(kEdgeBottom, gain);
  }
  return result;
}

// Gives the list a new place. An empty list may open the main text, a change of height alone
// reuses the picture on the canvases, and any other change lays every child out again.
QRESULT DWindowList::SetBounds(DWindowRecord* record, const QPoint* origin) {
  if (origin != nullptr) origin_ = *origin;
  if (record == nullptr || record->rect.width < 1 || record->rect.height < 1)
    return viewErrBadArgument;
  const QRect rect = record->rect;
  const QRect old = rect_;
  QRESULT result = kOk;
  if (children_.empty()) {
    // An emptied list that gets at least its old height back, at the same top and width, opens a
    // pane on the whole main text. With other changes it only notes the new rect.
    if (rect.height >= old.height && rect.width == old.width && rect.y == old.y) {
      rect_ = rect;
      story_ = kStoryMain;
      uint32_t start = 0, end = 0;
      result = context_->model->GetStoryRange(kStoryMain, &start, &end);
      if (result == kOk)
        result = AddStoryWindow(kStoryMain, static_cast<int32_t>(start),
                                static_cast<int32_t>(end), kViewUnset, 0, false, true);
      if (result == viewErrNoRoomForPane) {
        context_->canvases->EraseRect(0, &rect_);
        // With an empty rect_ the next call cannot match the old width, as widths below 1 are
        // refused. It therefore just records its rect, and the call after that can try again.
        rect_ = QRect{0, 0, 0, 0};
        return result;
      }
    }
    rect_ = rect;
    return result;
  }
  if (rect.width == old.width && rect.y == old.y) {
    result = ResizeTo(rect, rect.height < old.height);
  } else {
    std::vector<DLayoutRecord> records;
    result = MakeRecords(&records);
    if (result == kOk) {
      // rect_ is set before scaling because ScaleRecords takes x and width from it.
      rect_ = rect;
      ScaleRecords(&records, rect.y, rect.height);
      result = FitRecords(&records);
    }
    for (size_t i = 0; result == kOk && i < records.size(); ++i) {
      DWindowRecord bounds{records[i].new_rect, 0, kViewUnset, kViewUnset, 0};
      QPoint at{origin_.x, origin_.y + records[i].new_rect.y - rect.y};
      result = children_[i]->SetBounds(&bounds, &at);
    }
  }
  // FitRecords may have dropped the last child, and then nobody else would clear the area it
  // covered.
  if (children_.empty()) context_->canvases->EraseRect(0, &old);
  rect_ = rect;
  return result;
}

// Shares a new rect out like SetBounds, but hands the children only their rects through SetRect
// and no layout record. origin_ is kept.
QRESULT DWindowList::FitToRect(const QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  std::vector<DLayoutRecord> records;
  QRESULT result = MakeRecords(&records);
  if (result != kOk) return result;
  rect_ = *rect;
  ScaleRecords(&records, rect->y, rect->height);
  result = FitRecords(&records);
  for (size_t i = 0; result == kOk && i < records.size(); ++i) {
    QPoint at{origin_.x, origin_.y + records[i].new_rect.y - rect->y};
    result = children_[i]->SetRect(&records[i].new_rect, &at);
  }
  return result;
}

QRESULT DWindowList::ShrinkFrom(int32_t edge, int32_t amount) {
  if (amount < 0 || (edge != kEdgeTop && edge != kEdgeBottom)) return viewErrBadArgument;
  // The amount is cut to the height, so the height never becomes negative. Shrinking at the top
  // moves the top down and keeps the bottom: y 100 and height 300 shrunk by 50 give y 150 and
  // height 250.
  amount = std::min(amount, rect_.height);
  QRect rect{rect_.x, edge == kEdgeTop ? rect_.y + amount : rect_.y, rect_.width,
             rect_.height - amount};
  QRESULT result = ResizeTo(rect, true);
  if (result == kOk) rect_ = rect;
  return result;
}

QRESULT DWindowList::GrowFrom(int32_t edge, int32_t amount) {
  if (amount < 0 || (edge != kEdgeTop && edge != kEdgeBottom)) return viewErrBadArgument;
  QRect rect{rect_.x, edge == kEdgeTop ? rect_.y - amount : rect_.y, rect_.width,
             rect_.height + amount};
  QRESULT result = ResizeTo(rect, false);
  // rect_ changes only after the children have followed, since MoveChild works out layout
  // positions from the old one.
  if (result == kOk) rect_ = rect;
  return result;
}

// ---- Saved positions.

QRESULT DWindowList::WriteSavedPositions(DViewPositionTable* table, uint32_t window) {
  if (table == nullptr) return viewErrBadArgument;
  // One record is reserved for each child, so record numbers equal child indexes. A nested list
  // has a number but writes no words.
  QRESULT result = table->SetRecordCount(window, static_cast<uint32_t>(children_.size()));
  for (uint32_t i = 0; result == kOk && i < children_.size(); ++i) {
    DWindowBase* child = children_[i].get();
    if (child == selection_) result = table->SetCurrentRecord(window, i);
    if (result != kOk || child->kind() != kWindowKindPane) continue;
    DPaneViewRecord record{};
    result = static_cast<DWindow*>(child)->GetViewRecord(&record);
    // The order of the words is the format that RestoreViewState reads back: height, story, first,
    // last, first visible position, its offset and content x. Both sides must change together.
    uint32_t words[kViewRecordWords] = {
        static_cast<uint32_t>(record.height),        static_cast<uint32_t>(record.story),
        static_cast<uint32_t>(record.first),         static_cast<uint32_t>(record.last),
        static_cast<uint32_t>(record.first_visible), static_cast<uint32_t>(record.first_offset),
        static_cast<uint32_t>(record.content_x)};
    if (result == kOk) result = table->SetRecord(window, i, words);
  }
  return result;
}

// Recreates panes from a table without giving them contents: each gets its rect and a kept layout
// record, which RebuildPanes uses later. split_bar gives the main text a split bar; other stories
// get their own caption.
QRESULT DWindowList::RestoreViewState(const DViewPositionTable* table, uint32_t window,
                                      bool split_bar) {
  if (table == nullptr) return viewErrBadArgument;
  uint32_t count = 0, current = 0;
  QRESULT result = table->GetRecordCount(window, &count);
  if (result == kOk) result = table->GetCurrentRecord(window, &current);
  int32_t y = rect_.y;
  for (uint32_t i = 0; result == kOk && i < count; ++i) {
    uint32_t w[kViewRecordWords] = {};
    result = table->GetRecord(window, i, w);
    if (result != kOk) break;
    const uint32_t story = w[1];
    // A header story is refused like an unknown one; the words come from stored data and are
    // checked before a pane is made from them.
    if (story == kStoryHeaders || story > kStoryHeaderTextBoxes) return viewErrBadArgument;
    std::unique_ptr<DWindow> pane(new (std::nothrow) DWindow());
    if (pane == nullptr) return viewErrOutOfMemory;
    result = pane->Init(story, context_, scrollbars_, this);
    if (result == kOk && story != kStoryMain)
      result = pane->CreateCaption(DWindowCaption::KindOfStory(story));
    else if (result == kOk && split_bar)
      result = pane->CreateCaption(kCaptionSplitBar);
    // Range, then the layout words: content x, vertical offset, top position and offset.
    const int32_t kept[6] = {static_cast<int32_t>(w[2]), static_cast<int32_t>(w[3]),
                             static_cast<int32_t>(w[6]), kViewUnset,
                             static_cast<int32_t>(w[4]), static_cast<int32_t>(w[5])};
    if (result == kOk) result = pane->KeepLayoutRecord(kept);
    QRect r{rect_.x, y, rect_.width, static_cast<int32_t>(w[0])};
    QPoint at{origin_.x, origin_.y + y - rect_.y};
    if (result == kOk) result = pane->SetRect(&r, &at);
    if (result != kOk) return result;
    // Tops are not stored; each follows from the heights of the records before it, in table order.
    y += r.height;
    const uint32_t index = SortedIndex(story, kept[0], kept[1]);
    children_.insert(children_.begin() + index, std::move(pane));
  }
  if (result != kOk) return result;
  // current is a record number used as a child index, so it relies on the records being in sorted
  // order. A table without records ends here with viewErrNoWindow if the list is empty.
  if (current >= children_.size()) return viewErrNoWindow;
  selection_ = children_[current].get();
  return kOk;
}

// The second step of restoring: each pane gives back the record kept by RestoreViewState, gets a
// root block for its range and is laid out at its present rect.
QRESULT DWindowList::RebuildPanes() {
  for (const auto& child : children_) {
    QRESULT result = kOk;
    if (child->kind() == kWindowKindList) {
      result = static_cast<DWindowList*>(child.get())->RebuildPanes();
    } else {
      auto* pane = static_cast<DWindow*>(child.get());
      int32_t kept[6] = {};
      result = pane->TakeLayoutRecord(kept);
      if (result == kOk) result = pane->CreateRootBlock(kept[0], kept[1], rect_.width);
      QRect r{0, 0, 0, 0};
      pane->GetRect(&r);
      // After the range in kept[0] and kept[1] come content x, vertical offset, top position and
      // its offset, in the order RestoreViewState stored them.
      DWindowRecord bounds{r, kept[2], kept[3], kept[4], kept[5]};
      QPoint at{origin_.x, origin_.y + r.y - rect_.y};
      if (result == kOk) result = pane->SetBounds(&bounds, &at);
    }
    if (result != kOk) return result;
  }
  return kOk;
}

}  // namespace word
