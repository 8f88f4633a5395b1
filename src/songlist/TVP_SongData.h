// One song-list entry and the list-size rules shared by every list.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/text/PackedString.h"

// A text field of an entry. It reads and assigns like a QString; it is packed so
// that a list of 99,999 entries and its undo copy stay small (empty fields cost
// nothing and the undo copy shares the texts).
using TSongText = tvp::text::TPackedString;

// One entry of a song list; the entry number is its index in the list array
// (index 0 is not an entry).
struct TSongData {
  TSongText AudioOffset;
  TSongText CustomField;
  TSongText DisplayMode;
  TSongText FileName;
  TSongText Genre;
  TSongText Interpret;
  TSongText LayerData;
  TSongText LoopStr;
  TSongText MixLevels;
  bool Modified = false;
  bool Played = false;
  bool PlayedDbl = false;
  int PlayedIdx = 0;
  TSongText RemoteKBMS;
  TSongText RoutingASIO;
  TSongText RoutingMIDI;
  TSongText Singer;
  TSongText SongName;
  TSongText Spare3;
  TSongText Spare4;
  TSongText Spare5;
  TSongText Tempo;
  TSongText Transpose;
  TSongText Transp_IT;
  // Which entry this is, for what holds an entry while the list is edited
  // (the loaded entry, the entry editor's): an edit that moves entries moves
  // it with its record, and the undo copy keeps it. 0 while nothing needs it.
  // Memory only.
  uint32_t EntryId = 0;
};

// A new entry id, never 0.
uint32_t NewEntryId();
// The entry's id; an entry without one gets one.
uint32_t HoldEntry(TSongData& entry);
// Gives every entry of the list that has no id one, so that a copy of the
// list names the same entries.
void StampEntryIds(std::vector<TSongData>& list);
// The number of the entry with this id among entries 1 .. last: `hint` when
// that entry has it, else the first that has it; 0 when none has it.
int FindEntry(const std::vector<TSongData>& list, uint32_t id, int hint, int last);
// A copy of an entry that becomes another entry of a list: it is not the
// entry it was copied from.
TSongData NewEntryCopy(const TSongData& entry);

// The sizes a song list can have.
inline constexpr std::array<int, 18> kListSizeClasses = {100,  200,  300,  400,  500,   600,
                                                         700,  800,  900,  1000, 1500,  2000,
                                                         3000, 5000, 9999, 15000, 20000, 99999};

// The size class nearest to a stored size (0, negative or huge values included).
int NearestListSize(int size);

// The smallest size class that holds a list of size entries (99999 for
// anything above 20000).
int ListSizeClass(int size);

// Digits of an entry number: 3 below 1000 entries, 4 below 10000, else 5.
int EntryNumberWidth(int maxEntries);

// The entry number zero-padded to the list's width.
QString EntryNumberText(int number, int maxEntries);

// Writes a non-negative number zero-padded to width (at most 12 digits) into
// buf, which holds at least 16 characters; returns the length.
int FormatEntryNumber(int number, int width, char* buf);
