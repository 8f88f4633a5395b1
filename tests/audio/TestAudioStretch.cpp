// Where the attacks of a stem set land through the library's time-stretch and
// pitch shift.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/audio/AudioLib.h"
#include "support/Attacks.h"
#include "support/MidiFixtures.h"
#include "support/SynthRender.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;

namespace {

constexpr int kRate = kSynthRate;
constexpr DWORD kDecodeFloat = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

class AudioStretchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchDir();
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
  }
  void TearDown() override { BASS_Free(); }

  QString Wav(const QString& name, const std::vector<float>& mono) {
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(WriteWav(path, {kRate, 1, mono}, TWavFormat::Float));
    return path;
  }

  QString dir;
};

void KeepSound(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  const auto* s = static_cast<const float*>(buffer);
  static_cast<std::vector<float>*>(user)->insert(static_cast<std::vector<float>*>(user)->end(), s, s + length / 4);
}

TEST_F(AudioStretchTest, TransposedStemsLandOnTheDrumStemsBeatAtEveryTempoAndKey) {
  // A kick on the drum stem, which keeps its key, and a bass, a chord stab
  // and a lead on the stems that are transposed, all struck every 500 ms. Up
  // to about 5 ms a kick and a bass sound as one; beyond 10 ms they flam.
  constexpr double kSeconds = 4.5;
  std::array<std::vector<float>, 4> stems;
  for (const TBeatStem stem : {TBeatStem::Kick, TBeatStem::Bass, TBeatStem::Stab, TBeatStem::Lead})
    stems[static_cast<size_t>(stem)] = BeatStem(stem, kSeconds, 0.25, 0.5, kRate);
  std::array<QString, 4> paths;
  for (size_t s = 0; s < stems.size(); ++s) paths[s] = Wav(QStringLiteral("stem%1.wav").arg(s), stems[s]);
  // The controls' reach: tempo -25 % to +25 %, keys -4 to +4.
  for (const float tempo : {-25.0f, -20.0f, -8.0f, 0.0f, 5.0f, 25.0f}) {
    for (const float key : {-4.0f, -2.0f, 1.0f, 3.0f, 4.0f}) {
      SCOPED_TRACE(testing::Message() << "tempo " << tempo << " key " << key);
      const HSTREAM mixer = BASS_Mixer_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
      std::array<std::vector<float>, 4> heard;
      std::array<HSTREAM, 4> streams{};
      for (size_t s = 0; s < stems.size(); ++s) {
        streams[s] = BASS_FX_TempoCreate(BASS_StreamCreateFile(false, paths[s].utf16(), 0, 0, kDecodeFloat),
                                         BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
        ASSERT_NE(streams[s], 0u);
        ASSERT_TRUE(BASS_ChannelSetAttribute(streams[s], BASS_ATTRIB_TEMPO, tempo));
        ASSERT_TRUE(BASS_ChannelSetAttribute(streams[s], BASS_ATTRIB_TEMPO_PITCH, s == 0 ? 0.0f : key));
        ASSERT_NE(BASS_ChannelSetDSP(streams[s], KeepSound, &heard[s], 0), 0u);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, streams[s], 0));
      }
      std::vector<float> block(2205);
      const auto frames = static_cast<size_t>(kSeconds * kRate * 100 / (100 + tempo)) - kRate / 2;
      for (size_t got = 0; got < frames; got += block.size())
        ASSERT_EQ(BASS_ChannelGetData(mixer, block.data(), 2205 * 4), 2205u * 4);
      const std::vector<int64_t> kicks = Attacks(heard[0], kRate);
      EXPECT_GE(kicks.size(), 7u);
      for (size_t s = 1; s < stems.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "stem " << s);
        const std::vector<int64_t> notes = Attacks(heard[s], kRate);
        EXPECT_EQ(notes.size(), kicks.size());
        EXPECT_LE(std::fabs(FarthestFromTheBeat(kicks, notes, kRate)), 2.0) << "ms from the kick";
      }
      BASS_StreamFree(mixer);
      for (HSTREAM t : streams) BASS_StreamFree(t);
    }
  }
}

}  // namespace

namespace {

// Plays a whole file through a tempo stream at `tempo` per cent; mono.
std::vector<float> Stretched(const QString& path, float tempo) {
  const HSTREAM t = BASS_FX_TempoCreate(BASS_StreamCreateFile(false, path.utf16(), 0, 0, kDecodeFloat),
                                        BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo);
  std::vector<float> out = Render(t, 60);
  BASS_StreamFree(t);
  return MonoOf(out);
}

}  // namespace

TEST_F(AudioStretchTest, DrumsKeepTheirAttacksThroughATempoChange) {
  // A groove of kick, snare and hi-hat from the synthesizer, stretched, and
  // the same song played by the synthesizer at the new tempo: every attack
  // comes where the true tempo change has it, once. (Overlap-add that knows
  // nothing of the attacks spreads them by 4 to 7 ms and doubles some.)
  const HSOUNDFONT font = BASS_MIDI_FontInit(SynthFontPath().utf16(), BASS_UNICODE);
  ASSERT_NE(font, 0u) << "sound font missing: " << SynthFontPath().toStdString();
  const BASS_MIDI_FONT fonts{font, -1, 0};
  ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &fonts, 1));
  const auto play = [&](double speed) {
    const QString song = WriteSongFile(dir, GrooveSong(static_cast<uint32_t>(std::lround(500000 / speed)), 4));
    const HSTREAM s = BASS_MIDI_StreamCreateFile(false, song.utf16(), 0, 0, kSynthDecode | BASS_UNICODE, kRate);
    std::vector<float> out = Render(s, 60);
    BASS_StreamFree(s);
    return out;
  };
  const QString path = dir + QStringLiteral("/groove.wav");
  ASSERT_TRUE(WriteWav(path, {kRate, 2, play(1.0)}, TWavFormat::Float));
  for (const float tempo : {-20.0f, 5.0f}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo);
    const std::vector<int64_t> reference = Onsets(MonoOf(play(1 + tempo / 100)), kRate);
    ASSERT_GE(reference.size(), 30u);
    const TOnsetFigures f = CompareOnsets(reference, Onsets(Stretched(path, tempo), kRate), kRate);
    EXPECT_EQ(f.within, f.reference) << "attacks within 30 ms of the true tempo change's";
    EXPECT_LE(f.sdMs, 2.0) << "their timing's spread, ms";
    EXPECT_LE(f.extra, f.reference / 20) << "doubled attacks";
  }
  BASS_MIDI_StreamSetFonts(0, nullptr, 0);
}
