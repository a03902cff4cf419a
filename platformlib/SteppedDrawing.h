// SteppedDrawing: the drawing protocol of the metafile and PICT players: cancelling, resuming
// at the saved stream position, the player state kept in the record between steps, percent,
// the tear-down once percent reaches 100, and the record loop they share.
#pragma once

#include <cstdint>
#include <new>

#include "common/GeneralErrors.h"
#include "common/GraphicRecord.h"
#include "common/ICanvas.h"
#include "platformlib/GraphicsErrors.h"

namespace platformlib {

// State: default-constructible with Reset(); open sets a playback up, play runs records (one,
// or all when play_all), close tears it down before the state is deleted.
template <class State>
QRESULT RunSteppedDrawing(GraphicRecord* record, ICanvas* canvas,
                          QRESULT (*open)(State*, IQrnStream*, const QRect*, ICanvas*),
                          QRESULT (*play)(State*, uint32_t*, bool), void (*close)(State*)) {
  if (!record || !canvas) return generalErrInvalidParameter;
  if (!record->stream || !record->destination) return generalErrInvalidParameter;
  State* state = static_cast<State*>(record->saved_state);
  const bool incremental = record->incremental != 0;
  auto end = [&] {
    close(state);
    delete state;
    if (incremental) {
      record->saved_state = nullptr;
      record->in_progress = 0;
    }
  };
  if (incremental && record->cancel) {
    record->percent = 100;
    if (state) end();
    record->saved_state = nullptr;
    return kOk;
  }
  QRESULT result = kOk;
  if (incremental) {
    result = record->stream->Seek(static_cast<int32_t>(record->saved_position), 0);
    if (result != kOk) {
      record->percent = 100;
      if (state) end();
      return result;
    }
  }
  if (!state) {
    state = new (std::nothrow) State();
    if (!state) {
      record->percent = 100;
      return graphicsErrMemoryError;
    }
    state->Reset();
    if (incremental) {
      record->in_progress = 1;
      record->saved_state = state;
    }
    result = open(state, record->stream, record->destination, canvas);
  }
  record->percent = 0;
  if (result == kOk) result = play(state, &record->percent, !incremental);
  if (result == kOk && incremental) {
    uint32_t position = 0;
    result = record->stream->Tell(&position);
    if (result == kOk) record->saved_position = position;
  }
  if (result != kOk) record->percent = 100;
  if (record->percent == 100 || !incremental) end();
  return result;
}

// The record loop of the players, one record a step or all to the end: `read` takes the next
// record (its type and size; generalErrItemNotFound past the end of the data), `play` plays
// it. The end record or the end of the data finishes the picture.
template <class State, typename Type, typename Read, typename Play>
QRESULT PlayPictureRecords(State* state, bool has_reader, uint32_t* percent, bool play_all,
                           Type end_type, Read read, Play play) {
  *percent = state->finished ? 100 : 0;
  if (state->finished) return kOk;
  if (!state->canvas || !has_reader) return generalErrInvalidParameter;
  do {
    Type type = 0;
    uint32_t size = 0;
    QRESULT result = read(&type, &size);
    if (result == generalErrItemNotFound || (result == kOk && type == end_type)) {
      state->finished = true;
      *percent = 100;
      return kOk;
    }
    if (result == kOk) result = play(type, size);
    if (result != kOk) return result;
  } while (play_all);
  return kOk;
}

}  // namespace platformlib
