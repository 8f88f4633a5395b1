// The event pool, the published zone table and freeing a song's events.
#include "model/TVP_Data.h"

#include <algorithm>

// Events and their data bytes are carved from blocks and released together, so unlinking an event
// only changes pointers. Clearing the pool rewinds the blocks it keeps for reuse, and pointers
// handed out earlier must not be used after that. FreeSongEvents therefore drops the song's chains
// and event pointers before it clears the pool.
EMidiError::EMidiError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

namespace {
// Blocks grow from small (short songs, fuzzing) to large (fewer allocations).
constexpr size_t kFirstEventBlock = 256;
constexpr size_t kLargestEventBlock = 32768;
constexpr size_t kByteBlock = 64 * 1024;
// Event memory a cleared pool keeps for the next song.
constexpr size_t kKeptEventBytes = 16 * 1024 * 1024;
}  // namespace

// Runs when next_ meets end_. Blocks kept by Clear are refilled in order before a new one is
// allocated; new ones double from 256 events and reach 32,768 at the eighth.
void TEventPool::NextBlock() {
  if (current_ == blocks_.size()) {
    const size_t size = blocks_.empty() ? kFirstEventBlock : std::min(blocks_.back().events * 2, kLargestEventBlock);
    TBlock block;
    block.memory.reset(new std::byte[size * sizeof(TypMidiEvent)]);
    block.events = size;
    blocks_.push_back(std::move(block));
  }
  TBlock& block = blocks_[current_++];
  next_ = reinterpret_cast<TypMidiEvent*>(block.memory.get());
  end_ = next_ + block.events;
}

TMetaBytes TEventPool::NewMeta(const void* bytes, int size) {
  TMetaBytes meta;
  // The null pointer left here reads as size 0.
  if (size <= 0) return meta;
  // Length prefix, the bytes, and padding to keep the next prefix aligned.
  const size_t need = (sizeof(int32_t) + static_cast<size_t>(size) + 3) & ~size_t(3);
  char* p;
  // Data needing over 16 KB gets its own allocation, so changing blocks below abandons less than
  // 16 KB of the old one.
  if (need > kByteBlock / 4) {
    largeBytes_.push_back(std::make_unique_for_overwrite<char[]>(need));
    p = largeBytes_.back().get();
  } else {
    if (need > byteLeft_) {
      if (byteBlock_ == byteBlocks_.size()) byteBlocks_.push_back(std::make_unique_for_overwrite<char[]>(kByteBlock));
      bytePtr_ = byteBlocks_[byteBlock_++].get();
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
  size_t kept = 0, bytes = 0;
  while (kept < blocks_.size() && bytes + blocks_[kept].events * sizeof(TypMidiEvent) <= kKeptEventBytes)
    bytes += blocks_[kept++].events * sizeof(TypMidiEvent);
  blocks_.resize(kept);
  current_ = 0;
  // Equal pointers make the next NewEvent call NextBlock.
  next_ = end_ = nullptr;
  // Keeps at most 64 blocks, 4 MB.
  byteBlocks_.resize(std::min(byteBlocks_.size(), kKeptEventBytes / 4 / kByteBlock));
  largeBytes_.clear();
  byteBlock_ = 0;
  bytePtr_ = nullptr;
  byteLeft_ = 0;
  events_ = 0;
}

TTimeZoneRef::TTimeZoneRef() : table_(std::make_shared<const TTimeZones>()) {}

// The release store pairs with the acquire load in Get, so a reader sees a finished table; a
// snapshot already held stays alive through its own reference.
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
  // Must precede the clearing of the links, since the play cursor moves on to the following event,
  // or to null at the end.
  if (track.TrkPlayEvent.load() == ev) track.TrkPlayEvent = ev->NextEvent;
  ev->PrevEvent = ev->NextEvent = nullptr;
}

// Both at and ev must be non-null, and ev must already be out of any chain because its old links
// are overwritten.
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
