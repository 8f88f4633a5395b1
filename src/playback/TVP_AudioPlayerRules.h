// The audio engine's rules as plain functions: error texts, the fade and level
// curves, the meter scale, device order and choice, buffer and latency
// arithmetic, the multi-track set rules and the first-audible-block walk.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/audio/AudioLib.h"

namespace tvp::audioengine {

// The library's name of an error code ("BASS_OK", "BASS_ERROR_HANDLE", or
// "BASS_ERROR_UNKNOWN: " and the number).
QString BassErrorName(int code);
// What GetBassError shows: "BASS_OK" alone for 0, else "Fehler "/"Error " and
// the quoted name.
QString BassErrorText(int code, bool german);
// Why a file could not be read, in the interface's language; empty for None.
QString FileFaultText(tvp::audio::TFileFault fault, bool german);
// Why a file that opened gives no song: it holds no sound.
QString NoSoundText(bool german);

// Gain of the fade curve at step counter `c` (1000 = unity); `floor` below 25.
float FadeCurveGain(int c, float floor);
// The level curve of the audio strips and the master: gain x 1000 for fader
// position `v` (100 = unity), 0 for silence.
int LevelCurveGain(int v);
// Meter value 0..63 of a buffer's peak magnitude (60 = full scale).
int PeakToLevel(float peak);

struct TAudioDevice {
  int DeviceID = 0;
  QString Driver;
  QString Name;
};

// Orders devices by name, then device number as text, then driver, without
// regard to case.
void SortAudioDevices(std::vector<TAudioDevice>& list);
// The device to open: the last whose name equals `storedName` exactly, else
// the library's default output `defaultId` when it is listed, else the first;
// the name of a device chosen so replaces `storedName`. `previousId` without
// devices.
int ChooseAudioDevice(const std::vector<TAudioDevice>& list, QString& storedName, int previousId, int defaultId);
// The output rate for a device's reported rates.
int ChooseOutputRate(uint32_t freq, uint32_t minrate, uint32_t maxrate);
// The playback buffer for an update period and the device's smallest buffer.
int BufferLengthMs(int updatePeriodMs, int minbufMs);
// A delay in bytes of 32-bit float stereo, a multiple of 8.
uint32_t LatencyBytes(int latencyMs, int rate);

// The file name (without folder) names a multi-track set.
bool IsMultiFile(const QString& fileName);
// The files of the set that `fileName` names, in sorted order (case
// ignored), at most `maxStems`, with `fileName` in front. A single file for a
// name that is no set.
QStringList CollectSetFiles(const QString& fileName, int maxStems);
// The track name that the ordering list compares: the file name without folder
// and extension, after its last "_", lower-cased.
QString OrderingNameOf(const QString& file);
// Reorders a set by the ordering list; "-" stands for a listed name without a file.
QStringList OrderSetFiles(const QStringList& files, const QStringList& order);
// The track's name for the mixer: the file name without folder and extension,
// in a set of several tracks also without everything up to its last "_".
QString TrackNameOf(const QString& file, bool severalTracks);
// The word stands at 1-based position `index` of the lower-cased name.
bool HasMarkWord(const QString& name, const QString& word, int index);

// The 32-bit value with `high` in the upper and `low` in the lower 16 bits.
uint32_t PackWordPair(uint16_t low, uint16_t high);

// The first audible position in ms. `scan(track, blocks)` gives the peaks of
// the first `blocks` 50 ms blocks of a track (empty when it cannot be read);
// tracks are 1..`tracks`; `blocks` is how many to look at; `gate` the level
// that counts as music.
int FirstAudiblePosition(int tracks, int blocks, int gate,
                         const std::function<std::vector<int>(int track, int blocks)>& scan);

}  // namespace tvp::audioengine
