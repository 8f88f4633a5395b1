// The audio library's synthesizer, rendered offline from decode streams.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "platform/audio/AudioMidi.h"
#include "platform/audio/AudioMidiFile.h"
#include "support/MidiFixtures.h"
#include "support/SmfWriter.h"
#include "support/SynthRender.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

constexpr int kRate = kSynthRate;
constexpr DWORD kDecode = kSynthDecode;
// What the library returns in place of a count or a value when a call fails.
constexpr DWORD kError = static_cast<DWORD>(-1);

uint32_t Ticks(double seconds) { return SynthTicks(seconds); }

// One call of the filter, its event copied field by field. The defaulted comparison lets a test
// check a whole recording against a list at once.
struct TSeen {
  DWORD event, param, chan, tick, pos;
  int track;
  bool seeking;
  bool operator==(const TSeen&) const = default;
};

// A filter that records what it sees and keeps or rewrites by the test's rules.
struct TRecorder {
  std::vector<TSeen> seen;
  bool dropNotes = false;
  DWORD tempo = 0;  // rewrites every tempo event to this when not 0
  static bool Filter(HSTREAM, int track, BASS_MIDI_EVENT* e, bool seeking, void* user) {
    auto* self = static_cast<TRecorder*>(user);
    // Recorded before the rewrite below, so `seen` holds the file's tempo even when `tempo`
    // replaces it.
    self->seen.push_back({e->event, e->param, e->chan, e->tick, e->pos, track, seeking});
    if (e->event == MIDI_EVENT_TEMPO && self->tempo) e->param = self->tempo;
    // A release is a note event too (velocity 0), so dropNotes removes both ends of a note.
    return !(self->dropNotes && e->event == MIDI_EVENT_NOTE);
  }
};

// Starts the library on its "no sound" device and makes the test font the default, so each stream
// opened afterwards plays with it. The tests pull the samples from decode streams themselves,
// which makes the results independent of the clock; the one on filter removal plays in real time.
class SynthLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchDir();
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
    font = BASS_MIDI_FontInit(SynthFontPath().utf16(), BASS_UNICODE);
    ASSERT_NE(font, 0u) << "sound font missing: " << SynthFontPath().toStdString();
    // Preset -1 takes the whole font, at bank 0.
    const BASS_MIDI_FONT f{font, -1, 0};
    ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &f, 1));
  }
  void TearDown() override {
    // The default fonts are taken back while the library still runs; BASS_Free then also frees the
    // streams a test has left open.
    BASS_MIDI_StreamSetFonts(0, nullptr, 0);
    BASS_Free();
  }

  HSTREAM Open(const TSmfFile& song, DWORD flags = kDecode) {
    // The path is a temporary that lives until the end of this statement, so the pointer from
    // utf16() holds for the call but must not be kept.
    return BASS_MIDI_StreamCreateFile(false, WriteSongFile(dir, song.Bytes()).utf16(), 0, 0, flags | BASS_UNICODE,
                                      kRate);
  }

  QString dir;
  HSOUNDFONT font = 0;
};

TEST_F(SynthLibTest, OneNoteSoundsWhereItIsAndIsSilentAfterItsRelease) {
  TSmfFile song(1, 480);
  song.AddTrack().Note(Ticks(0.5), 0, 60, 100, Ticks(1.0)).EndOfTrack(Ticks(5.0));
  const HSTREAM s = Open(song);
  ASSERT_NE(s, 0u);
  // 8 bytes a frame: two channels of 4-byte floats. The end of the track at 5 s sets the length,
  // not the release at 1.5 s.
  EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), static_cast<QWORD>(5 * kRate) * 8);

  const std::vector<float> out = Render(s);
  EXPECT_EQ(out.size(), static_cast<size_t>(5 * kRate) * 2);
  EXPECT_LT(Peak(out, 0, 0.49), kSilent);
  EXPECT_GT(Rms(out, 0.6, 1.4), 1e-3);
  // The release comes at 1.5 s, which leaves the sound 2.5 s to die away.
  EXPECT_LT(Peak(out, 4.0, 5.0), kSilent);
  EXPECT_NEAR(Onset(out), 0.5, 0.01);
  // The end is reported as such.
  float more[64];
  EXPECT_EQ(BASS_ChannelGetData(s, more, sizeof more), kError);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
}

// Checks the translation from file events to the library's. Controllers 0, 32 and 7 arrive as
// events of their own, while 74 comes as a general control event with its number in the low byte
// and its value above it. The GS reset becomes a system event, the other message stays a SysEx,
// and the release is a note without velocity. Events on the same tick come in track order.
TEST_F(SynthLibTest, FilterSeesEveryEventWithTrackTickAndPosition) {
  const TBytes gsReset{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const TBytes gsParam{0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7};
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000).Sysex(0, gsReset).Sysex(10, gsParam);
  song.AddTrack()
      .Controller(0, 2, 0, 8)
      .Controller(0, 2, 32, 1)
      .Program(0, 2, 5)
      .Controller(5, 2, 7, 90)
      .Controller(6, 2, 74, 20)
      .Channel(7, 0xE2, 0x00, 0x50)
      .Note(480, 2, 60, 100, 480);
  const HSTREAM s = Open(song);
  ASSERT_NE(s, 0u);
  TRecorder rec;
  ASSERT_TRUE(BASS_MIDI_StreamSetFilter(s, true, &TRecorder::Filter, &rec));
  Render(s);

  // Tick 480 is one beat, half a second at 120 BPM. The small ticks below are rounded to the
  // nearest frame: at 960 ticks per second, tick 5 lies at 229.7 frames and is expected at 230,
  // tick 10 at 459.4 and is expected at 459.
  const DWORD at480 = static_cast<DWORD>(kRate / 2) * 8;
  const std::vector<TSeen> expected{
      {MIDI_EVENT_TEMPO, 500000, 0, 0, 0, 0, false},
      {MIDI_EVENT_SYSTEM, MIDI_SYSTEM_GS, 0, 0, 0, 0, false},
      {MIDI_EVENT_BANK, 8, 2, 0, 0, 1, false},
      {MIDI_EVENT_BANK_LSB, 1, 2, 0, 0, 1, false},
      {MIDI_EVENT_PROGRAM, 5, 2, 0, 0, 1, false},
      {MIDI_EVENT_VOLUME, 90, 2, 5, 230 * 8, 1, false},
      {MIDI_EVENT_CONTROL, 74 | 20 << 8, 2, 6, 276 * 8, 1, false},
      {MIDI_EVENT_PITCH, 0x50 << 7, 2, 7, 322 * 8, 1, false},
      {MIDI_EVENT_SYSTEMEX, 10, 0, 10, 459 * 8, 0, false},
      {MIDI_EVENT_NOTE, 60 | 100 << 8, 2, 480, at480, 1, false},
      {MIDI_EVENT_NOTE, 60, 2, 960, 2 * at480, 1, false},
  };
  // One comparison covers order, number and fields, so an event too many fails as well as one
  // missing.
  EXPECT_EQ(rec.seen, expected);
}

// A tempo event counts microseconds per beat, so the filter's 250000 in place of 500000 halves all
// times: the note moves from 1.0 to 0.5 s and the end from 3.0 to 1.5 s. The silent case relies on
// Onset giving -1 when nothing sounds.
TEST_F(SynthLibTest, FilterDropsNotesAndRewritesTempo) {
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000).Note(Ticks(1.0), 0, 60, 100, Ticks(0.5)).EndOfTrack(Ticks(3.0));
  struct TCase {
    bool dropNotes;
    DWORD tempo;
    double onset;    // -1: silent
    double seconds;  // rendered length
  } cases[] = {
      {false, 0, 1.0, 3.0},
      {true, 0, -1, 3.0},
      {false, 250000, 0.5, 1.5},   // twice as fast
      {false, 1000000, 2.0, 6.0},  // half as fast
  };
  for (const TCase& c : cases) {
    const HSTREAM s = Open(song);
    ASSERT_NE(s, 0u);
    TRecorder rec;
    rec.dropNotes = c.dropNotes;
    rec.tempo = c.tempo;
    BASS_MIDI_StreamSetFilter(s, false, &TRecorder::Filter, &rec);
    // The length is the file's own; the filter's tempo moves the end.
    EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), static_cast<QWORD>(3 * kRate) * 8);
    const std::vector<float> out = Render(s);
    EXPECT_NEAR(Onset(out), c.onset, 0.01) << c.tempo;
    EXPECT_NEAR(static_cast<double>(out.size()) / 2 / kRate, c.seconds, 0.001) << c.tempo;
    // Freed within the pass because the filter holds the address of `rec`, which ends with it.
    BASS_StreamFree(s);
  }
}

TEST_F(SynthLibTest, TheFileTempoReplayedLiveTakesTheFiltersNewRuleAtOnce) {
  // A note at 2 s; after 1 s the filter's rule doubles the tempo and the file's
  // tempo is replayed: the note comes at 1.5 s and the song ends at 2 s.
  for (bool tempoEvent : {true, false}) {
    TSmfFile song(1, 480);
    TSmfTrack& track = song.AddTrack();
    // Without the event the default of 500000 applies, and the replay has to bring that one just
    // the same.
    if (tempoEvent) track.Tempo(0, 500000);
    track.Note(Ticks(2.0), 0, 60, 100, Ticks(0.5)).EndOfTrack(Ticks(3.0));
    const HSTREAM s = Open(song);
    ASSERT_NE(s, 0u);
    TRecorder rec;
    BASS_MIDI_StreamSetFilter(s, false, &TRecorder::Filter, &rec);
    const std::vector<float> before = Render(s, 1.0);
    rec.tempo = 250000;
    // Emptied so that the first entry below is the replayed tempo.
    rec.seen.clear();
    ASSERT_TRUE(BASS_MIDI_StreamEvent(s, 0, MIDI_EVENT_TEMPO, MIDI_TEMPO_FILE));
    const std::vector<float> after = Render(s);
    // `after` begins 1 s into the song, hence the 1.0 added to its times.
    EXPECT_NEAR(1.0 + Onset(after), 1.5, 0.01) << tempoEvent;
    EXPECT_NEAR(1.0 + static_cast<double>(after.size()) / 2 / kRate, 2.0, 0.001) << tempoEvent;
    ASSERT_FALSE(rec.seen.empty());
    // The filter is given the file's 500000, not the rule's 250000, with the place where the
    // stream stands: 1 s is tick 960 and kRate frames of 8 bytes. It is a live event, so the
    // seeking flag is off.
    EXPECT_EQ(rec.seen[0], (TSeen{MIDI_EVENT_TEMPO, 500000, 0, 960, kRate * 8, 0, false})) << tempoEvent;
    BASS_StreamFree(s);
  }
}

// The chord sounds from 1 to 3 s and is cut at 1.5 s by a seek. At 2.0 s the releases are still to
// come, and at 3.5 s they have been skipped, so a voice that survived the seek would hang on.
// Notes begun before the target are not struck again either.
TEST_F(SynthLibTest, SeekingCutsWhatSoundsAndLeavesNoStuckNote) {
  TSmfFile song(1, 480);
  TSmfTrack& track = song.AddTrack();
  for (uint8_t key : {60, 64, 67}) track.NoteOn(Ticks(1.0), 0, key, 100);
  // A note-on with velocity 0 is a release in MIDI.
  for (uint8_t key : {60, 64, 67}) track.NoteOn(Ticks(3.0), 0, key, 0);
  track.EndOfTrack(Ticks(6.0));
  // Into the middle of the held chord, and past its releases.
  for (double target : {2.0, 3.5}) {
    const HSTREAM s = Open(song);
    ASSERT_NE(s, 0u);
    const std::vector<float> before = Render(s, 1.5);
    // Makes sure the chord does sound before the seek; otherwise the silence checked below would
    // prove nothing.
    ASSERT_GT(Rms(before, 1.1, 1.5), 1e-3);
    ASSERT_TRUE(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, target), BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), BASS_ChannelSeconds2Bytes(s, target));
    const std::vector<float> after = Render(s);
    EXPECT_NEAR(static_cast<double>(after.size()) / 2 / kRate, 6.0 - target, 0.001);
    // The whole remainder has to stay below kNoNote, and from half a second after the seek below
    // kSilent.
    EXPECT_LT(Peak(after), kNoNote) << target;
    EXPECT_LT(Peak(after, 0.5), kSilent) << target;
    BASS_StreamFree(s);
  }
}

// With volume 0 the note must stay silent and with 127 it must sound. Had the seek lost the
// controller, both passes would sound at the same default volume.
TEST_F(SynthLibTest, SeekingRestoresTheControllersInEffect) {
  // Volume set at the start, a note after the seek target.
  for (int volume : {0, 127}) {
    TSmfFile song(1, 480);
    song.AddTrack()
        .Controller(0, 0, 7, static_cast<uint8_t>(volume))
        .Note(Ticks(2.0), 0, 60, 100, Ticks(0.5))
        .EndOfTrack(Ticks(3.0));
    const HSTREAM s = Open(song);
    ASSERT_NE(s, 0u);
    TRecorder rec;
    // The `true` asks for the events replayed by a seek as well; without it the first two entries
    // checked below would not be recorded.
    BASS_MIDI_StreamSetFilter(s, true, &TRecorder::Filter, &rec);
    ASSERT_TRUE(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 1.0), BASS_POS_BYTE));
    const std::vector<float> out = Render(s);
    if (volume == 0)
      EXPECT_LT(Peak(out), kSilent);
    else
      EXPECT_NEAR(Onset(out), 1.0, 0.01);
    // The replay starts with the file's default tempo (it has no tempo event);
    // the replayed controller comes with the seeking flag; the note plays normally.
    ASSERT_EQ(rec.seen.size(), 4u);
    EXPECT_EQ(rec.seen[0], (TSeen{MIDI_EVENT_TEMPO, 500000, 0, 0, 0, 0, true}));
    EXPECT_EQ(rec.seen[1], (TSeen{MIDI_EVENT_VOLUME, static_cast<DWORD>(volume), 0, 0, 0, 0, true}));
    EXPECT_EQ(rec.seen[2].event, MIDI_EVENT_NOTE);
    EXPECT_FALSE(rec.seen[2].seeking);
    BASS_StreamFree(s);
  }
}

// Compares the output sample by sample with a reference song. Transposition 100 means none, so 102
// is two semitones up. Channel 9, counted from 0, is the drum channel, and its key 38 has to stay
// 38.
TEST_F(SynthLibTest, TransposedNoteSoundsShiftedAndIsReleased) {
  // A note transposed by +2 renders exactly as the note two semitones up, also
  // when the transposition changes while it sounds; drums are not transposed.
  struct TCase {
    uint8_t chan, key, referenceKey;
  } cases[] = {{0, 60, 62}, {9, 38, 38}};
  for (const TCase& c : cases) {
    TSmfFile reference(1, 480), played(1, 480);
    reference.AddTrack().Note(Ticks(0.5), c.chan, c.referenceKey, 100, Ticks(1.0)).EndOfTrack(Ticks(4.0));
    played.AddTrack().Note(Ticks(0.5), c.chan, c.key, 100, Ticks(1.0)).EndOfTrack(Ticks(4.0));
    const HSTREAM r = Open(reference), s = Open(played);
    ASSERT_NE(r, 0u);
    ASSERT_NE(s, 0u);
    const std::vector<float> want = Render(r);
    ASSERT_TRUE(BASS_MIDI_StreamEvent(s, static_cast<DWORD>(c.chan), MIDI_EVENT_TRANSPOSE, 102));
    std::vector<float> got = Render(s, 1.0);
    // The note sounds from 0.5 to 1.5 s, so this falls in its middle. The release then arrives for
    // key 60 with no transposition while the voice plays 62, and it still has to find that voice.
    BASS_MIDI_StreamEvent(s, static_cast<DWORD>(c.chan), MIDI_EVENT_TRANSPOSE, 100);
    const std::vector<float> rest = Render(s);
    // The two parts are joined so that the times and the comparison run over the whole song.
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), want.size());
    float diff = 0;
    for (size_t i = 0; i < got.size(); ++i) diff = std::max(diff, std::fabs(got[i] - want[i]));
    EXPECT_LT(diff, 1e-6f) << "channel " << c.chan;
    // Two silent renders would also be equal, so the note has to be heard.
    EXPECT_GT(Rms(got, 0.6, 1.4), 1e-3);
    EXPECT_LT(Peak(got, 3.0, 4.0), kSilent);
  }
}

// A stream without a file, driven by single events. A note packs its key into the low byte and its
// velocity into the next: 67 | 110 << 8 strikes key 67, and a plain 67 releases it.
TEST_F(SynthLibTest, LiveStreamPlaysTheEventsItIsSent) {
  const HSTREAM s = BASS_MIDI_StreamCreate(16, kDecode, kRate);
  ASSERT_NE(s, 0u);
  EXPECT_LT(Peak(Render(s, 0.5)), kSilent);
  ASSERT_TRUE(BASS_MIDI_StreamEvent(s, 0, MIDI_EVENT_PROGRAM, 1));
  ASSERT_TRUE(BASS_MIDI_StreamEvent(s, 0, MIDI_EVENT_NOTE, 67 | 110 << 8));
  EXPECT_GT(Rms(Render(s, 0.5), 0.1, 0.5), 1e-3);
  ASSERT_TRUE(BASS_MIDI_StreamEvent(s, 0, MIDI_EVENT_NOTE, 67));
  const std::vector<float> after = Render(s, 3.0);
  EXPECT_EQ(after.size(), static_cast<size_t>(3 * kRate) * 2);  // a live stream does not end
  // Two seconds are left for the release to fade.
  EXPECT_LT(Peak(after, 2.0, 3.0), kSilent);

  // The events the effects and the mixer send are taken.
  for (DWORD ev : {MIDI_EVENT_REVERB_MACRO, MIDI_EVENT_REVERB_LEVEL, MIDI_EVENT_VIBRATO_RATE, MIDI_EVENT_VOLUME,
                   MIDI_EVENT_SYSTEM, MIDI_EVENT_TRANSPOSE})
    EXPECT_TRUE(BASS_MIDI_StreamEvent(s, 3, ev, 64)) << ev;
  // A live stream has no length and no position to set.
  EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), static_cast<QWORD>(-1));
  // The error code belongs to the latest call, so it is read directly after this one.
  EXPECT_FALSE(BASS_ChannelSetPosition(s, 0, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
}

// The third column is what must be read back, which is not always what was sent: the reverb macro
// 0x8002 reads as 2 without its upper bits, and a reverb level of 130 is held to 127.
TEST_F(SynthLibTest, EventsSentAreReadBackAndASystemResetClearsTheEffects) {
  const HSTREAM s = BASS_MIDI_StreamCreate(16, kDecode, kRate);
  ASSERT_NE(s, 0u);
  const struct {
    DWORD event, param, read;
  } cases[] = {
      {MIDI_EVENT_REVERB_MACRO, 0x8002, 2}, {MIDI_EVENT_REVERB_LEVEL, 130, 127}, {MIDI_EVENT_VIBRATO_RATE, 36, 36},
      {MIDI_EVENT_TRANSPOSE, 102, 102},     {MIDI_EVENT_VOLUME, 90, 90},         {MIDI_EVENT_PROGRAM, 5, 5},
      {MIDI_EVENT_PITCH, 1000, 1000},
  };
  // Read before any render: what was sent counts at once.
  for (const auto& c : cases) {
    ASSERT_TRUE(BASS_MIDI_StreamEvent(s, 3, c.event, c.param)) << c.event;
    EXPECT_EQ(BASS_MIDI_StreamGetEvent(s, 3, c.event), c.read) << c.event;
  }
  // Channel 2 still has its default, so the events above reached channel 3 alone.
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(s, 2, MIDI_EVENT_VIBRATO_RATE), 64u);
  // Many notes can sound on a channel at once, so there is no single value to read.
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(s, 3, MIDI_EVENT_NOTE), kError);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  // The 16 channels are numbered 0 to 15.
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(s, 16, MIDI_EVENT_VOLUME), kError);

  // A system reset: effects and controllers to their defaults, the transposition stays.
  ASSERT_TRUE(BASS_MIDI_StreamEvent(s, 0, MIDI_EVENT_SYSTEM, MIDI_SYSTEM_GS));
  Render(s, 0.1);
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(s, 3, MIDI_EVENT_REVERB_MACRO), 4u);
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(s, 3, MIDI_EVENT_REVERB_LEVEL), 64u);
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(s, 3, MIDI_EVENT_VIBRATO_RATE), 64u);
  // Back from the 90 set above, while the transposition keeps its 102.
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(s, 3, MIDI_EVENT_VOLUME), 100u);
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(s, 3, MIDI_EVENT_TRANSPOSE), 102u);
}

// Each refusal has to give a null result and its own error code, so that a caller can tell a
// missing file from an unusable one, and a wrong handle from a wrong type of stream.
TEST_F(SynthLibTest, RefusesWhatItCannotUse) {
  const QString garbage = dir + QStringLiteral("/garbage.mid");
  {
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the zero bytes would end the string early. The text has marks of
    // a sound font but no usable content, and it serves both as a bad song and as a bad font.
    f.write("RIFF\0\0\0\0sfbk and then nothing useful", 36);
  }
  // With division 0 a beat has no ticks, so no event could be given a time.
  TSmfFile noDivision(1, 0);
  noDivision.AddTrack();
  const QString zeroDivision = WriteSongFile(dir, noDivision.Bytes());
  const QString missing = dir + QStringLiteral("/missing.mid");
  auto create = [](const QString& p) {
    return BASS_MIDI_StreamCreateFile(false, p.utf16(), 0, 0, kDecode | BASS_UNICODE, kRate);
  };
  const struct {
    const char* what;
    // Streams and fonts both have DWORD handles with 0 for failure, which lets one table hold both
    // kinds of call.
    std::function<DWORD()> call;
    int error;
  } cases[] = {
      {"file stream of a missing file", [&] { return create(missing); }, BASS_ERROR_FILEOPEN},
      {"file stream of a file that is no MIDI file", [&] { return create(garbage); }, BASS_ERROR_FILEFORM},
      {"file stream with division 0", [&] { return create(zeroDivision); }, BASS_ERROR_FILEFORM},
      {"font of a missing file", [&] { return BASS_MIDI_FontInit(missing.utf16(), BASS_UNICODE); },
       BASS_ERROR_FILEOPEN},
      {"font of a file that is no sound font", [&] { return BASS_MIDI_FontInit(garbage.utf16(), BASS_UNICODE); },
       BASS_ERROR_FILEFORM},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), 0u) << c.what;
    // Read before the next library call can replace the code.
    EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
  }

  // The first names a handle that was not given out; the second asks for one preset of a real
  // font, where only the whole font is accepted.
  const BASS_MIDI_FONT unknown{font + 1000, -1, 0}, onePreset{font, 5, 0};
  EXPECT_FALSE(BASS_MIDI_StreamSetFonts(0, &unknown, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_FALSE(BASS_MIDI_StreamSetFonts(0, &onePreset, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

  const HSTREAM live = BASS_MIDI_StreamCreate(16, kDecode, kRate);
  EXPECT_FALSE(BASS_MIDI_StreamEvent(live, 16, MIDI_EVENT_NOTE, 60 | 100 << 8));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  EXPECT_FALSE(BASS_MIDI_StreamEvent(live, 0, 9999, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  // A real stream, but not a MIDI one: the handle is known, so the error is the type and not the
  // handle.
  const HSTREAM plain = BASS_StreamCreate(kRate, 2, kDecode, STREAMPROC_DUMMY, nullptr);
  EXPECT_FALSE(BASS_MIDI_StreamEvent(plain, 0, MIDI_EVENT_NOTE, 60));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  EXPECT_FALSE(BASS_MIDI_StreamSetFonts(plain, nullptr, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  EXPECT_FALSE(BASS_MIDI_StreamEvent(live + 1000, 0, MIDI_EVENT_NOTE, 60));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

  BASS_Free();
  EXPECT_EQ(BASS_MIDI_StreamCreate(16, kDecode, kRate), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  // Started again so that TearDown finds the library running, as after the other tests.
  ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
}

// Without the float flag a frame takes 4 bytes, two 16-bit samples, so the same song has half the
// byte length it would have in the float format of the other tests.
TEST_F(SynthLibTest, PositionsAreBytesOfTheOutputFormat) {
  TSmfFile song(1, 480);
  song.AddTrack().Note(0, 0, 60, 100, Ticks(1.0)).EndOfTrack(Ticks(2.0));
  const HSTREAM s = Open(song, BASS_STREAM_DECODE);  // 16-bit stereo
  ASSERT_NE(s, 0u);
  BASS_CHANNELINFO info;
  ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
  EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM_MIDI);
  EXPECT_EQ(info.chans, 2u);
  EXPECT_EQ(info.freq, static_cast<DWORD>(kRate));
  EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), static_cast<QWORD>(2 * kRate) * 4);
  // 4410 frames, 0.1 s at the test's rate.
  int16_t buf[4410 * 2];
  EXPECT_EQ(BASS_ChannelGetData(s, buf, sizeof buf), sizeof buf);
  EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), sizeof buf);
  EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s, BASS_POS_BYTE)), 0.1, 1e-9);
  // A seek beyond the end is taken and ends the stream there.
  ASSERT_TRUE(BASS_ChannelSetPosition(s, static_cast<QWORD>(3 * kRate) * 4, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ChannelGetData(s, buf, sizeof buf), kError);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
}

// The owner of a filter may destroy its data as soon as one of the three calls has returned. The
// test marks the data closed at that moment instead of freeing it, and a call that still comes in
// sets `late`.
TEST_F(SynthLibTest, FilterIsNotCalledOnceStopFreeOrRemovalHasReturned) {
  // A shorter period makes the output thread ask for samples more often, which gives a late call
  // more chances within the wait. The setting is global, so it is put back at the end.
  BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 10);
  TSmfFile song(1, 480);
  TSmfTrack& track = song.AddTrack();
  // A controller every 10 ticks is 96 events a second, so the filter is kept busy at whatever
  // moment the stream is cut. The remainder keeps the value within a data byte.
  for (uint32_t t = 0; t < Ticks(30.0); t += 10) track.Controller(t, 0, 1, static_cast<uint8_t>(t % 128));
  struct TWatch {
    // Atomic because the filter runs on the library's thread while the test reads and writes here.
    std::atomic<int> calls{0};
    std::atomic<bool> closed{false};
    std::atomic<bool> late{false};
    static bool Filter(HSTREAM, int, BASS_MIDI_EVENT*, bool, void* user) {
      auto* w = static_cast<TWatch*>(user);
      if (w->closed) w->late = true;
      ++w->calls;
      return true;
    }
  };
  auto waitForCalls = [](TWatch& w) {
    // The limit turns an output that does not run into a failed test instead of an endless wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (w.calls < 20 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return w.calls >= 20;
  };
  for (int way = 0; way < 3; ++way) {
    // Flags 0 give a stream that plays by itself instead of a decode stream, so the filter is
    // called from another thread.
    const HSTREAM s = Open(song, 0);
    ASSERT_NE(s, 0u);
    TWatch w;
    BASS_MIDI_StreamSetFilter(s, false, &TWatch::Filter, &w);
    ASSERT_TRUE(BASS_ChannelPlay(s, false));
    ASSERT_TRUE(waitForCalls(w)) << way;
    if (way == 0) BASS_ChannelStop(s);
    if (way == 1) BASS_MIDI_StreamSetFilter(s, false, nullptr, nullptr);
    if (way == 2) BASS_StreamFree(s);
    // Set after the call has returned: calls of the filter while it was still running are allowed.
    w.closed = true;
    // Several output periods for a late call to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(w.late) << way;
    // The stream must be gone before `w` is. After way 2 the handle is already freed, and this
    // call merely fails.
    BASS_StreamFree(s);
  }
  BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
}

// Damaged track data end that track only; the events before the damage stay.
TEST(SmfReader, DamageEndsOnlyTheDamagedTrack) {
  struct TCase {
    const char* what;
    // The second tail has a complete note-on after the unexpected status. Were reading to go on
    // past the damage, that note would raise the count to 3.
    TBytes tail;  // in place of the end of a track that starts with one note
  } cases[] = {
      {"event cut off", {0x00, 0x90, 0x40}},
      {"system common status", {0x00, 0xF2, 0x01, 0x02, 0x00, 0x90, 0x41, 0x40}},
      {"delta time without its end", {0xFF, 0xFF, 0xFF}},
      {"meta length beyond the chunk", {0x00, 0xFF, 0x01, 0x7F, 'a'}},
  };
  for (const TCase& c : cases) {
    TSmfTrack first, second;
    // No end of track is written here; the tail stands where it would be.
    first.Note(0, 0, 60, 100, 10).Bytes(c.tail);
    second.Note(0, 1, 62, 100, 10).EndOfTrack(10);
    // The damaged track, then one that follows unharmed.
    const TBytes damaged = Concat({Header(1, 2, 480), Chunk(first.Data()), Chunk(second.Data())});
    tvp::audio::TSmfSong parsed;
    ASSERT_TRUE(tvp::audio::ParseSmf(damaged.data(), damaged.size(), parsed)) << c.what;
    int notes0 = 0, notes1 = 0;
    // The comparison adds 1 for a channel message and 0 otherwise, to the counter of the event's
    // track.
    for (const auto& e : parsed.events) (e.track == 0 ? notes0 : notes1) += (e.status & 0xF0) >= 0x80;
    EXPECT_EQ(notes0, 2) << c.what;
    EXPECT_EQ(notes1, 2) << c.what;
    EXPECT_EQ(parsed.tracks, 2) << c.what;
  }
}

}  // namespace
