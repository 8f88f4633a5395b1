// The event pool, the published zone table and freeing a song's events.
#include "model/TVP_Data.h"

#include <algorithm>

EMidiError::EMidiError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

namespace {
// Blocks grow from small (short songs, fuzzing) to large (fewer allocations).
constexpr size_t kFirstEventBlock = 256;
constexpr size_t kLargestEventBlock = 32768;
constexpr size_t kByteBlock = 64 * 1024;
}  // namespace

PtrMidiEvent TEventPool::NewEvent() {
  if (blockUsed_ == blockSize_) {
    const size_t size = blockSize_ == 0 ? kFirstEventBlock : std::min(blockSize_ * 2, kLargestEventBlock);
    blocks_.push_back(std::make_unique<TypMidiEvent[]>(size));
    blockSize_ = size;
    blockUsed_ = 0;
  }
  ++events_;
  return &blocks_.back()[blockUsed_++];
}

TMetaBytes TEventPool::NewMeta(const void* bytes, int size) {
  TMetaBytes meta;
  if (size <= 0) return meta;
  // Length prefix, the bytes, and padding to keep the next prefix aligned.
  const size_t need = (sizeof(int32_t) + static_cast<size_t>(size) + 3) & ~size_t(3);
  char* p;
  if (need > kByteBlock / 4) {
    byteBlocks_.push_back(std::make_unique_for_overwrite<char[]>(need));
    p = byteBlocks_.back().get();
  } else {
    if (need > byteLeft_) {
      byteBlocks_.push_back(std::make_unique_for_overwrite<char[]>(kByteBlock));
      bytePtr_ = byteBlocks_.back().get();
      byteLeft_ = kByteBlock;
    }
    p = bytePtr_;
    bytePtr_ += need;
    byteLeft_ -= need;
  }
  const int32_t n = size;
  std::memcpy(p, &n, sizeof n);
  std::memcpy(p + sizeof n, bytes, static_cast<size_t>(size));
  meta.p_ = p;
  return meta;
}

void TEventPool::Clear() {
  blocks_.clear();
  blockSize_ = blockUsed_ = 0;
  byteBlocks_.clear();
  bytePtr_ = nullptr;
  byteLeft_ = 0;
  events_ = 0;
}

TTimeZoneRef::TTimeZoneRef() : table_(std::make_shared<const TTimeZones>()) {}

void TTimeZoneRef::Publish(TTimeZones table) {
  table_.store(std::make_shared<const TTimeZones>(std::move(table)), std::memory_order_release);
}

void UnlinkEvent(TMyTrack& track, PtrMidiEvent ev) {
  if (ev->PrevEvent)
    ev->PrevEvent->NextEvent = ev->NextEvent;
  else if (track.TrkFirstEvent == ev)
    track.TrkFirstEvent = ev->NextEvent;
  if (ev->NextEvent)
    ev->NextEvent->PrevEvent = ev->PrevEvent;
  else if (track.TrkLastEvent == ev)
    track.TrkLastEvent = ev->PrevEvent;
  if (track.TrkPlayEvent.load() == ev) track.TrkPlayEvent = ev->NextEvent;
  ev->PrevEvent = ev->NextEvent = nullptr;
}

void LinkEventAfter(TMyTrack& track, PtrMidiEvent at, PtrMidiEvent ev) {
  ev->PrevEvent = at;
  ev->NextEvent = at->NextEvent;
  if (at->NextEvent) at->NextEvent->PrevEvent = ev;
  at->NextEvent = ev;
  if (track.TrkLastEvent == at) track.TrkLastEvent = ev;
}

void FreeSongEvents(TSongModel& song) {
  song.MidiTrack.clear();
  song.MidiClockTrack = TMyTrack();
  song.FirstCtrl00.fill(nullptr);
  song.FirstCtrl32.fill(nullptr);
  song.FirstPatches.fill(nullptr);
  for (TTrackVolumeRec& rec : song.VolumesArray) rec.Volumes.clear();
  song.VolumesArray.clear();
  song.EventPool.Clear();
}
