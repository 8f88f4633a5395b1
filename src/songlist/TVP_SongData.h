// One song-list entry and the list-size rules shared by every list.
#pragma once

#include <QString>
#include <array>

// One entry of a song list; the entry number is its index in the list array
// (index 0 is not an entry).
struct TSongData {
  QString AudioOffset;
  QString CustomField;
  QString DisplayMode;
  QString FileName;
  QString Genre;
  QString Interpret;
  QString LayerData;
  QString LoopStr;
  QString MixLevels;
  bool Modified = false;
  bool Played = false;
  bool PlayedDbl = false;
  int PlayedIdx = 0;
  QString RemoteKBMS;
  QString RoutingASIO;
  QString RoutingMIDI;
  QString Singer;
  QString SongName;
  QString Spare3;
  QString Spare4;
  QString Spare5;
  QString Tempo;
  QString Transpose;
  QString Transp_IT;
};

// The sizes a song list can have.
inline constexpr std::array<int, 18> kListSizeClasses = {100,  200,  300,  400,  500,   600,
                                                         700,  800,  900,  1000, 1500,  2000,
                                                         3000, 5000, 9999, 15000, 20000, 99999};

// The size class nearest to a stored size (0, negative or huge values included).
int NearestListSize(int size);

// Digits of an entry number: 3 below 1000 entries, 4 below 10000, else 5.
int EntryNumberWidth(int maxEntries);

// The entry number zero-padded to the list's width.
QString EntryNumberText(int number, int maxEntries);
