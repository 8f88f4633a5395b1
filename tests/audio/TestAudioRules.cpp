// The audio engine's rules: error texts, curves, meters, device choice,
// buffers, the multi-track set rules and the first-audible-block walk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>

#include "playback/TVP_AudioPlayerRules.h"
#include "support/TestEnv.h"

using namespace tvp::audioengine;

namespace {

// Pins pure decision functions of the audio engine by feeding them fixed inputs and comparing
// exact results, so no sound device is opened. The cases are independent and share no state; only
// the set-file case touches the disk, in a scratch directory of its own. Most expectations sit on
// either side of a boundary, so a changed threshold, rounding or tie-break shows up as one failing
// row. The last case passes its own scan callback to the walk, which lets it check both the
// position found and how many blocks each track is asked for.
TEST(AudioRules, ErrorTexts) {
  struct Case {
    int code;
    bool german;
    const char* text;
  };
  // Code 0 gives the bare name in both languages, without the Error or Fehler prefix. Codes
  // without a name, whether in a gap (10, 36), past the last row (47) or negative, keep their
  // number in the text.
  const Case cases[] = {
      {0, false, "BASS_OK"},
      {0, true, "BASS_OK"},
      {5, false, "Error \"BASS_ERROR_HANDLE\""},
      {8, true, "Fehler \"BASS_ERROR_INIT\""},
      {46, false, "Error \"BASS_ERROR_BUSY\""},
      {10, false, "Error \"BASS_ERROR_UNKNOWN: 10\""},
      {36, true, "Fehler \"BASS_ERROR_UNKNOWN: 36\""},
      {47, false, "Error \"BASS_ERROR_UNKNOWN: 47\""},
      {-1, false, "Error \"BASS_ERROR_UNKNOWN: -1\""},
  };
  for (const Case& c : cases) EXPECT_EQ(BassErrorText(c.code, c.german), QString::fromLatin1(c.text)) << c.code;
}

TEST(AudioRules, LevelCurve) {
  // From 25 up the gain is 1000 * 10^((v - 100) / 50), rounded: 125 gives 10^0.5, so 3162. Below
  // 25 it falls four times as steeply, 1.6 dB a step: 24 is -31.6 dB, so 26 and not 30. At 2 it
  // rounds to 0, and negative input stays there.
  const std::pair<int, int> cases[] = {{130, 3981}, {127, 3467}, {125, 3162}, {100, 1000}, {99, 955}, {50, 100},
                                       {25, 32},    {24, 26},    {3, 1},      {2, 0},      {0, 0},    {-5, 0}};
  for (const auto& [v, gain] : cases) EXPECT_EQ(LevelCurveGain(v), gain) << v;
}

TEST(AudioRules, FadeCurveAndMeter) {
  const auto db = [](float g) { return 20 * std::log10(g); };
  EXPECT_FLOAT_EQ(FadeCurveGain(1000, 0.00001f), 1.0f);
  EXPECT_NEAR(db(FadeCurveGain(750, 0.00001f)), -10.0, 1e-4);
  // The slope changes here: 0.04 dB a step above 250, 0.16 dB below. So 100 lies 150 * 0.16 = 24
  // dB further down, at -54 dB.
  EXPECT_NEAR(db(FadeCurveGain(250, 0.00001f)), -30.0, 1e-4);
  EXPECT_NEAR(db(FadeCurveGain(100, 0.00001f)), -54.0, 1e-4);
  EXPECT_NEAR(db(FadeCurveGain(25, 0.00001f)), -66.0, 1e-4);
  // Below 25 the curve is left and the caller's floor comes back unchanged, hence the exact
  // comparison.
  EXPECT_EQ(FadeCurveGain(24, 0.00001f), 0.00001f);
  EXPECT_EQ(FadeCurveGain(0, 0.0001f), 0.0001f);

  EXPECT_EQ(PeakToLevel(0.0f), 0);
  EXPECT_EQ(PeakToLevel(0.00001f * 0.5f), 0);  // a muted track of normal material
  EXPECT_EQ(PeakToLevel(1.0f), 60);
  EXPECT_EQ(PeakToLevel(static_cast<float>(std::pow(10.0, 1.0 / 20))), 61);
  // Full scale is 60 and each dB is one step, with the fraction dropped: +2.5 dB gives 62, and 0.5
  // (-6.02 dB, so 53.98) gives 53. The top is 63, though 4.0 would be 72.
  EXPECT_EQ(PeakToLevel(static_cast<float>(std::pow(10.0, 2.5 / 20))), 62);
  EXPECT_EQ(PeakToLevel(4.0f), 63);
  EXPECT_EQ(PeakToLevel(0.5f), 53);
}

TEST(AudioRules, DeviceOrderAndChoice) {
  std::vector<TAudioDevice> list = {{3, QStringLiteral("alsa"), QStringLiteral("USB Audio")},
                                    {1, QStringLiteral("alsa"), QStringLiteral("hdmi")},
                                    {12, QStringLiteral("jack"), QStringLiteral("USB Audio")},
                                    {2, QStringLiteral("alsa"), QStringLiteral("Built-in")}};
  SortAudioDevices(list);
  // By name without regard to case, then the number as text ("12" before "3").
  std::vector<int> order;
  for (const auto& d : list) order.push_back(d.DeviceID);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 12, 3}));

  QString stored = QStringLiteral("USB Audio");
  EXPECT_EQ(ChooseAudioDevice(list, stored, 0, 1), 3);  // equal names: the later one
  // A stored name that is gone (it must match exactly): the default output,
  // else the first; its name is stored.
  stored = QStringLiteral("usb audio");
  EXPECT_EQ(ChooseAudioDevice(list, stored, 0, 1), 1);
  EXPECT_EQ(stored, QStringLiteral("hdmi"));
  stored.clear();
  // Device 9 is not in the list, so the first entry after sorting is taken.
  EXPECT_EQ(ChooseAudioDevice(list, stored, 0, 9), 2);
  EXPECT_EQ(stored, QStringLiteral("Built-in"));
  stored.clear();
  // With an empty list the third argument comes back and the stored name is left alone.
  EXPECT_EQ(ChooseAudioDevice({}, stored, 7, 1), 7);
  EXPECT_TRUE(stored.isEmpty());
}

TEST(AudioRules, RatesBuffersAndLatency) {
  EXPECT_EQ(ChooseOutputRate(22050, 8000, 96000), 22050);
  // A requested rate of 0 means none: 44100 is taken if the range allows it, otherwise 48000. The
  // 50000 to 96000 range holds neither and still yields 44100.
  EXPECT_EQ(ChooseOutputRate(0, 8000, 96000), 44100);
  EXPECT_EQ(ChooseOutputRate(0, 48000, 96000), 48000);
  EXPECT_EQ(ChooseOutputRate(0, 32000, 32000), 32000);
  EXPECT_EQ(ChooseOutputRate(0, 50000, 96000), 44100);
  EXPECT_EQ(BufferLengthMs(100, 30), 200);
  EXPECT_EQ(BufferLengthMs(10, 30), 45);
  // The time becomes whole frames before it is multiplied by 8 bytes: 245 ms is 10804.5 frames, so
  // 10804 * 8 = 86432. Multiplying first would give 86436.
  EXPECT_EQ(LatencyBytes(245, 44100), 86432u);
  EXPECT_EQ(LatencyBytes(101, 44100), 35632u);
  EXPECT_EQ(LatencyBytes(100, 44100), 35280u);
}

TEST(AudioRules, NamesAndMarks) {
  EXPECT_TRUE(IsMultiFile(QStringLiteral("/a/Song_MULTI.mp3")));
  // Only the file name counts; the marker in a directory name must not match.
  EXPECT_FALSE(IsMultiFile(QStringLiteral("/a_multi.x/Song.mp3")));
  EXPECT_EQ(OrderingNameOf(QStringLiteral("/a/Song_Lead.mp3")), QStringLiteral("lead"));
  EXPECT_EQ(TrackNameOf(QStringLiteral("/a/Intro_live.wav"), false), QStringLiteral("Intro_live"));
  EXPECT_EQ(TrackNameOf(QStringLiteral("/a/Song_Lead.mp3"), true), QStringLiteral("Lead"));
  EXPECT_TRUE(HasMarkWord(QStringLiteral("Bass"), QStringLiteral("bass"), 1));
  EXPECT_TRUE(HasMarkWord(QStringLiteral("drums2"), QStringLiteral("drums"), 1));
  EXPECT_FALSE(HasMarkWord(QStringLiteral("Slapbass"), QStringLiteral("bass"), 1));
  // The last argument is the furthest position, counted from 1, at which the word may begin:
  // "bass" starts at 5 in "Slapbass", so a limit of 1 refuses it.
  EXPECT_TRUE(HasMarkWord(QStringLiteral("Slapbass"), QStringLiteral("bass"), 5));
  EXPECT_FALSE(HasMarkWord(QStringLiteral("Keys"), QStringLiteral("bass"), 0));  // absent is never a mark
}

TEST(AudioRules, SetFilesAreFoundWithoutRegardToCaseAndSortedBeforeTheCap) {
  const QString dir = tvp::test::NewScratchDir();
  const auto touch = [&](const QString& name) {
    QFile f(dir + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  const QString multi = dir + QStringLiteral("/Song_multi.mp3");
  touch(QStringLiteral("Song_multi.mp3"));
  // Created in descending order, so that creation order cannot pass for the sorted order.
  for (int i = 20; i >= 1; --i) touch(QStringLiteral("Song_t%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
  touch(QStringLiteral("SONG_Alpha.MP3"));
  touch(QStringLiteral("Song_x.wav"));         // another extension
  touch(QStringLiteral("Songbook_a.mp3"));     // another stem
  touch(QStringLiteral("Song_old_multi.mp3"));  // another set's file
  const QStringList files = CollectSetFiles(multi, 16);
  // The cap of 16 leaves out the multi file itself: 1 + 16. Alpha takes one place, so t15 is the
  // last to fit, and sorting after the cap could keep other files.
  ASSERT_EQ(files.size(), 17);
  EXPECT_EQ(files[0], multi);
  EXPECT_EQ(QFileInfo(files[1]).fileName(), QStringLiteral("SONG_Alpha.MP3"));
  EXPECT_EQ(QFileInfo(files[2]).fileName(), QStringLiteral("Song_t01.mp3"));
  EXPECT_EQ(QFileInfo(files[16]).fileName(), QStringLiteral("Song_t15.mp3"));
  // A file that is not a multi file yields only itself, although its siblings exist.
  EXPECT_EQ(CollectSetFiles(dir + QStringLiteral("/Song_t01.mp3"), 16),
            QStringList{dir + QStringLiteral("/Song_t01.mp3")});
}

TEST(AudioRules, OrderingList) {
  const QStringList files = {QStringLiteral("/s/Song_multi.mp3"), QStringLiteral("/s/Song_bass.mp3"),
                             QStringLiteral("/s/Song_drums.mp3"), QStringLiteral("/s/Song_Lead.mp3")};
  // Each listed name yields one entry, "-" where no file matches, and files not named follow in
  // their original order. Here "melody" has no file and Lead is left over.
  EXPECT_EQ(OrderSetFiles(files, {QStringLiteral("melody"), QStringLiteral("Multi"), QStringLiteral("drums"),
                                  QStringLiteral("bass")}),
            (QStringList{QStringLiteral("-"), files[0], files[2], files[1], files[3]}));
  // A name listed twice takes a second match only if there is one.
  EXPECT_EQ(OrderSetFiles(files, {QStringLiteral("bass"), QStringLiteral("bass")}),
            (QStringList{files[1], QStringLiteral("-"), files[0], files[2], files[3]}));
}

TEST(AudioRules, FirstAudibleWalk) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> peaks;  // per track 1..n
    int blocks;
    int expected;
  };
  const std::vector<int> quiet(60, 0);
  auto attackAt = [](int j, int level) {
    std::vector<int> p(60, 0);
    for (int k = j; k < 60; ++k) p[k] = level;
    return p;
  };
  // Needs j of at least 2, since it writes the two blocks before the attack.
  auto withRamp = [&](int j) {
    auto p = attackAt(j, 9000);
    p[j - 1] = 1000;  // below the gate, above the quiet threshold
    p[j - 2] = 200;
    return p;
  };
  std::vector<int> rise(60, 0);
  for (int k = 25; k < 30; ++k) rise[k] = 1000;
  // The result is the block before the sound begins, times 49, and never below 0. In the ramp case
  // block 39 (1000) counts as part of the rise but block 38 (200) does not, so the start is 38. In
  // the case with another track's rise, blocks 25 to 29 stay under the gate yet pull the start
  // from 29 back to 24.
  const Case cases[] = {
      {"attack at block 40", {attackAt(40, 9000)}, 60, 39 * 49},
      {"a rise before the attack is stepped over", {withRamp(40)}, 60, 38 * 49},
      {"nothing over the gate", {quiet}, 60, 0},
      {"attack in the first block", {attackAt(0, 9000)}, 60, 0},
      {"the earlier track wins", {attackAt(40, 9000), attackAt(20, 9000)}, 60, 19 * 49},
      {"another track's rise moves the start back", {attackAt(30, 9000), rise}, 60, 24 * 49},
      {"only the scanned blocks count", {attackAt(40, 9000)}, 30, 0},
      {"unreadable track", {{}, attackAt(10, 9000)}, 60, 9 * 49},
  };
  for (const Case& c : cases) {
    std::vector<int> asked;
    const auto scan = [&](int t, int blocks) {
      asked.push_back(blocks);
      auto p = c.peaks[static_cast<size_t>(t - 1)];
      // Cuts the data to what was asked for, so an attack past the scanned range stays unseen; an
      // unreadable track stays empty.
      if (p.size() > static_cast<size_t>(blocks)) p.resize(static_cast<size_t>(blocks));
      return p;
    };
    EXPECT_EQ(FirstAudiblePosition(static_cast<int>(c.peaks.size()), c.blocks, 3276, scan), c.expected) << c.name;
  }
  // Later tracks only scan the blocks before the earliest attack found so far.
  std::vector<int> asked;
  FirstAudiblePosition(2, 60, 3276, [&](int t, int blocks) {
    asked.push_back(blocks);
    return t == 1 ? attackAt(40, 9000) : quiet;
  });
  // Track 1 attacks at block 40, so track 2 is asked for blocks 0 to 39 only.
  EXPECT_EQ(asked, (std::vector<int>{60, 40}));
}

}  // namespace
