// Where the attacks of a stem set land through the library's time-stretch and
// pitch shift.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/audio/AudioLib.h"
#include "support/Attacks.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;

namespace {

constexpr int kRate = 44100;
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
  constexpr double kSeconds = 6.0;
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
      EXPECT_GE(kicks.size(), 10u);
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
