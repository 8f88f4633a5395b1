// The audio library on the "no sound" device and decode-mode mixers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioLib.h"
#include "platform/audio/AudioRegistry.h"
#include "platform/audio/AudioResample.h"
#include "platform/audio/AudioStretch.h"
#include "platform/sound/SoundMessages.h"
#include "support/AudioFixtures.h"
#include "support/TagBytes.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;

namespace {

constexpr DWORD kDecodeFloat = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

HSTREAM OpenFile(const QString& path, DWORD flags = kDecodeFloat) {
  return BASS_StreamCreateFile(false, path.utf16(), 0, 0, flags | BASS_UNICODE);
}

// Waits up to `ms` for a condition that another thread makes true.
template <typename F>
bool WaitFor(F cond, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Frames a decode mixer gives before it reports stalled, read in 10 ms blocks.
int64_t FramesUntilStalled(HSTREAM mixer) {
  std::vector<float> buf(441 * 2);
  int64_t frames = 0;
  for (int i = 0; i < 100000; ++i) {
    const DWORD got = BASS_ChannelGetData(mixer, buf.data(), static_cast<DWORD>(buf.size() * 4));
    if (got == static_cast<DWORD>(-1)) break;
    if (BASS_ChannelIsActive(mixer) == BASS_ACTIVE_STALLED) break;
    frames += got / 8;
  }
  return frames;
}

class AudioLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchDir();
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
    BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
  }
  void TearDown() override { BASS_Free(); }

  // A file of these bytes under a new name.
  QString Mp3File(const QByteArray& bytes) {
    const QString path = dir + QStringLiteral("/f%1.mp3").arg(++files);
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }

  QString Wav(const QString& name, const TAudioData& data, TWavFormat format = TWavFormat::Float) {
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(WriteWav(path, data, format));
    return path;
  }

  QString dir;
  int files = 0;
};

TEST_F(AudioLibTest, InitAndFreeReportTheirErrors) {
  EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  BASS_INFO info;
  ASSERT_TRUE(BASS_GetInfo(&info));
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_TRUE(BASS_Free());
  EXPECT_FALSE(BASS_Free());
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_EQ(BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_FALSE(BASS_GetInfo(&info));
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  BASS_DEVICEINFO dev;
  ASSERT_TRUE(BASS_GetDeviceInfo(0, &dev));
  EXPECT_STREQ(dev.name, "No sound");
  EXPECT_EQ(dev.flags, BASS_DEVICE_ENABLED | BASS_DEVICE_INIT);
}

TEST_F(AudioLibTest, ConfigValues) {
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_BUFFER, 200));
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), 200u);
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 20));
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 20u);
  EXPECT_FALSE(BASS_SetConfig(77, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  EXPECT_EQ(BASS_GetConfig(77), static_cast<DWORD>(-1));
}

TEST_F(AudioLibTest, LengthAndPositionOfOneSecondWav) {
  const QString path = Wav(QStringLiteral("one.wav"), Sine(1.0, 440, 0.5), TWavFormat::Pcm16);
  const HSTREAM f = OpenFile(path);
  const HSTREAM s = OpenFile(path, BASS_STREAM_DECODE);  // 16-bit samples
  ASSERT_NE(f, 0u);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(BASS_ChannelGetLength(f, BASS_POS_BYTE), 44100u * 8);
  EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), 44100u * 4);
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(f, 44100u * 8), 1.0);
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(f, 1.5), 66150u * 8);
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(s, 0.25), 11025u * 4);
  BASS_CHANNELINFO info;
  ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
  EXPECT_EQ(info.chans, 2u);
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.origres, 16u);

  // Reading to the end puts the position at the length; then the stream has ended.
  std::vector<float> buf(30000 * 2);
  EXPECT_EQ(BASS_ChannelGetData(f, buf.data(), 30000 * 8), 30000u * 8);
  EXPECT_EQ(BASS_ChannelGetPosition(f, BASS_POS_BYTE), 30000u * 8);
  EXPECT_EQ(BASS_ChannelGetData(f, buf.data(), 30000 * 8), 14100u * 8);
  EXPECT_EQ(BASS_ChannelGetPosition(f, BASS_POS_BYTE), 44100u * 8);
  EXPECT_EQ(BASS_ChannelIsActive(f), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ChannelGetData(f, buf.data(), 800), static_cast<DWORD>(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);

  // A position past the end is refused; a position inside plays on from there.
  EXPECT_FALSE(BASS_ChannelSetPosition(f, 44101u * 8, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  ASSERT_TRUE(BASS_ChannelSetPosition(f, 44000u * 8, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ChannelGetPosition(f, BASS_POS_BYTE), 44000u * 8);
  EXPECT_EQ(BASS_ChannelIsActive(f), BASS_ACTIVE_PLAYING);
  EXPECT_EQ(BASS_ChannelGetData(f, buf.data(), 800), 100u * 8);

  // 16-bit samples come back exactly as the file holds them.
  std::vector<int16_t> pcm(200);
  ASSERT_EQ(BASS_ChannelGetData(s, pcm.data(), 400), 400u);
  const auto expected = static_cast<int16_t>(std::lrint(0.5 * std::sin(2 * M_PI * 440 * 50 / 44100.0) * 32767));
  EXPECT_NEAR(pcm[100], expected, 1);
}

// Frames a decode stream gives until its end.
int64_t DecodedFrames(HSTREAM s) {
  std::vector<float> buf(4096 * 2);
  int64_t frames = 0;
  BASS_CHANNELINFO info;
  BASS_ChannelGetInfo(s, &info);
  for (;;) {
    const DWORD got = BASS_ChannelGetData(s, buf.data(), static_cast<DWORD>(buf.size() * 4));
    if (got == static_cast<DWORD>(-1)) break;
    frames += got / (4 * info.chans);
  }
  return frames;
}

TEST_F(AudioLibTest, Mp3LengthsComeFromAScanOfTheWholeFile) {
  const TAudioData loudThenQuiet = Sine(1.0, 440, 0.8).Append(Sine(3.0, 440, 0.002));
  TID3v1Block v1;
  v1.Title = "Tagged";
  const QByteArray id3v2 = ID3v2Tag(ID3v2Frame("TIT2", ID3v2Latin1("Tagged")), 3, 0, 300);
  struct Case {
    const char* what;
    QByteArray bytes;
    int rate, chans;
    double seconds;   // the sound's length
    double slack;     // encoder delay and padding that no tag names
  };
  const Case cases[] = {
      {"one file with its LAME tag", Mp3Bytes(Sine(3.0, 440, 0.5)), 44100, 2, 3.0, 0},
      {"VBR without a Xing frame", Mp3Bytes(loudThenQuiet, {true, false}), 44100, 2, 4.0, 0.06},
      {"two files joined", Mp3Bytes(Sine(2.0, 440, 0.5)) + Mp3Bytes(Sine(3.0, 660, 0.5)), 44100, 2, 5.0, 0.06},
      {"ID3v2 before, Lyrics3 and ID3v1 after",
       id3v2 + Mp3Bytes(Sine(3.0, 440, 0.5), {true, true}) + Lyrics3Block({Lyrics3Field("LYR", "la la")}) +
           ID3v1Bytes(v1),
       44100, 2, 3.0, 0},
      {"mono at 48 kHz", Mp3Bytes(Sine(2.0, 440, 0.5, 1, 48000)), 48000, 1, 2.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Mp3File(c.bytes);
    const HSTREAM s = OpenFile(path, kDecodeFloat | BASS_STREAM_PRESCAN);
    ASSERT_NE(s, 0u);
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
    EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM_MP3);
    EXPECT_EQ(info.freq, static_cast<DWORD>(c.rate));
    EXPECT_EQ(info.chans, static_cast<DWORD>(c.chans));
    const QWORD bytes = BASS_ChannelGetLength(s, BASS_POS_BYTE);
    const double secs = BASS_ChannelBytes2Seconds(s, bytes);
    if (c.slack == 0)
      EXPECT_EQ(bytes, static_cast<QWORD>(std::llround(c.seconds * c.rate)) * 4 * c.chans);
    else
      EXPECT_NEAR(secs, c.seconds + c.slack / 2, c.slack / 2);
    // The stream plays all of it, with or without the scan.
    const int64_t frames = static_cast<int64_t>(bytes / (4 * info.chans));
    EXPECT_EQ(DecodedFrames(s), frames);
    EXPECT_EQ(DecodedFrames(OpenFile(path)), frames);
  }
}

TEST_F(AudioLibTest, BrokenMp3sOpenWhatTheyHoldOrFail) {
  const QByteArray good = Mp3Bytes(Sine(2.0, 440, 0.5));
  const QByteArray junk(4000, '\x5a');
  struct Case {
    const char* what;
    QByteArray bytes;
    bool opens;
  };
  const Case cases[] = {
      {"cut short inside a frame", good.left(good.size() / 2 + 77), true},
      {"zeros in the middle", good.left(good.size() / 3) + QByteArray(3000, '\0') + good.mid(good.size() / 3), true},
      {"junk after an ID3v2 tag", ID3v2Tag(ID3v2Frame("TIT2", ID3v2Latin1("x"))) + junk, false},
      {"an ID3v2 tag alone", ID3v2Tag(ID3v2Frame("TIT2", ID3v2Latin1("x"))), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HSTREAM s = OpenFile(Mp3File(c.bytes), kDecodeFloat | BASS_STREAM_PRESCAN);
    if (!c.opens) {
      EXPECT_EQ(s, 0u);
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
      continue;
    }
    ASSERT_NE(s, 0u);
    const auto frames = static_cast<int64_t>(BASS_ChannelGetLength(s, BASS_POS_BYTE) / 8);
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 2 * 44100 + 2304);
    EXPECT_EQ(DecodedFrames(s), frames);
  }
}

// A file that does not open says what is wrong with it beside its error code;
// the next file that opens clears it.
TEST_F(AudioLibTest, AFileThatDoesNotOpenSaysWhatIsWrongWithIt) {
  using tvp::audio::LastFileFault;
  using tvp::audio::TFileFault;
  QFile whole(Wav(QStringLiteral("whole.wav"), Sine(0.2, 440, 0.5), TWavFormat::Pcm16));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray wav = whole.readAll();
  const auto patched = [&wav](int at, const QByteArray& bytes) { return QByteArray(wav).replace(at, bytes.size(), bytes); };
  const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(200, 'U');
  const QString random = Wav(QStringLiteral("random.wav"), Sine(2.0, 440, 0.5), TWavFormat::Float);
  ASSERT_TRUE(DamageWavSamples(random, 0, 1, 5));
  QFile randomFile(random);
  ASSERT_TRUE(randomFile.open(QIODevice::ReadOnly));
  struct Case {
    const char* what;
    QByteArray bytes;
    int error;
    TFileFault fault;
  };
  const Case cases[] = {
      {"no bytes at all", {}, BASS_ERROR_FILEFORM, TFileFault::Empty},
      {"a JPEG", jpeg, BASS_ERROR_FILEFORM, TFileFault::NotAudio},
      {"text", QByteArray("no sound here, only words"), BASS_ERROR_FILEFORM, TFileFault::NotAudio},
      {"a WAV whose format chunk is misnamed", patched(12, "fmX "), BASS_ERROR_FILEFORM, TFileFault::DamagedHeader},
      {"a WAV cut inside its header", wav.left(30), BASS_ERROR_FILEFORM, TFileFault::DamagedHeader},
      {"a WAV of no channels", patched(22, QByteArray(2, '\0')), BASS_ERROR_FILEFORM, TFileFault::DamagedHeader},
      {"a WAV at 500 kHz", patched(24, QByteArray::fromHex("20a10700")), BASS_ERROR_FORMAT, TFileFault::Format},
      {"a float WAV of random bytes", randomFile.readAll(), BASS_ERROR_FILEFORM, TFileFault::DamagedSamples},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OpenFile(Mp3File(c.bytes)), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), c.error);
    EXPECT_EQ(LastFileFault(), c.fault);
    const HSTREAM good = OpenFile(whole.fileName());
    ASSERT_NE(good, 0u);
    EXPECT_EQ(LastFileFault(), TFileFault::None);
    BASS_StreamFree(good);
  }
  EXPECT_EQ(OpenFile(dir + QStringLiteral("/missing.wav")), 0u);
  EXPECT_EQ(LastFileFault(), TFileFault::CannotOpen);
}

TEST_F(AudioLibTest, ADamagedStretchOfAFloatWavIsSilenceAndNoSampleGoesBeyondWhatAMixTakes) {
  // Two seconds of a sine with a bad sector's worth of random bytes in the
  // middle, and a tenth of a second of them: the file opens, decodes to
  // numbers only, its sound is as it was outside the damage, and the
  // damaged stretch holds no more than a float file may.
  const TAudioData sine = Sine(2.0, 440, 0.5);
  const QString path = Wav(QStringLiteral("sector.wav"), sine, TWavFormat::Float);
  ASSERT_TRUE(DamageWavSamples(path, 0.45, 0.5, 9));
  const HSTREAM s = OpenFile(path);
  ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
  std::vector<float> all(sine.samples.size());
  ASSERT_EQ(BASS_ChannelGetData(s, all.data(), static_cast<DWORD>(all.size() * 4)), all.size() * 4);
  size_t changed = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_TRUE(std::isfinite(all[i])) << i;
    ASSERT_LE(std::fabs(all[i]), 16.0f) << i;
    const bool damaged = i >= all.size() * 45 / 100 && i < all.size() / 2;
    if (!damaged) {
      ASSERT_EQ(all[i], sine.samples[i]) << i;
    } else if (all[i] != sine.samples[i]) {
      ++changed;
    }
  }
  EXPECT_GT(changed, all.size() / 25);
  BASS_StreamFree(s);

  // Four of them mixed are numbers too.
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  for (int stem = 0; stem < 4; ++stem) ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, OpenFile(path), 0));
  std::vector<float> mix(all.size());
  ASSERT_EQ(BASS_ChannelGetData(mixer, mix.data(), static_cast<DWORD>(mix.size() * 4)), mix.size() * 4);
  EXPECT_TRUE(std::all_of(mix.begin(), mix.end(), [](float v) { return std::isfinite(v); }));
  BASS_StreamFree(mixer);
}

TEST_F(AudioLibTest, AnMp3SeeksToTheExactSample) {
  const QString path = dir + QStringLiteral("/vbr.mp3");
  ASSERT_TRUE(WriteMp3(path, Sine(1.0, 440, 0.8).Append(Sine(3.0, 1000, 0.3)), {true, false}));
  const HSTREAM whole = OpenFile(path, kDecodeFloat | BASS_STREAM_PRESCAN);
  std::vector<float> all(static_cast<size_t>(BASS_ChannelGetLength(whole, BASS_POS_BYTE) / 4));
  ASSERT_EQ(BASS_ChannelGetData(whole, all.data(), static_cast<DWORD>(all.size() * 4)), all.size() * 4);
  const HSTREAM s = OpenFile(path, kDecodeFloat | BASS_STREAM_PRESCAN);
  for (const int frame : {150001, 44100, 3}) {
    ASSERT_TRUE(BASS_ChannelSetPosition(s, static_cast<QWORD>(frame) * 8, BASS_POS_BYTE));
    std::vector<float> part(1000 * 2);
    ASSERT_EQ(BASS_ChannelGetData(s, part.data(), static_cast<DWORD>(part.size() * 4)), part.size() * 4);
    EXPECT_EQ(part, std::vector<float>(all.begin() + frame * 2, all.begin() + (frame + 1000) * 2)) << frame;
  }
}

TEST_F(AudioLibTest, BadFilesAndStaleHandles) {
  EXPECT_EQ(OpenFile(dir + QStringLiteral("/missing.mp3")), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  const QString junk = dir + QStringLiteral("/junk.mp3");
  {
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
  }
  EXPECT_EQ(OpenFile(junk), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);

  // A freed handle stays dead and is never handed out again.
  const HSTREAM a = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, STREAMPROC_DUMMY, nullptr);
  ASSERT_NE(a, 0u);
  EXPECT_TRUE(BASS_StreamFree(a));
  const HSTREAM b = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, STREAMPROC_DUMMY, nullptr);
  EXPECT_NE(a, b);
  EXPECT_FALSE(BASS_StreamFree(a));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_ChannelGetLength(a, BASS_POS_BYTE), static_cast<QWORD>(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_FALSE(BASS_ChannelPlay(0, true));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  // Handles from before BASS_Free are dead after it.
  BASS_Free();
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  EXPECT_FALSE(BASS_ChannelStop(b));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(AudioLibTest, TempoShortensTheSongAndPitchKeepsItsLength) {
  const QString path = Wav(QStringLiteral("ten.wav"), Sine(10.0, 330, 0.5));
  struct Case {
    float tempo, pitch;
    double seconds;
  };
  for (const Case c : {Case{10, 0, 10 / 1.1}, Case{0, 2, 10.0}, Case{-20, -3, 12.5}, Case{0, 0, 10.0}}) {
    SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << " pitch " << c.pitch);
    const HSTREAM src = OpenFile(path);
    const HSTREAM tempo = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    ASSERT_NE(tempo, 0u);
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, c.tempo));
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_PITCH, c.pitch));
    EXPECT_FLOAT_EQ(BASS_FX_TempoGetRateRatio(tempo), (100 + c.tempo) / 100);
    // The tempo stream keeps the source's length.
    EXPECT_EQ(BASS_ChannelGetLength(tempo, BASS_POS_BYTE), 441000u * 8);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, tempo, BASS_MIXER_DOWNMIX));
    EXPECT_NEAR(FramesUntilStalled(mixer) / 44100.0, c.seconds, 0.03);
    EXPECT_EQ(BASS_ChannelGetPosition(tempo, BASS_POS_BYTE), 441000u * 8);
    BASS_StreamFree(tempo);
    BASS_StreamFree(mixer);
    // The source went with the tempo stream.
    EXPECT_FALSE(BASS_StreamFree(src));
  }
}

// Reads `seconds` of a mono decode stream in blocks of 10 ms, as a mix pulls it.
std::vector<float> ReadMono(HSTREAM h, double seconds) {
  std::vector<float> out(static_cast<size_t>(seconds * 44100));
  for (size_t at = 0; at < out.size(); at += 441) {
    const DWORD got = BASS_ChannelGetData(h, out.data() + at, 441 * 4);
    EXPECT_EQ(got, 441u * 4);
    if (got != 441u * 4) break;
  }
  return out;
}

// The largest second difference of a sound: a step or a gap shows as a peak.
float LargestBend(const std::vector<float>& v) {
  float most = 0;
  for (size_t i = 2; i < v.size(); ++i) most = std::max(most, std::fabs(v[i] - 2 * v[i - 1] + v[i - 2]));
  return most;
}

TEST_F(AudioLibTest, TempoAndPitchChangesJoinTheSoundWithoutAStep) {
  // A 0.5 sine of 440 Hz bends by 0.002 from sample to sample (0.0025 two semitones up).
  const HSTREAM tempo = BASS_FX_TempoCreate(OpenFile(Wav(QStringLiteral("sine.wav"), Sine(12.0, 440, 0.5, 1))),
                                            BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  ASSERT_NE(tempo, 0u);
  struct Change {
    float tempo, pitch;
  };
  std::vector<float> heard = ReadMono(tempo, 0.3);
  for (const Change c : {Change{5, 0}, Change{0, 0}, Change{-5, 0}, Change{0, 0}, Change{10, 0}, Change{-3, 0},
                         Change{0, 2}, Change{0, -2}, Change{0, 0}, Change{4, -1}, Change{0, -1}, Change{0, 0}}) {
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, c.tempo));
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_PITCH, c.pitch));
    const std::vector<float> part = ReadMono(tempo, 0.3);
    heard.insert(heard.end(), part.begin(), part.end());
  }
  EXPECT_LT(LargestBend(heard), 0.006f);
}

// Counts the mono frames a channel renders.
void CountMonoFrames(HDSP, DWORD, void*, DWORD length, void* user) { *static_cast<int64_t*>(user) += length / 4; }

TEST_F(AudioLibTest, AStreamFarFromItsFilesTempoOrKeyDecodesLittleMoreThanItPlays) {
  // At 50 times the file's tempo a window of the stretch is heard every
  // 0.6 s of the file, and transposed five octaves down every 0.4 s of the
  // transposed sound: what lies between is never heard, and decoding and
  // transposing it all costs many times real time (a window and a quarter
  // is read for each quarter window played). The sound itself stays a whole
  // sine wherever the stream reads from (five octaves down, its 14 Hz lies
  // below what the windows tell apart, and its level is looser).
  const QString path = Wav(QStringLiteral("long.wav"), Sine(70.0, 440, 0.5, 1), TWavFormat::Pcm16);
  struct Case {
    float tempo, pitch;
    double mostRead;  // file frames decoded per frame played
    float level;      // how far its RMS may be from the sine's
  };
  for (const Case c : {Case{5000, 0, 6.0, 0.05f}, Case{0, -60, 1.2, 0.08f}}) {
    SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << " pitch " << c.pitch);
    const HSTREAM src = OpenFile(path);
    int64_t decoded = 0;
    ASSERT_NE(BASS_ChannelSetDSP(src, CountMonoFrames, &decoded, 0), 0u);
    const HSTREAM tempo = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, c.tempo));
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_PITCH, c.pitch));
    const std::vector<float> heard = ReadMono(tempo, 1.0);
    EXPECT_LE(static_cast<double>(decoded) / 44100, c.mostRead);
    // It has gone through the file at its tempo (a segment at a time).
    const double speed = (100 + c.tempo) / 100;
    EXPECT_NEAR(static_cast<double>(BASS_ChannelGetPosition(tempo, BASS_POS_BYTE) / 4) / 44100 / speed, 1.0, 0.05);
    const auto rms = static_cast<float>(std::sqrt(
        std::inner_product(heard.begin(), heard.end(), heard.begin(), 0.0) / static_cast<double>(heard.size())));
    EXPECT_NEAR(rms, 0.5f / std::sqrt(2.0f), c.level);
    EXPECT_LT(LargestBend(heard), 0.006f);
  }
}

// The file frame from which `len` frames of `sound` at `at` come, searched
// `range` frames either side of `near`; -1 when they come from none.
// SoundTouch copies the file's frames up to a little rounding.
int64_t FileFrameOf(const std::vector<float>& file, const std::vector<float>& sound, size_t at, int len, int64_t near,
                    int range) {
  for (int64_t from = std::max<int64_t>(0, near - range); from <= near + range; ++from) {
    if (from + len > static_cast<int64_t>(file.size())) break;
    bool same = true;
    for (int i = 0; i < len && same; ++i) same = std::fabs(sound[at + i] - file[static_cast<size_t>(from + i)]) < 1e-2f;
    if (same) return from;
  }
  return -1;
}

TEST_F(AudioLibTest, AReturnToTheFilesTempoGoesOnWhereTheSoundWasAndStandsThere) {
  TAudioData noise = Silence(6.0, 1, 44100);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> hiss(-0.5f, 0.5f);
  for (float& v : noise.samples) v = hiss(rng);
  const QString path = Wav(QStringLiteral("noise.wav"), noise);
  const std::vector<float>& file = noise.samples;
  constexpr int kJoin = 221;   // 5 ms at 44.1 kHz
  constexpr int kLook = 256;   // frames compared
  for (const float change : {5.0f, -5.0f}) {
    SCOPED_TRACE(testing::Message() << "tempo " << change);
    const HSTREAM tempo = BASS_FX_TempoCreate(OpenFile(path), BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    ReadMono(tempo, 1.0);
    // Away from the file's tempo: the sound goes on from the file frame after the last one heard.
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, change));
    const std::vector<float> stretched = ReadMono(tempo, 1.0);
    EXPECT_EQ(FileFrameOf(file, stretched, kJoin, kLook, 44100 + kJoin, 2048), 44100 + kJoin);
    // Back: once its phases have glided onto the file's (within 0.2 s), the
    // file goes on from where the stretched sound had come, give or take
    // the stretch of the windows made before the change was seen (35 ms).
    const auto reached = static_cast<int64_t>(BASS_ChannelGetPosition(tempo, BASS_POS_BYTE) / 4);
    EXPECT_NEAR(static_cast<double>(reached), 44100 + 44100 * (100 + change) / 100, 441);
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, 0));
    const std::vector<float> back = ReadMono(tempo, 0.5);
    constexpr int kGlided = 8820;
    EXPECT_NEAR(static_cast<double>(FileFrameOf(file, back, kGlided, kLook, reached + kGlided, 4096)),
                static_cast<double>(reached + kGlided), 0.035 * 44100 * std::fabs(change) / 100 + 2);
    // The stream stands where its sound is: its last frames are the file's before its position.
    const auto at = static_cast<int64_t>(BASS_ChannelGetPosition(tempo, BASS_POS_BYTE) / 4);
    EXPECT_EQ(FileFrameOf(file, back, back.size() - kLook, kLook, at - kLook, 0), at - kLook);
    BASS_StreamFree(tempo);
  }
}

TEST_F(AudioLibTest, TheFileUnderATempoStreamStandsWhereItsSoundHasReached) {
  // A burst of noise 1 s into silence: where it comes out of the mix, the
  // file's position is asked, as the display asks the longest track's file.
  TAudioData file = Silence(3.0, 1, 44100);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> hiss(-0.5f, 0.5f);
  for (size_t i = 44100; i < 44100 + 441; ++i) file.samples[i] = hiss(rng);
  const QString path = Wav(QStringLiteral("burst.wav"), file);
  struct Case {
    float tempo, pitch;
  };
  for (const Case c : {Case{0, 0}, Case{10, 0}, Case{-10, 0}, Case{0, 2}, Case{5, -3}}) {
    SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << " pitch " << c.pitch);
    const HSTREAM src = OpenFile(path);
    const HSTREAM tempo = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, c.tempo));
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_PITCH, c.pitch));
    const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, tempo, 0));
    std::vector<float> block(441);
    int64_t mixed = 0, onset = -1;
    while (onset < 0 && mixed < 3 * 44100) {
      ASSERT_EQ(BASS_ChannelGetData(mixer, block.data(), 441 * 4), 441u * 4);
      for (int i = 0; i < 441 && onset < 0; ++i)
        if (std::fabs(block[static_cast<size_t>(i)]) > 0.05f) onset = mixed + i;
      mixed += 441;
    }
    ASSERT_GE(onset, 0) << "the burst never came";
    // The mix has given the burst's start and what followed it: the file
    // stands that far behind the burst's start, at the tempo's speed.
    // Transposed and stretched, the segment that the burst begins in has no
    // continuation of noise in the search's reach (10 ms): the search takes
    // the best of weak matches anywhere in it, and the burst comes that much
    // earlier or later.
    const double expected = 44100 + (mixed - onset) * (100.0 + c.tempo) / 100.0;
    EXPECT_NEAR(static_cast<double>(BASS_ChannelGetPosition(src, BASS_POS_BYTE) / 4), expected,
                c.tempo != 0 && c.pitch != 0 ? 2 * 441 : 441);
    BASS_StreamFree(mixer);
    BASS_StreamFree(tempo);
  }
}

TEST_F(AudioLibTest, ATransposedStreamThatSeeksOrSkipsHearsNothingOfItsSoundBefore) {
  // Its converter goes on from the sound before (it is not cleared in the
  // render): after a seek, and after the skips of a stream transposed far
  // down, the noise before is gone, and the file plays where the position says.
  TAudioData file = Silence(10.0, 1, 44100);
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> hiss(-0.5f, 0.5f);
  for (size_t i = 0; i < 2 * 44100; ++i) file.samples[i] = hiss(rng);
  for (size_t i = 4 * 44100; i < 4 * 44100 + 441; ++i) file.samples[i] = hiss(rng);  // a burst at 4 s
  const QString path = Wav(QStringLiteral("noise.wav"), file);
  struct Case {
    float pitch;
    bool seek;  // to 3 s after 0.5 s of noise, else on through the noise's end
  };
  for (const Case c : {Case{5, true}, Case{-3, true}, Case{-36, false}}) {
    SCOPED_TRACE(testing::Message() << "pitch " << c.pitch);
    const HSTREAM tempo = BASS_FX_TempoCreate(OpenFile(path), BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_PITCH, c.pitch));
    std::vector<float> heard = ReadMono(tempo, c.seek ? 0.5 : 2.0);
    ASSERT_GT(*std::max_element(heard.begin(), heard.end()), 0.1f);
    if (c.seek) {
      ASSERT_TRUE(BASS_ChannelSetPosition(tempo, 3 * 44100 * 4, BASS_POS_BYTE));
    }
    // From the seek, or 50 ms after the noise's end, only silence for 0.9 s,
    // until the burst draws near. (Three octaves down a segment takes 10 ms
    // of the file: the last one with noise ends within 41 ms.)
    heard = ReadMono(tempo, 1.2);
    const auto near = heard.begin() + 39690;
    EXPECT_LT(*std::max_element(heard.begin() + (c.seek ? 0 : 2205), near), 1e-5f);
    if (c.seek) {
      // The burst comes where the position says (as the file under a tempo
      // stream does). What falls between the segments of a stream transposed
      // down is not heard: so little at -3, that some of the burst is.
      const auto loud = std::find_if(near, heard.end(), [](float v) { return std::fabs(v) > 0.05f; });
      ASSERT_NE(loud, heard.end()) << "the burst never came";
      const auto onset = static_cast<size_t>(loud - heard.begin());
      const double expected = 4 * 44100 + static_cast<double>(heard.size() - onset);
      EXPECT_NEAR(static_cast<double>(BASS_ChannelGetPosition(tempo, BASS_POS_BYTE) / 4), expected, 441);
    }
    BASS_StreamFree(tempo);
  }
}

// Keeps what a channel gives, as a track's meter sees it.
void KeepSound(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  const auto* s = static_cast<const float*>(buffer);
  static_cast<std::vector<float>*>(user)->insert(static_cast<std::vector<float>*>(user)->end(), s, s + length / 4);
}

TEST_F(AudioLibTest, TheStemsOfOneMixStayInStepThroughTempoAndKeyChanges) {
  // Four stems of independent noise in one mix, as a stem set plays: a stretch
  // that follows each stem's own sound would put each somewhere else. The
  // second stem is shorter and ends (and plays again after a seek), the third
  // starts 0.25 s into its file (a track offset); the key changes every stem
  // but the first, as a drum stem keeps its key.
  constexpr int kStems = 4, kBlock = 2205, kBlocksPerStep = 10;
  std::array<std::vector<float>, kStems> file, heard;
  std::array<HSTREAM, kStems> tempo{};
  const std::array<int64_t, kStems> offset{0, 0, 11025, 0};
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  for (int s = 0; s < kStems; ++s) {
    const TAudioData noise = Noise(s == 1 ? 4.0 : 10.0, 0.5, 11 + static_cast<unsigned>(s), 1);
    file[s] = noise.samples;
    tempo[s] = BASS_FX_TempoCreate(OpenFile(Wav(QStringLiteral("stem%1.wav").arg(s), noise)),
                                   BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    ASSERT_NE(tempo[s], 0u);
    ASSERT_TRUE(BASS_ChannelSetPosition(tempo[s], static_cast<QWORD>(offset[s]) * 4, BASS_POS_BYTE));
    ASSERT_NE(BASS_ChannelSetDSP(tempo[s], KeepSound, &heard[s], 0), 0u);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, tempo[s], 0));
  }
  struct TStep {
    float tempo, pitch;
    bool seek = false;  // every stem is set to 2 s (and its offset) first
  };
  const TStep steps[] = {{0, 0}, {2, 0}, {0, 0},  {-2, 0}, {0, 0},        {5, 0},  {0, 0}, {-5, 0}, {0, 0},
                         {8, 0}, {0, 0}, {-8, 0}, {-8, 0, true}, {0, 0}, {0, 2},  {0, 0}, {5, -3}, {0, 0}};
  std::vector<float> block(kBlock);
  int ends = 0;
  for (const TStep& step : steps) {
    for (int s = 0; s < kStems; ++s) {
      ASSERT_TRUE(BASS_ChannelSetAttribute(tempo[s], BASS_ATTRIB_TEMPO, step.tempo));
      ASSERT_TRUE(BASS_ChannelSetAttribute(tempo[s], BASS_ATTRIB_TEMPO_PITCH, s == 0 ? 0.0f : step.pitch));
      if (step.seek) {
        ASSERT_TRUE(BASS_ChannelSetPosition(tempo[s], static_cast<QWORD>(88200 + offset[s]) * 4, BASS_POS_BYTE));
      }
    }
    for (int b = 0; b < kBlocksPerStep; ++b) {
      ASSERT_EQ(BASS_ChannelGetData(mixer, block.data(), kBlock * 4), kBlock * 4u);
      // A stem that has ended gave less: silence in its place keeps the frames of the mix.
      const bool ending = heard[1].size() < heard[0].size() && (heard[1].empty() || heard[1].back() != 0.0f);
      if (ending) {
        // It ends with its file's last frame (stretched or transposed, with
        // its sound), and stands there.
        SCOPED_TRACE("the short stem's end");
        const auto len = static_cast<int64_t>(file[1].size());
        if (step.pitch == 0 && step.tempo == 0) {
          EXPECT_EQ(FileFrameOf(file[1], heard[1], heard[1].size() - 64, 64, len - 64, 4096), len - 64);
        }
        EXPECT_EQ(BASS_ChannelGetPosition(tempo[1], BASS_POS_BYTE), static_cast<QWORD>(len) * 4);
        EXPECT_EQ(BASS_ChannelIsActive(tempo[1]), BASS_ACTIVE_STOPPED);
        ++ends;
      }
      for (auto& h : heard) h.resize(heard[0].size());
    }
    // A transposed stem copies no frame of its file, nor does a stretched one
    // (the vocoder); the stems' windows while they are stretched are
    // AudioStretchTest's.
    if (step.pitch != 0 || step.tempo != 0) continue;
    SCOPED_TRACE(testing::Message() << "tempo " << step.tempo << " after " << heard[0].size() << " frames");
    // Where the step has settled, the file frame that each stem that plays
    // plays at one frame of the mix: in a join of the stretch no stem copies
    // its file, so the frame is one where every stem does.
    const auto end = static_cast<int64_t>(heard[0].size());
    const double speed = (100.0 + step.tempo) / 100.0;
    const int64_t stands = static_cast<int64_t>(BASS_ChannelGetPosition(tempo[0], BASS_POS_BYTE) / 4);
    std::vector<int64_t> at;
    for (int64_t n = end - 64; n > end - kBlock * 4 && at.empty(); n -= 37) {
      const auto near = stands - static_cast<int64_t>(static_cast<double>(end - n) * speed);
      for (int s = 0; s < kStems; ++s) {
        if (heard[s][static_cast<size_t>(n)] == 0.0f) continue;  // ended
        const int64_t f = FileFrameOf(file[s], heard[s], static_cast<size_t>(n), 64, near + offset[s], 8192);
        if (f < 0) {
          at.clear();
          break;
        }
        at.push_back(f - offset[s]);
      }
    }
    ASSERT_FALSE(at.empty()) << "no frame of the mix where every stem copies its file";
    // In step: at the file's tempo exactly, else within 1 ms.
    const int64_t spread = *std::max_element(at.begin(), at.end()) - *std::min_element(at.begin(), at.end());
    EXPECT_LE(spread, step.tempo == 0 ? 0 : 44) << "stems at file frames " << testing::PrintToString(at);
    // The streams stand where their sound is.
    for (int s = 0; s < kStems && step.tempo == 0; ++s) {
      if (heard[s].back() == 0.0f) continue;
      EXPECT_EQ(static_cast<int64_t>(BASS_ChannelGetPosition(tempo[s], BASS_POS_BYTE) / 4) - offset[s], stands)
          << "stem " << s;
    }
  }
  EXPECT_EQ(ends, 2);
  BASS_StreamFree(mixer);
  for (HSTREAM t : tempo) BASS_StreamFree(t);
}

TEST_F(AudioLibTest, KeyChangesAndSeeksOfAStemSetMakeNoConverterInTheRender) {
  // Designing a converter allocates and takes about a millisecond a stem: a
  // key change of a set of 16 stems would hold the render up that long.
  const QString path = Wav(QStringLiteral("stem.wav"), Noise(6.0, 0.3, 9, 2));
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  std::array<HSTREAM, 4> stems{};
  for (HSTREAM& t : stems) {
    t = BASS_FX_TempoCreate(OpenFile(path), BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, t, 0));
  }
  std::vector<float> block(2205 * 2);
  const auto play = [&] {
    for (int b = 0; b < 5; ++b) ASSERT_EQ(BASS_ChannelGetData(mixer, block.data(), 2205 * 8), 2205u * 8);
  };
  play();
  const int64_t before = tvp::audio::TStretchSet::ConvertersMadeInRender();
  for (const float key : {2.0f, 3.0f, 0.0f, 2.0f, -4.0f}) {
    for (HSTREAM t : stems) ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_PITCH, key));
    play();
    for (HSTREAM t : stems) ASSERT_TRUE(BASS_ChannelSetPosition(t, 44100 * 8, BASS_POS_BYTE));
    play();
  }
  EXPECT_EQ(tvp::audio::TStretchSet::ConvertersMadeInRender(), before);
  BASS_StreamFree(mixer);
  for (HSTREAM t : stems) BASS_StreamFree(t);
}

TEST_F(AudioLibTest, StemsSetAsOneMoveInOneRenderOrNotAtAll) {
  // Three 44.1 kHz stems in a 48 kHz mix that plays in real time (the mix
  // converts them as one); the render runs while they are moved.
  const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT);
  std::vector<DWORD> stems;
  for (unsigned s = 0; s < 3; ++s) {
    const QString path = Wav(QStringLiteral("stem%1.wav").arg(s), Noise(6.0, 0.2f, 5 + s, 1));
    stems.push_back(BASS_FX_TempoCreate(OpenFile(path), BASS_FX_FREESOURCE | BASS_STREAM_DECODE));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, stems.back(), BASS_MIXER_DOWNMIX));
  }
  ASSERT_TRUE(BASS_ChannelPlay(mixer, true));
  int apart = 0;
  for (int seek = 0; seek < 120; ++seek) {
    const QWORD to = (22050 + static_cast<QWORD>(seek) * 9973 % 176400) * 4;
    const std::vector<QWORD> positions(stems.size(), to);
    ASSERT_TRUE(tvp::audio::SetPositions(stems.data(), positions.data(), 3));
    ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(stems[0], BASS_POS_BYTE) != to; }));
    if (ApartAtEveryLook([&] { return PositionsAtOneRender(stems); })) ++apart;
  }
  EXPECT_EQ(apart, 0) << "of 120 seeks";

  // Stopped, they stand; a list with a stale handle, a position past an end
  // or no arrays moves none of them.
  ASSERT_TRUE(BASS_ChannelStop(mixer));
  const std::vector<QWORD> standing = PositionsAtOneRender(stems);
  const QWORD length = BASS_ChannelGetLength(stems[2], BASS_POS_BYTE);
  struct TBad {
    DWORD last;
    QWORD position;
    int error;
  };
  const TBad bad[] = {{0xFFFFFF, 0, BASS_ERROR_HANDLE}, {stems[2], length + 4, BASS_ERROR_POSITION}};
  for (const TBad& b : bad) {
    const DWORD handles[] = {stems[0], stems[1], b.last};
    const QWORD positions[] = {0, 0, b.position};
    EXPECT_FALSE(tvp::audio::SetPositions(handles, positions, 3));
    EXPECT_EQ(BASS_ErrorGetCode(), b.error);
    EXPECT_EQ(PositionsAtOneRender(stems), standing);
  }
  EXPECT_FALSE(tvp::audio::SetPositions(nullptr, nullptr, 2));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  EXPECT_TRUE(tvp::audio::SetPositions(nullptr, nullptr, 0));
  BASS_StreamFree(mixer);
  for (DWORD t : stems) BASS_StreamFree(t);
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's hooks (its headers come with clang only).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
extern "C" void __sanitizer_print_stack_trace();

// The heap calls of one thread while it is watched; the first is printed with its stack.
std::atomic<bool> gWatching{false};
pthread_t gWatched;
std::atomic<int64_t> gHeapCalls{0};
thread_local bool tInHook = false;
void OnHeapCall() {
  if (!gWatching.load(std::memory_order_relaxed) || !pthread_equal(pthread_self(), gWatched) || tInHook) return;
  tInHook = true;
  if (gHeapCalls.fetch_add(1) == 0) __sanitizer_print_stack_trace();
  tInHook = false;
}
void OnMalloc(const volatile void*, size_t) { OnHeapCall(); }
void OnFree(const volatile void*) { OnHeapCall(); }
#endif

TEST_F(AudioLibTest, TheRenderOfAStemSetTakesNothingFromTheHeapAtAnyTempoKeyOrSeek) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the heap is watched through the address sanitizer's hooks";
#else
  static const int hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  ASSERT_NE(hooked, 0);
  // Sixteen stems, mono and stereo, as the render of a show meets them: one
  // ends while it is stretched, one holds a hundred frames; their 44.1 kHz
  // goes into a mix at 48 kHz, as a device at that rate takes it.
  constexpr int kStems = 16;
  const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  std::array<HSTREAM, kStems> stems{};
  for (int s = 0; s < kStems; ++s) {
    const double seconds = s == 1 ? 3.0 : s == 2 ? 100.0 / 44100 : 12.0;
    const QString path = Wav(QStringLiteral("stem%1.wav").arg(s), Noise(seconds, 0.05f, 40 + static_cast<unsigned>(s), s % 2 + 1));
    stems[static_cast<size_t>(s)] = BASS_FX_TempoCreate(OpenFile(path), BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, stems[static_cast<size_t>(s)], 0));
  }
  struct TStep {
    float tempo, key;
    bool seek = false;  // to 1 s (the tiny stem to its end)
    double seconds = 0.4;
  };
  // The drum stem (the first) keeps its key. A key comes back to a converter
  // that has played before; the far values skip through their files.
  const TStep steps[] = {{0, 0},       {5, 0},       {-8, 0},        {0, 0},          {0, 2},
                         {0, 0},       {0, 2},       {5, 2, true},   {-8, -3},        {0, -3, true},
                         {0, 0, true}, {5000, 0},    {5000, -60},    {0, 0, true},    {-95, 60, false, 0.1},
                         {-95, 0},     {8, 0, true}, {8, 0, false, 2.5}};
  std::vector<float> block(2048 * 2);
  int64_t heapCalls = 0;
  for (const TStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "tempo " << step.tempo << " key " << step.key << (step.seek ? " after a seek" : ""));
    for (size_t s = 0; s < stems.size(); ++s) {
      ASSERT_TRUE(BASS_ChannelSetAttribute(stems[s], BASS_ATTRIB_TEMPO, step.tempo));
      ASSERT_TRUE(BASS_ChannelSetAttribute(stems[s], BASS_ATTRIB_TEMPO_PITCH, s == 0 ? 0.0f : step.key));
      if (step.seek) {
        const QWORD to = std::min<QWORD>(44100 * 4 * (s % 2 + 1), BASS_ChannelGetLength(stems[s], BASS_POS_BYTE));
        ASSERT_TRUE(BASS_ChannelSetPosition(stems[s], to, BASS_POS_BYTE));
      }
    }
    gHeapCalls = 0;
    gWatched = pthread_self();
    gWatching = true;
    for (int b = 0; b < step.seconds * 44100 / 2048; ++b)
      if (BASS_ChannelGetData(mixer, block.data(), 2048 * 8) != 2048u * 8) break;
    gWatching = false;
    EXPECT_EQ(gHeapCalls.load(), 0);
    heapCalls += gHeapCalls.load();
  }
  EXPECT_EQ(heapCalls, 0);
  BASS_StreamFree(mixer);
  for (HSTREAM t : stems) BASS_StreamFree(t);
#endif
}

TEST_F(AudioLibTest, NeutralTempoStreamAndUnityMixerPassSamplesUnchanged) {
  TAudioData data = Sine(0.5, 1000, 0.7);
  const QString path = Wav(QStringLiteral("half.wav"), data);
  const HSTREAM tempo = BASS_FX_TempoCreate(OpenFile(path), BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, tempo, BASS_MIXER_DOWNMIX));
  std::vector<float> out(data.samples.size());
  ASSERT_EQ(BASS_ChannelGetData(mixer, out.data(), static_cast<DWORD>(out.size() * 4)), out.size() * 4);
  // The float WAV holds the generated values exactly.
  EXPECT_EQ(out, data.samples);
}

TEST_F(AudioLibTest, MixerSourcesMonoPanAndDoubleAdd) {
  const QString mono = Wav(QStringLiteral("mono.wav"), Sine(0.2, 500, 0.5, 1));
  const HSTREAM src = OpenFile(mono);
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  // A mixer without sources is stalled.
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_STALLED);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_DOWNMIX));
  EXPECT_FALSE(BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_DOWNMIX));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  const HSTREAM other = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  EXPECT_FALSE(BASS_Mixer_StreamAddChannel(other, src, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  const HSTREAM playable = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, STREAMPROC_DUMMY, nullptr);
  EXPECT_FALSE(BASS_Mixer_StreamAddChannel(mixer, playable, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);

  // A mono source plays on both sides; pan -1 keeps only the left.
  ASSERT_TRUE(BASS_ChannelSetAttribute(src, BASS_ATTRIB_PAN, -1.0f));
  std::vector<float> out(200 * 2);
  ASSERT_EQ(BASS_ChannelGetData(mixer, out.data(), 1600), 1600u);
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_PLAYING);
  float left = 0, right = 0;
  for (int f = 0; f < 200; ++f) {
    left = std::max(left, std::fabs(out[2 * f]));
    right = std::max(right, std::fabs(out[2 * f + 1]));
  }
  EXPECT_NEAR(left, 0.5f, 0.01f);
  EXPECT_EQ(right, 0.0f);
  // At the end of its sources the mixer reports stalled and gives silence.
  std::vector<float> rest(44100 * 2);
  BASS_ChannelGetData(mixer, rest.data(), static_cast<DWORD>(rest.size() * 4));
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_STALLED);
  EXPECT_EQ(BASS_ChannelGetData(mixer, out.data(), 1600), 1600u);
  EXPECT_EQ(out[0], 0.0f);
  // Seeking the source back makes the mixer play again.
  ASSERT_TRUE(BASS_ChannelSetPosition(src, 0, BASS_POS_BYTE));
  BASS_ChannelGetData(mixer, out.data(), 1600);
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_PLAYING);
  // A freed source leaves the mixer.
  BASS_StreamFree(src);
  BASS_ChannelGetData(mixer, out.data(), 1600);
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_STALLED);
}

TEST_F(AudioLibTest, MixerConvertsTheSourceRate) {
  const QString path = Wav(QStringLiteral("r48.wav"), Sine(1.0, 440, 0.5, 2, 48000));
  const HSTREAM src = OpenFile(path);
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, 0));
  EXPECT_NEAR(FramesUntilStalled(mixer), 44100, 441);

  // After a seek the mix goes on from the new position at once: nothing that
  // was read ahead from the old one plays (below -120 dB, the converter's
  // rounding).
  TAudioData toneThenSilence = Sine(1.0, 440, 0.5, 2, 48000);
  toneThenSilence.Append(Silence(1.0, 2, 48000));
  const HSTREAM jump = OpenFile(Wav(QStringLiteral("jump48.wav"), toneThenSilence));
  const HSTREAM jumpMix = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(jumpMix, jump, 0));
  std::vector<float> out(4410 * 2);
  ASSERT_EQ(BASS_ChannelGetData(jumpMix, out.data(), static_cast<DWORD>(out.size() * 4)), out.size() * 4);
  ASSERT_GT(*std::max_element(out.begin(), out.end()), 0.4f);
  ASSERT_TRUE(BASS_ChannelSetPosition(jump, BASS_ChannelSeconds2Bytes(jump, 1.5), BASS_POS_BYTE));
  ASSERT_EQ(BASS_ChannelGetData(jumpMix, out.data(), static_cast<DWORD>(out.size() * 4)), out.size() * 4);
  EXPECT_LT(std::fabs(*std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); })),
            1e-6f);

  // A stem moved while the mix goes on leaves the other stems' sound as it is.
  TAudioData noise = Silence(2.0, 1, 48000);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> hiss(-0.5f, 0.5f);
  for (float& v : noise.samples) v = hiss(rng);
  const QString noisePath = Wav(QStringLiteral("noise48.wav"), noise);
  std::vector<float> right[2];
  for (int run = 0; run < 2; ++run) {
    const HSTREAM stemMix = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    HSTREAM stems[2];
    for (int side = 0; side < 2; ++side) {
      stems[side] = OpenFile(noisePath);
      ASSERT_TRUE(BASS_ChannelSetAttribute(stems[side], BASS_ATTRIB_PAN, side == 0 ? -1.0f : 1.0f));
      ASSERT_TRUE(BASS_Mixer_StreamAddChannel(stemMix, stems[side], 0));
    }
    BASS_ChannelGetData(stemMix, out.data(), static_cast<DWORD>(out.size() * 4));
    if (run == 1) {
      ASSERT_TRUE(BASS_ChannelSetPosition(stems[0], BASS_ChannelSeconds2Bytes(stems[0], 1.0), BASS_POS_BYTE));
    }
    ASSERT_EQ(BASS_ChannelGetData(stemMix, out.data(), static_cast<DWORD>(out.size() * 4)), out.size() * 4);
    for (size_t f = 0; f < out.size() / 2; ++f) right[run].push_back(out[2 * f + 1]);
  }
  EXPECT_EQ(right[1], right[0]);
}

// The phase of a linear sweep from `from` to `to` Hz over `seconds`, at time `t`.
double SweepPhase(double t, double from, double to, double seconds) {
  return 2 * M_PI * (from * t + 0.5 * (to - from) / seconds * t * t);
}

// How far below the sweep everything else in `out` (mono at `rate`) lies, in
// dB, in its worst window of 1024 frames: each window is fitted with the
// exact sweep at a gain and phase that may drift across it, and what the fit
// leaves is what the conversion added (aliases, images, noise).
double WorstResidualDb(const std::vector<float>& out, int rate, double from, double to, double seconds, double amp) {
  constexpr int kWindow = 1024;
  double worst = -300;
  // The first and last 50 ms are left out: the sweep starts and stops there.
  for (int at = rate / 20; at + kWindow < static_cast<int>(seconds * rate) - rate / 20; at += kWindow) {
    double m[4][5] = {};
    std::vector<std::array<double, 4>> basis(kWindow);
    for (int i = 0; i < kWindow; ++i) {
      const double phase = SweepPhase(double(at + i) / rate, from, to, seconds), u = double(i) / kWindow - 0.5;
      basis[i] = {std::sin(phase), std::cos(phase), u * std::sin(phase), u * std::cos(phase)};
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] += basis[i][r] * basis[i][c];
        m[r][4] += basis[i][r] * out[static_cast<size_t>(at + i)];
      }
    }
    for (int r = 0; r < 4; ++r)  // Gauss-Jordan; the matrix is well conditioned
      for (int k = 0; k < 4; ++k) {
        if (k == r) continue;
        const double f = m[k][r] / m[r][r];
        for (int c = 0; c < 5; ++c) m[k][c] -= f * m[r][c];
      }
    double residual = 0;
    for (int i = 0; i < kWindow; ++i) {
      double fit = 0;
      for (int r = 0; r < 4; ++r) fit += m[r][4] / m[r][r] * basis[i][r];
      residual += std::pow(out[static_cast<size_t>(at + i)] - fit, 2);
    }
    worst = std::max(worst, 10 * std::log10(residual / kWindow / (amp * amp / 2)));
  }
  return worst;
}

TEST(AudioResample, WhatTheConverterHoldsIsCountedAfterAGapInItsInputToo) {
  tvp::audio::TResampler converter(44100, 48000, 1);
  std::vector<float> out(480);
  bool sound = true;
  const tvp::audio::TResampler::TFill fill = [&](float* in, int frames) {
    if (!sound) return 0;
    std::fill(in, in + frames, 0.25f);
    return frames;
  };
  // What it holds goes up and down as it takes its input in blocks: the
  // mean over 40 reads of 10 ms.
  const auto meanHeld = [&] {
    double sum = 0;
    for (int i = 0; i < 40; ++i) {
      converter.Read(out.data(), 480, fill);
      sum += static_cast<double>(converter.InputAhead());
    }
    return sum / 40;
  };
  const double steady = meanHeld();
  EXPECT_GT(steady, 100);
  // The input goes silent (its sources ended), and later gives sound again
  // (one of them was moved back): the converter holds as much as before.
  sound = false;
  meanHeld();
  EXPECT_EQ(converter.InputAhead(), 0);
  sound = true;
  EXPECT_NEAR(meanHeld(), steady, 100);
}

TEST(AudioResample, AResetConverterGivesWhatANewOneGivesAndNothingOfTheSoundBefore) {
  // It is not cleared (that would allocate in the render): after noise and a
  // reset, a sine comes out as from a new converter, to a fraction of a frame.
  for (const auto& [from, to] : {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{22050, 48000}}) {
    SCOPED_TRACE(testing::Message() << from << " to " << to << " Hz");
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> hiss(-0.5f, 0.5f);
    int64_t at = 0;
    const tvp::audio::TResampler::TFill noise = [&](float* in, int frames) {
      std::generate(in, in + frames, [&] { return hiss(rng); });
      return frames;
    };
    const tvp::audio::TResampler::TFill sine = [&, from = from](float* in, int frames) {
      for (int i = 0; i < frames; ++i, ++at) in[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 100 * at / from));
      return frames;
    };
    std::vector<float> fresh(2048), reset(2048);
    tvp::audio::TResampler a(from, to, 1), b(from, to, 1);
    a.Read(fresh.data(), 2048, sine);
    for (int k = 0; k < 5; ++k) b.Read(reset.data(), 1000 + 37 * k, noise);
    b.Reset();
    at = 0;
    const int sound = b.Read(reset.data(), 2048, sine);
    EXPECT_EQ(sound, 2048);
    float most = 0;
    for (size_t i = 0; i < fresh.size(); ++i) most = std::max(most, std::fabs(fresh[i] - reset[i]));
    // A shift of a whole frame of a 0.5 sine of 100 Hz moves it by 0.014 at 22.05 kHz.
    EXPECT_LT(most, 0.007f * 44100 / from);
    EXPECT_LT(b.InputAhead(), 1000);
  }
}

TEST_F(AudioLibTest, ASweepToTwentyKilohertzReachesA48kHzMixWithoutAliases) {
  constexpr double kFrom = 20, kTo = 20000, kSeconds = 2.0, kAmp = 0.5;
  TAudioData sweep = Silence(kSeconds, 1, 44100);
  for (int f = 0; f < sweep.Frames(); ++f)
    sweep.samples[static_cast<size_t>(f)] = static_cast<float>(kAmp * std::sin(SweepPhase(f / 44100.0, kFrom, kTo, kSeconds)));
  const HSTREAM src = OpenFile(Wav(QStringLiteral("sweep.wav"), sweep));
  const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, 0));
  std::vector<float> out(96000);
  ASSERT_EQ(BASS_ChannelGetData(mixer, out.data(), static_cast<DWORD>(out.size() * 4)), out.size() * 4);
  EXPECT_LT(WorstResidualDb(out, 48000, kFrom, kTo, kSeconds, kAmp), -90.0);
}

// Gives 0.25 on every sample for 1000 frames, then ends.
DWORD QuarterProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto& left = *static_cast<int*>(user);
  const int frames = std::min(left, static_cast<int>(length / 8));
  std::fill_n(static_cast<float*>(buffer), frames * 2, 0.25f);
  left -= frames;
  return static_cast<DWORD>(frames * 8) | (left == 0 ? BASS_STREAMPROC_END : 0);
}

TEST_F(AudioLibTest, CallbackStreamRendersIntoAMixer) {
  int left = 1000;
  const HSTREAM proc = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, QuarterProc, &left);
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, proc, 0));
  std::vector<float> out(600 * 2);
  ASSERT_EQ(BASS_ChannelGetData(mixer, out.data(), 4800), 4800u);
  EXPECT_EQ(out[0], 0.25f);
  BASS_ChannelGetData(mixer, out.data(), 4800);
  EXPECT_EQ(out[2 * 399], 0.25f);  // the last of the 1000 frames
  EXPECT_EQ(out[2 * 400], 0.0f);
  BASS_ChannelGetData(mixer, out.data(), 4800);
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_STALLED);
}

struct DspLog {
  std::vector<int> calls;
};

void DspA(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  static_cast<DspLog*>(user)->calls.push_back(1);
  auto* s = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / 4; ++i) s[i] *= 2;
}

void DspB(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  static_cast<DspLog*>(user)->calls.push_back(2);
  auto* s = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / 4; ++i) s[i] += 1;
}

TEST_F(AudioLibTest, DspsRunByPriorityAndCanBeRemoved) {
  const QString path = Wav(QStringLiteral("silence.wav"), Silence(0.1));
  const HSTREAM f = OpenFile(path);
  DspLog log;
  const HDSP low = BASS_ChannelSetDSP(f, DspA, &log, 1000);
  const HDSP high = BASS_ChannelSetDSP(f, DspB, &log, 1001);
  ASSERT_NE(low, 0u);
  ASSERT_NE(high, 0u);
  float buf[8];
  ASSERT_EQ(BASS_ChannelGetData(f, buf, sizeof buf), sizeof buf);
  // The higher priority adds 1 first, then the other doubles: 2.
  EXPECT_EQ(buf[0], 2.0f);
  EXPECT_EQ(log.calls, (std::vector<int>{2, 1}));
  EXPECT_TRUE(BASS_ChannelRemoveDSP(f, high));
  EXPECT_FALSE(BASS_ChannelRemoveDSP(f, high));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  BASS_ChannelGetData(f, buf, sizeof buf);
  EXPECT_EQ(buf[0], 0.0f);
}

// Sets the channel back to its start from inside its first render, as the
// user-interface thread may while a render runs.
void SeekOnceDsp(HDSP, DWORD channel, void*, DWORD, void* user) {
  auto& done = *static_cast<bool*>(user);
  if (!done) done = BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
}

TEST_F(AudioLibTest, APositionSetDuringTheRenderThatReachesTheEndCounts) {
  const HSTREAM f = OpenFile(Wav(QStringLiteral("end.wav"), Sine(0.1, 440, 0.5)));
  bool done = false;
  ASSERT_NE(BASS_ChannelSetDSP(f, SeekOnceDsp, &done, 0), 0u);
  // One read over several render steps: the seek comes in the first, the end in the last.
  std::vector<float> buf(8820 * 2);
  ASSERT_EQ(BASS_ChannelGetData(f, buf.data(), static_cast<DWORD>(buf.size() * 4)), 4410u * 8);
  ASSERT_TRUE(done);
  EXPECT_EQ(BASS_ChannelGetPosition(f, BASS_POS_BYTE), 0u);
  EXPECT_EQ(BASS_ChannelIsActive(f), BASS_ACTIVE_PLAYING);
  EXPECT_EQ(BASS_ChannelGetData(f, buf.data(), static_cast<DWORD>(buf.size() * 4)), 4410u * 8);
}

struct BusyDsp {
  std::atomic<int> running{0};
  std::atomic<int> calls{0};
};

void SlowDsp(HDSP, DWORD, void*, DWORD, void* user) {
  auto* b = static_cast<BusyDsp*>(user);
  ++b->running;
  ++b->calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  --b->running;
}

TEST_F(AudioLibTest, RemovingADspWaitsForTheCallbackThatRuns) {
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  BusyDsp busy;
  const HDSP dsp = BASS_ChannelSetDSP(mixer, SlowDsp, &busy, 0);
  std::atomic<bool> stop{false};
  std::thread puller([&] {
    std::vector<float> buf(256 * 2);
    while (!stop) BASS_ChannelGetData(mixer, buf.data(), static_cast<DWORD>(buf.size() * 4));
  });
  ASSERT_TRUE(WaitFor([&] { return busy.calls > 3; }));
  ASSERT_TRUE(BASS_ChannelRemoveDSP(mixer, dsp));
  // Once the removal has returned the callback neither runs nor starts again.
  EXPECT_EQ(busy.running, 0);
  const int calls = busy.calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(busy.calls, calls);
  // Freeing the mixer under the puller is safe too.
  EXPECT_TRUE(BASS_StreamFree(mixer));
  stop = true;
  puller.join();
}

TEST_F(AudioLibTest, NoSoundDevicePlaysInRealTimeUntilTheSourcesEnd) {
  BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 10);
  const QString path = Wav(QStringLiteral("short.wav"), Sine(0.3, 440, 0.5));
  const HSTREAM tempo = BASS_FX_TempoCreate(OpenFile(path), BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, tempo, BASS_MIXER_DOWNMIX));
  EXPECT_EQ(BASS_ChannelGetData(mixer, nullptr, 0), static_cast<DWORD>(-1));  // not a decode channel
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_STOPPED);
  ASSERT_TRUE(BASS_ChannelPlay(mixer, true));
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_PLAYING);
  EXPECT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(tempo, BASS_POS_BYTE) > 0; }));
  EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(mixer) == BASS_ACTIVE_STALLED; }));
  EXPECT_EQ(BASS_ChannelGetPosition(tempo, BASS_POS_BYTE), BASS_ChannelGetLength(tempo, BASS_POS_BYTE));
  // Stopped, the track keeps its position; set back and restarted, it plays again.
  ASSERT_TRUE(BASS_ChannelStop(mixer));
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_STOPPED);
  ASSERT_TRUE(BASS_ChannelSetPosition(tempo, 0, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ChannelPlay(mixer, true), true);
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_PLAYING);
  // Freeing streams while the output runs is safe.
  EXPECT_TRUE(BASS_StreamFree(tempo));
  EXPECT_TRUE(BASS_StreamFree(mixer));
}

TEST_F(AudioLibTest, AttributesAreChecked) {
  const HSTREAM plain = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, nullptr, nullptr);
  EXPECT_FALSE(BASS_ChannelSetAttribute(plain, BASS_ATTRIB_TEMPO, 5));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  EXPECT_EQ(BASS_FX_TempoGetRateRatio(plain), 0.0f);
  EXPECT_FALSE(BASS_ChannelSetAttribute(plain, BASS_ATTRIB_PAN, 2));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  // A tempo stream needs a decode source, and a source serves one stream only.
  const HSTREAM playable = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr);
  EXPECT_EQ(BASS_FX_TempoCreate(playable, BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
  const HSTREAM tempo = BASS_FX_TempoCreate(plain, BASS_STREAM_DECODE);
  ASSERT_NE(tempo, 0u);
  EXPECT_EQ(BASS_FX_TempoCreate(plain, BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  EXPECT_FALSE(BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_PITCH, 61));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  // Without BASS_FX_FREESOURCE the source outlives the tempo stream.
  EXPECT_TRUE(BASS_StreamFree(tempo));
  EXPECT_TRUE(BASS_StreamFree(plain));
}

TEST_F(AudioLibTest, BpmOfAClickTrack) {
  const QString path = Wav(QStringLiteral("click.wav"), ClickTrack(30.0, 120.0), TWavFormat::Pcm16);
  const HSTREAM s = BASS_StreamCreateFile(false, path.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
  ASSERT_NE(s, 0u);
  // Shorter than the start time: the whole file is measured; the stream is freed after.
  const float bpm = BASS_FX_BPM_DecodeGet(s, 40.0, 120.0, (240u << 16) | 45u,
                                          BASS_FX_BPM_BKGRND | BASS_FX_BPM_MULT2 | BASS_FX_FREESOURCE, nullptr,
                                          nullptr);
  EXPECT_NEAR(bpm, 120.0f, 1.0f);
  EXPECT_FALSE(BASS_StreamFree(s));
  EXPECT_EQ(BASS_FX_BPM_DecodeGet(s, 0, 10, 0, 0, nullptr, nullptr), -1.0f);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

  // A rate too low for the detector is a failed detection, not an exception
  // out of the detection task; the stream still goes with it.
  const QString low = dir + QStringLiteral("/low.wav");
  ASSERT_TRUE(WriteWav(low, ClickTrack(5.0, 120.0, 1, 4000), TWavFormat::Pcm16));
  const HSTREAM l = BASS_StreamCreateFile(false, low.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
  ASSERT_NE(l, 0u);
  EXPECT_EQ(BASS_FX_BPM_DecodeGet(l, 0, 5, (240u << 16) | 45u, BASS_FX_FREESOURCE, nullptr, nullptr), -1.0f);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
  EXPECT_FALSE(BASS_StreamFree(l));
}

TEST_F(AudioLibTest, BpmDetectionCanBeFreedWhileItRuns) {
  const QString path = Wav(QStringLiteral("long.wav"), ClickTrack(120.0, 100.0, 2, 44100), TWavFormat::Pcm16);
  const HSTREAM s = BASS_StreamCreateFile(false, path.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
  std::atomic<bool> started{false};
  float result = 0;
  std::thread task([&] {
    result = BASS_FX_BPM_DecodeGet(
        s, 0, 120, (240u << 16) | 45u, BASS_FX_BPM_MULT2 | BASS_FX_FREESOURCE,
        [](DWORD, float, void* u) { *static_cast<std::atomic<bool>*>(u) = true; }, &started);
  });
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  EXPECT_TRUE(BASS_FX_BPM_Free(s));
  task.join();
  EXPECT_EQ(result, -1.0f);
  EXPECT_FALSE(BASS_FX_BPM_Free(s));
}

// An output device that takes sound only when the test pulls it, with a
// playback buffer of 200 ms.
class PlaybackBufferTest : public AudioLibTest {
 protected:
  static constexpr int kBufferFrames = 8820;  // 200 ms at 44.1 kHz
  // The render thread tops a buffer up once it has room for this many frames.
  static constexpr int kSlack = 128;

  void SetUp() override {
    AudioLibTest::SetUp();
    BASS_Free();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>(
        std::vector<tvp::audio::TDeviceDesc>{{"Manual", "test", true}}, tvp::audio::TOutputInfo{44100, 44100, 44100, 5, 7}));
    BASS_SetConfig(BASS_CONFIG_BUFFER, 200);
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  }
  void TearDown() override {
    AudioLibTest::TearDown();
    tvp::audio::SetDeviceBackend(nullptr);
  }
  static int64_t Frames(DWORD h) { return static_cast<int64_t>(BASS_ChannelGetPosition(h, BASS_POS_BYTE) / 8); }
  // What the device gets for the next `frames` frames.
  static std::vector<float> Pull(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    tvp::audio::PullOutput(out.data(), frames);
    return out;
  }
  // The largest magnitude in frames [from, to) of a pull.
  static float Peak(const std::vector<float>& v, int from, int to) {
    float p = 0;
    for (int i = from * 2; i < to * 2; ++i) p = std::max(p, std::fabs(v[static_cast<size_t>(i)]));
    return p;
  }
  static constexpr int kFade = 441;  // 10 ms
};

TEST_F(PlaybackBufferTest, TheRenderThreadKeepsTheBufferFullAndTheDeviceOnlyCopiesOut) {
  const TAudioData data = Sine(2.0, 440, 0.5);
  const HSTREAM src = OpenFile(Wav(QStringLiteral("two.wav"), data));
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_DOWNMIX));
  ASSERT_TRUE(BASS_ChannelPlay(mixer, true));

  // Before the device has taken anything the buffer holds 200 ms: the decoded
  // position is that far ahead of what is heard.
  ASSERT_TRUE(WaitFor([&] { return Frames(src) > kBufferFrames - kSlack; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_LE(Frames(src), kBufferFrames);
  EXPECT_EQ(Frames(mixer), 0);
  // Asked where it is rendered, the mixer stands with its source.
  EXPECT_EQ(static_cast<int64_t>(BASS_ChannelGetPosition(mixer, BASS_POS_BYTE | BASS_POS_DECODE) / 8), Frames(src));

  // The device gets the file's samples as they are; the buffer is topped up behind them.
  const std::vector<float> first = Pull(4410);
  EXPECT_EQ(first, std::vector<float>(data.samples.begin(), data.samples.begin() + 4410 * 2));
  ASSERT_TRUE(WaitFor([&] { return Frames(src) > 4410 + kBufferFrames - kSlack; }));
  EXPECT_NEAR(static_cast<double>(Frames(mixer)), 4410, kSlack);
  EXPECT_EQ(BASS_ChannelIsActive(mixer), BASS_ACTIVE_PLAYING);
}

// A stream that gives what no sound holds, between a quiet tone's samples.
DWORD PoisonedStream(HSTREAM, void* buffer, DWORD length, void*) {
  static const float kValues[] = {NAN, 0.25f, INFINITY, -INFINITY, 1e30f, -1e30f, 3.5f, -0.5f};
  auto* out = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / 4; ++i) out[i] = kValues[i % 8];
  return length;
}

TEST_F(PlaybackBufferTest, TheOutputGetsOnlyNumbersWithinTwelveDecibelsAboveFullScale) {
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, PoisonedStream, nullptr);
  ASSERT_TRUE(BASS_ChannelPlay(s, true));
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(s, BASS_POS_BYTE | BASS_POS_DECODE) >= 4410 * 8; }));
  const std::vector<float> out = Pull(4410);
  const float kHeld[] = {0.0f, 0.25f, 0.0f, 0.0f, 4.0f, -4.0f, 3.5f, -0.5f};
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], kHeld[i % 8]) << i;
  BASS_StreamFree(s);
}

// Holds the render thread inside the callback until the test lets it go;
// while not armed it lets every render pass.
struct HeldDsp {
  std::atomic<bool> armed{true};
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
};

void HoldingDsp(HDSP, DWORD, void*, DWORD, void* user) {
  auto* h = static_cast<HeldDsp*>(user);
  if (!h->armed) return;
  h->inside = true;
  while (!h->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(PlaybackBufferTest, TheDeviceNeverWaitsForARender) {
  const HSTREAM src = OpenFile(Wav(QStringLiteral("tone.wav"), Sine(2.0, 440, 0.5)));
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_DOWNMIX));
  HeldDsp held;
  ASSERT_NE(BASS_ChannelSetDSP(mixer, HoldingDsp, &held, 0), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(mixer, true));
  ASSERT_TRUE(WaitFor([&] { return held.inside.load(); }));
  // A render hangs in a callback: the device's pulls go on (with nothing yet).
  auto pulled = std::async(std::launch::async, [] { return Pull(441); });
  const bool done = pulled.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  held.release = true;
  BASS_StreamFree(mixer);  // waits for the render that runs the callback
  ASSERT_TRUE(done);
  const std::vector<float> out = pulled.get();
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

TEST_F(PlaybackBufferTest, AMixAndItsSourcesAreAskedAtOneMomentOfTheirRender) {
  // Sources at the mix's rate, and at another that the mix converts.
  for (const int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    const QString path = Wav(QStringLiteral("tone%1.wav").arg(rate), Sine(4.0, 440, 0.5, 2, rate));
    const HSTREAM first = OpenFile(path), second = OpenFile(path);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, first, 0));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, second, 0));
    HeldDsp held;
    held.armed = false;
    ASSERT_NE(BASS_ChannelSetDSP(second, HoldingDsp, &held, 0), 0u);
    const auto taken = [&] { return static_cast<int64_t>(BASS_ChannelGetPosition(mixer, BASS_POS_BYTE | BASS_POS_DECODE) / 8); };
    // How far the first source stands from where the mix says it has taken it.
    const auto apart = [&] { return static_cast<double>(Frames(first)) - static_cast<double>(taken()) * rate / 44100; };
    ASSERT_TRUE(BASS_ChannelPlay(mixer, true));
    ASSERT_TRUE(WaitFor([&] { return taken() > kBufferFrames - kSlack; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_NEAR(apart(), 0, 2);

    // The device takes 100 ms, and the render that tops the buffer up again
    // is held in the second source, after the first has given its part.
    held.armed = true;
    Pull(4410);
    const bool inside = WaitFor([&] { return held.inside.load(); });
    EXPECT_TRUE(inside);
    EXPECT_NEAR(apart(), 0, 2);
    held.release = true;
    BASS_StreamFree(mixer);
    BASS_StreamFree(first);
    BASS_StreamFree(second);
  }
}

// Counts the frames a channel renders.
void CountingDsp(HDSP, DWORD, void*, DWORD length, void* user) { *static_cast<std::atomic<int64_t>*>(user) += length / 8; }

TEST_F(PlaybackBufferTest, StopAndSeekFadeOutWhereTheSoundIsHeard) {
  TAudioData toneThenSilence = Sine(1.0, 440, 0.5);
  toneThenSilence.Append(Silence(1.0));
  const std::vector<float>& file = toneThenSilence.samples;
  const HSTREAM s = BASS_StreamCreateFile(false, Wav(QStringLiteral("ts.wav"), toneThenSilence).utf16(), 0, 0,
                                          BASS_UNICODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(s, 0u);
  std::atomic<int64_t> rendered{0};
  ASSERT_NE(BASS_ChannelSetDSP(s, CountingDsp, &rendered, 0), 0u);
  const auto renderedTo = [&](int64_t frames) { return WaitFor([&] { return rendered >= frames - kSlack; }); };

  // A playing channel stands where it is heard.
  ASSERT_TRUE(BASS_ChannelPlay(s, true));
  ASSERT_TRUE(renderedTo(kBufferFrames));
  EXPECT_EQ(Frames(s), 0);
  EXPECT_GT(Peak(Pull(4410), 0, 4410), 0.49f);
  EXPECT_EQ(Frames(s), 4410);

  // Stopped, it fades out over 10 ms where it is heard, with nothing of its
  // buffer after that, and goes back there.
  ASSERT_TRUE(BASS_ChannelStop(s));
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(Frames(s), 4410);
  const std::vector<float> stop = Pull(4410);
  EXPECT_GT(Peak(stop, 0, 40), 0.3f);
  EXPECT_LT(Peak(stop, kFade - 40, kFade), 0.05f);
  EXPECT_EQ(Peak(stop, kFade, 4410), 0.0f);
  const int64_t atStop = rendered;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(rendered, atStop);

  // Played again it goes on from there: nothing is left out.
  ASSERT_TRUE(BASS_ChannelPlay(s, false));
  ASSERT_TRUE(renderedTo(atStop + kBufferFrames));
  EXPECT_EQ(Pull(441), std::vector<float>(file.begin() + 4410 * 2, file.begin() + 4851 * 2));

  // A seek of the playing channel drops what it had buffered: after the fade
  // the device gets the new place.
  ASSERT_TRUE(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 1.5), BASS_POS_BYTE));
  EXPECT_EQ(Frames(s), 66150);
  ASSERT_TRUE(renderedTo(atStop + 2 * kBufferFrames));
  const std::vector<float> seek = Pull(4410);
  EXPECT_GT(Peak(seek, 0, 40), 0.3f);
  EXPECT_EQ(Peak(seek, kFade, 4410), 0.0f);
  EXPECT_EQ(Frames(s), 66150 + 4410 - kFade);

  // A channel whose end has been decoded plays on until its buffer is heard.
  // The end is waited for by the decode position: the render thread may still
  // be topping the buffer up after the last pull, so the frames it renders
  // from here are not a fixed count.
  ASSERT_TRUE(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 1.9), BASS_POS_BYTE));
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(s, BASS_POS_BYTE | BASS_POS_DECODE) / 8 == 88200; }));
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
  Pull(kFade + 4410);
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(Frames(s), 88200);
}

TEST_F(PlaybackBufferTest, AStopFadesOutOverTenMsHoweverShortTheDevicesPeriods) {
  const HSTREAM s = BASS_StreamCreateFile(false, Wav(QStringLiteral("tone.wav"), Sine(2.0, 440, 0.5)).utf16(), 0, 0,
                                          BASS_UNICODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(s, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(s, true));
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(s, BASS_POS_BYTE | BASS_POS_DECODE) / 8 > kBufferFrames - kSlack; }));
  ASSERT_TRUE(BASS_ChannelStop(s));
  // A device that takes 64 frames at a time gets the fade over seven pulls.
  std::vector<float> heard;
  for (int i = 0; i < 16; ++i) {
    const std::vector<float> part = Pull(64);
    heard.insert(heard.end(), part.begin(), part.end());
  }
  EXPECT_GT(Peak(heard, 0, 40), 0.4f);
  EXPECT_GT(Peak(heard, 200, 240), 0.2f);  // halfway: half the level
  EXPECT_LT(Peak(heard, 200, 240), 0.3f);
  EXPECT_LT(Peak(heard, kFade - 40, kFade), 0.05f);
  EXPECT_EQ(Peak(heard, kFade, 1024), 0.0f);
}

TEST_F(PlaybackBufferTest, ChannelsOfAnotherRateStandWhereTheirSoundIs) {
  BASS_Free();
  tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>(
      std::vector<tvp::audio::TDeviceDesc>{{"Manual", "test", true}}, tvp::audio::TOutputInfo{48000, 48000, 48000, 5, 7}));
  ASSERT_TRUE(BASS_Init(1, 48000, 0, nullptr, nullptr));
  const HSTREAM s = BASS_StreamCreateFile(false, Wav(QStringLiteral("tone.wav"), Sine(2.0, 440, 0.5)).utf16(), 0, 0,
                                          BASS_UNICODE | BASS_SAMPLE_FLOAT);
  ASSERT_TRUE(BASS_ChannelPlay(s, true));
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(s, BASS_POS_BYTE | BASS_POS_DECODE) / 8 > 8000; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // 100 ms heard at 48 kHz are 4410 frames of the 44.1 kHz file, whatever
  // the rate conversion holds of what comes next.
  EXPECT_GT(Peak(Pull(4800), 0, 4800), 0.45f);
  EXPECT_NEAR(static_cast<double>(Frames(s)), 4410, 1);
  BASS_ChannelStop(s);

  // A 48 kHz mix of a 44.1 kHz source, asked where it is rendered, stands with
  // its source, what its conversion holds counted.
  const HSTREAM src = OpenFile(Wav(QStringLiteral("tone2.wav"), Sine(2.0, 440, 0.5)));
  const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, 0));
  ASSERT_TRUE(BASS_ChannelPlay(mixer, true));
  ASSERT_TRUE(WaitFor([&] { return Frames(src) > 8000; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const double rendered = static_cast<double>(BASS_ChannelGetPosition(mixer, BASS_POS_BYTE | BASS_POS_DECODE) / 8);
  EXPECT_NEAR(rendered, Frames(src) * 48000.0 / 44100, 2);
}

// A stream of silence whose seeks, once armed, wait before they move it until
// the test lets them go: a seek that reads a file or replays a song's events
// takes its time, on whichever thread carries it out.
class TGatedSeekStream : public tvp::audio::TChannel {
 public:
  explicit TGatedSeekStream(bool decode) : TChannel(tvp::audio::TKind::File, 44100, 2, true, decode) {}
  std::atomic<bool> armed{false};
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};

 protected:
  int RenderLocked(float* buf, int frames) override {
    std::fill(buf, buf + static_cast<size_t>(frames) * 2, 0.0f);
    posFrames += frames;
    return frames;
  }
  void SeekLocked(int64_t frame) override {
    if (armed) {
      inside = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TChannel::SeekLocked(frame);
  }
};

TEST_F(PlaybackBufferTest, APlayingChannelStandsWhereItWasMovedWhileTheSeekIsCarriedOut) {
  const auto s = std::make_shared<TGatedSeekStream>(false);
  const DWORD h = tvp::audio::RegisterChannel(s);
  ASSERT_NE(h, 0u);
  const auto rendered = [&] { return static_cast<int64_t>(BASS_ChannelGetPosition(h, BASS_POS_BYTE | BASS_POS_DECODE) / 8); };
  ASSERT_TRUE(BASS_ChannelPlay(h, false));
  ASSERT_TRUE(WaitFor([&] { return rendered() > kBufferFrames - kSlack; }));
  Pull(4410);
  ASSERT_TRUE(BASS_ChannelStop(h));
  Pull(4410);  // the stop's fade

  // Moved while stopped, and the seek is carried out off the render thread
  // (as a synthesizer's event read does) while the channel is played again:
  // the render thread waits for it.
  constexpr int64_t kTo = 88200;
  ASSERT_TRUE(BASS_ChannelSetPosition(h, kTo * 8, BASS_POS_BYTE));
  s->armed = true;
  auto taking = std::async(std::launch::async, [&] { return s->Read(nullptr, 0); });
  ASSERT_TRUE(WaitFor([&] { return s->inside.load(); }));
  EXPECT_EQ(Frames(h), kTo);
  ASSERT_TRUE(BASS_ChannelPlay(h, false));
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
  EXPECT_EQ(Frames(h), kTo);
  EXPECT_EQ(rendered(), kTo);
  // The render thread has looked at the channel meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Frames(h), kTo);
  s->armed = false;
  s->release = true;
  taking.get();
  EXPECT_EQ(Frames(h), kTo);
  ASSERT_TRUE(WaitFor([&] { return rendered() > kTo + kBufferFrames - kSlack; }));
  EXPECT_EQ(Frames(h), kTo);
  Pull(4410);
  EXPECT_EQ(Frames(h), kTo + 4410);
}

TEST_F(PlaybackBufferTest, AStemSetMovedWhileStoppedStandsThereWhilePlayCarriesTheSeekOut) {
  // A stem over a source whose seek takes its time, in a mix that a start
  // plays from its beginning, as the stem player does.
  const auto src = std::make_shared<TGatedSeekStream>(true);
  const DWORD source = tvp::audio::RegisterChannel(src);
  const HSTREAM stem = BASS_FX_TempoCreate(source, BASS_STREAM_DECODE);
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, stem, 0));
  ASSERT_TRUE(BASS_ChannelPlay(mixer, true));
  ASSERT_TRUE(WaitFor([&] { return Frames(stem) > kBufferFrames - kSlack; }));
  Pull(4410);
  ASSERT_TRUE(BASS_ChannelStop(mixer));

  constexpr int64_t kTo = 88200;
  ASSERT_TRUE(BASS_ChannelSetPosition(stem, kTo * 8, BASS_POS_BYTE));
  EXPECT_EQ(Frames(stem), kTo);
  EXPECT_EQ(Frames(source), kTo);
  src->armed = true;
  ASSERT_TRUE(BASS_ChannelPlay(mixer, true));
  // The render thread carries the seek out and waits in the source's part of it.
  ASSERT_TRUE(WaitFor([&] { return src->inside.load(); }));
  EXPECT_EQ(Frames(stem), kTo);
  EXPECT_EQ(Frames(source), kTo);
  EXPECT_EQ(Frames(mixer), 0);
  EXPECT_EQ(BASS_ChannelGetPosition(mixer, BASS_POS_BYTE | BASS_POS_DECODE), 0u);
  src->armed = false;
  src->release = true;
  ASSERT_TRUE(WaitFor([&] { return Frames(stem) > kTo + kBufferFrames - kSlack; }));
  EXPECT_EQ(Frames(source), Frames(stem));
  BASS_StreamFree(mixer);
  BASS_StreamFree(stem);
  BASS_StreamFree(source);
}

// Makes every render of its channel cost 100 ms on the core, far more than
// its sound plays, and counts the renders that began.
void CountedHeavyDsp(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user) {
  ++*static_cast<std::atomic<int>*>(user);
  HeavyDsp(handle, channel, buffer, length, user);
}

// A device that takes the sound in real time, 10 ms at a time, until it stops.
class TRealTimeDevice {
 public:
  TRealTimeDevice()
      : thread_([this] {
          while (pulling_) {
            std::vector<float> out(441 * 2);
            tvp::audio::PullOutput(out.data(), 441);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~TRealTimeDevice() { Stop(); }
  void Stop() {
    pulling_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> pulling_{true};
  std::thread thread_;
};

// A transport call on a channel that renders too slowly waits at most for the
// render that runs: no further render of it begins before the call returns.
// A call that does not return at all fails after a generous bound, so that the
// suite goes on; it is kept until the device stops, which lets it end.
class TStepCount {
 public:
  explicit TStepCount(const std::atomic<int>& steps) : steps_(steps) {}
  template <typename F>
  void WaitsOneStepAtMost(const char* what, F call) {
    const int before = steps_;
    calls_.push_back(std::async(std::launch::async, call));
    const bool returned = calls_.back().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << what << " did not return";
    if (returned) {
      EXPECT_LE(steps_ - before, 1) << "renders that began while " << what << " waited";
    }
  }

 private:
  const std::atomic<int>& steps_;
  std::vector<std::future<bool>> calls_;
};

TEST_F(PlaybackBufferTest, ATransportCallOnAChannelThatRendersTooSlowlyWaitsOneRenderAtMost) {
  const QString tone = Wav(QStringLiteral("tone.wav"), Sine(10.0, 440, 0.5));
  std::vector<DWORD> lagging;
  std::mutex lagMutex;
  tvp::audio::SetLagHandler([&](const tvp::audio::TLag& lag) {
    std::lock_guard<std::mutex> lock(lagMutex);
    lagging.push_back(lag.channel);
  });
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "beside another channel" : "alone");
    // A stem set whose first stem renders slowly, and another channel.
    std::atomic<int> steps{0};
    const HSTREAM mix = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT);
    const HSTREAM slowStem = OpenFile(tone), stem = OpenFile(tone);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, slowStem, BASS_MIXER_DOWNMIX));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, stem, BASS_MIXER_DOWNMIX));
    ASSERT_NE(BASS_ChannelSetDSP(slowStem, CountedHeavyDsp, &steps, 0), 0u);
    const HSTREAM other = beside ? BASS_StreamCreateFile(false, tone.utf16(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT) : 0;
    std::atomic<int64_t> otherRendered{0};
    if (beside) {
      ASSERT_NE(BASS_ChannelSetDSP(other, CountingDsp, &otherRendered, 0), 0u);
      ASSERT_TRUE(BASS_ChannelPlay(other, true));
    }
    ASSERT_TRUE(BASS_ChannelPlay(mix, true));
    TStepCount calls(steps);  // outlives the device: a call that still waits ends once it stops
    TRealTimeDevice device;
    ASSERT_TRUE(WaitFor([&] { return steps >= 4; }));
    // The slow channel falls behind; the other one stays ahead of the device.
    if (beside) {
      EXPECT_GT(otherRendered - Frames(other), kBufferFrames / 4);
    }

    calls.WaitsOneStepAtMost("the stop", [&] { return BASS_ChannelStop(mix); });
    const int stoppedAt = steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(steps, stoppedAt) << "a stopped channel renders no more";
    calls.WaitsOneStepAtMost("the play", [&] { return BASS_ChannelPlay(mix, false); });
    EXPECT_TRUE(WaitFor([&] { return steps >= stoppedAt + 3; }, 10000));
    // It is reported while it plays on, however long a busy machine keeps the
    // device's pulls or the report's thread waiting.
    EXPECT_TRUE(WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(lagMutex);
          return std::count(lagging.begin(), lagging.end(), mix) >= 1;
        },
        10000));
    calls.WaitsOneStepAtMost("the seek", [&] { return BASS_ChannelSetPosition(mix, 0, BASS_POS_BYTE); });
    calls.WaitsOneStepAtMost("freeing a stem", [&] { return BASS_StreamFree(stem); });
    calls.WaitsOneStepAtMost("freeing the set", [&] { return BASS_StreamFree(mix); });
    device.Stop();  // lets a call that still waits go on

    // The channel that could not keep up is reported; the one that it held up is not.
    std::lock_guard<std::mutex> lock(lagMutex);
    EXPECT_GE(std::count(lagging.begin(), lagging.end(), mix), 1);
    EXPECT_EQ(std::count(lagging.begin(), lagging.end(), other), 0);
    const std::string named = "audio: channel " + std::to_string(mix) + " cannot keep up";
    const auto lines = tvp::sound::RecentSoundLibraryMessages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(named); }));
    BASS_StreamFree(slowStem);
    BASS_StreamFree(other);
  }
  tvp::audio::SetLagHandler(nullptr);

  // The device closes after the render that runs, however many channels lag.
  std::atomic<int> steps{0};
  for (int i = 0; i < 3; ++i) {
    const HSTREAM slow = BASS_StreamCreateFile(false, tone.utf16(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(BASS_ChannelSetDSP(slow, CountedHeavyDsp, &steps, 0), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(slow, true));
  }
  TStepCount calls(steps);
  TRealTimeDevice device;
  ASSERT_TRUE(WaitFor([&] { return steps >= 6; }));
  calls.WaitsOneStepAtMost("the device's close", [] { return BASS_Free(); });
}

TThreadState RenderThreadState() { return ThreadState("tvp-render"); }

// What the render thread asked for, through the test's request.
std::atomic<int> requestedPolicy{-1}, requestedPriority{-1};
int RefusedRequest(pthread_t, int policy, const sched_param* param) {
  requestedPolicy = policy;
  requestedPriority = param->sched_priority;
  return EPERM;
}
int PassedOnRequest(pthread_t thread, int policy, const sched_param* param) {
  RefusedRequest(thread, policy, param);
  return pthread_setschedparam(thread, policy, param);
}

TEST_F(PlaybackBufferTest, TheRenderThreadAsksForRealTimeSchedulingAndPlaysOnWithoutIt) {
  const QString tone = Wav(QStringLiteral("tone.wav"), Sine(2.0, 440, 0.5));
  // Refused, and as the system answers (granted where the program has the right).
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "as the system answers");
    BASS_Free();
    requestedPolicy = requestedPriority = -1;
    tvp::audio::SetSchedulingRequestForTests(refused ? &RefusedRequest : &PassedOnRequest);
    const auto refusals = [] {
      const auto lines = tvp::sound::RecentSoundLibraryMessages();
      return std::count_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("audio: real-time scheduling was refused"); });
    };
    const auto logged = refusals();
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    tvp::audio::SetSchedulingRequestForTests(nullptr);
    EXPECT_EQ(requestedPolicy, SCHED_FIFO);
    EXPECT_GE(requestedPriority, 1);
    EXPECT_LT(requestedPriority, 10) << "below a sound server's own threads";
    const bool realtime = tvp::audio::RenderThreadRealtime();
    if (refused) {
      EXPECT_FALSE(realtime);
    }
    const TThreadState state = RenderThreadState();
    ASSERT_TRUE(state.Found);
    EXPECT_EQ(state.Policy == SCHED_FIFO, realtime) << "policy " << state.Policy;

    // The song plays on in real time, whole; a refusal is said in the log.
    const uint64_t missedBefore = tvp::audio::MissedOutputFrames();
    const HSTREAM s = BASS_StreamCreateFile(false, tone.utf16(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(BASS_ChannelPlay(s, true));
    TRealTimeDevice device;
    EXPECT_TRUE(WaitFor([&] { return Frames(s) >= 22050; }, 5000));
    device.Stop();
    EXPECT_EQ(tvp::audio::MissedOutputFrames(), missedBefore);
    EXPECT_EQ(refusals(), logged + (realtime ? 0 : 1));
    BASS_StreamFree(s);
  }
}

TEST_F(AudioLibTest, TheNoSoundDevicesThreadRunsAboveTheRenderOrBothAtNormalPriority) {
  // As the system answers (granted where the program has the right), and
  // refused: the thread that takes the sound never runs below the render.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "as the system answers");
    BASS_Free();
    tvp::audio::SetSchedulingRequestForTests(refused ? &RefusedRequest : &PassedOnRequest);
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    const bool realtime = tvp::audio::RenderThreadRealtime();
    tvp::audio::SetSchedulingRequestForTests(nullptr);
    const TThreadState render = ThreadState("tvp-render"), device = ThreadState("tvp-no-sound");
    ASSERT_TRUE(render.Found && device.Found);
    RecordProperty(refused ? "refused" : "granted", "render " + std::to_string(render.Policy) + "/" +
                                                        std::to_string(render.Priority) + ", device " +
                                                        std::to_string(device.Policy) + "/" + std::to_string(device.Priority));
    if (realtime) {
      EXPECT_EQ(render.Policy, SCHED_FIFO);
      EXPECT_EQ(device.Policy, SCHED_FIFO);
      EXPECT_GT(device.Priority, render.Priority);
    } else {
      EXPECT_EQ(render.Policy, SCHED_OTHER);
      EXPECT_EQ(device.Policy, SCHED_OTHER);
    }
    if (refused) {
      EXPECT_FALSE(realtime);
    }
  }
}

TEST_F(PlaybackBufferTest, TheRenderThreadRestsBetweenItsStepsWhereAChannelCannotKeepUp) {
  const HSTREAM s = BASS_StreamCreateFile(false, Wav(QStringLiteral("tone.wav"), Sine(10.0, 440, 0.5)).utf16(), 0, 0,
                                          BASS_UNICODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(BASS_ChannelSetDSP(s, HeavyDsp, nullptr, 0), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(s, true));
  TRealTimeDevice device;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const TThreadState before = RenderThreadState();
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const TThreadState after = RenderThreadState();
  const double wallNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - from).count();
  ASSERT_TRUE(before.Found && after.Found);
  EXPECT_LT(double(after.CpuNs - before.CpuNs), 0.85 * wallNs) << "the render thread held its core";
  device.Stop();
  BASS_StreamFree(s);
}

// Costs nine tenths of the time its block's sound plays, on the core.
void NineTenthsDsp(HDSP, DWORD, void*, DWORD length, void*) {
  BusyFor(std::chrono::nanoseconds(static_cast<int64_t>(0.9e9 * length / 8 / 44100)));
}

TEST_F(PlaybackBufferTest, AChannelThatCostsNineTenthsOfRealTimePlaysWhole) {
  // Not flagged as slow, as it costs less than its sound plays: the render
  // thread keeps it whole, however long it works without a pause.
  if (!tvp::audio::RenderThreadRealtime()) GTEST_SKIP() << "a render at normal priority shares its core with the machine";
  const HSTREAM s = BASS_StreamCreateFile(false, Wav(QStringLiteral("tone.wav"), Sine(10.0, 440, 0.5)).utf16(), 0, 0,
                                          BASS_UNICODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(BASS_ChannelSetDSP(s, NineTenthsDsp, nullptr, 0), 0u);
  const uint64_t missedBefore = tvp::audio::MissedOutputFrames();
  ASSERT_TRUE(BASS_ChannelPlay(s, true));
  TRealTimeDevice device;
  std::this_thread::sleep_for(std::chrono::seconds(4));
  device.Stop();
  const uint64_t missed = tvp::audio::MissedOutputFrames() - missedBefore;
  RecordProperty("frames_missed", std::to_string(missed));
  const auto lines = tvp::sound::RecentSoundLibraryMessages();
  EXPECT_EQ(missed, 0u) << (lines.empty() ? std::string() : lines.back());
  EXPECT_GT(Frames(s), 3 * 44100);
  BASS_StreamFree(s);
}

// Makes the reads of audio files stall for 200 ms, as a slow stick's may,
// once armed: the next `stalls` reads.
std::atomic<int> gStalls{0};
std::atomic<int> gStalled{0};
void StallingRead() {
  if (gStalls.load() <= 0) return;
  gStalls.fetch_sub(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  gStalled.fetch_add(1);
}

TEST_F(PlaybackBufferTest, FileReadsThatStallFor200MsMissNoFrameOfAPlayingStemSet) {
  // Four stems in a mix, as a song plays them, on a device that takes its
  // sound in real time with a buffer of 100 ms; while they play, their file
  // reads stall for 200 ms, one after another.
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT);
  std::vector<HSTREAM> stems;
  for (unsigned s = 0; s < 4; ++s) {
    const HSTREAM file = OpenFile(Wav(QStringLiteral("stem%1.wav").arg(s), Noise(4.0, 0.05f, 70 + s)));
    stems.push_back(BASS_FX_TempoCreate(file, BASS_FX_FREESOURCE | BASS_STREAM_DECODE));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, stems.back(), BASS_MIXER_DOWNMIX));
  }
  BASS_SetConfig(BASS_CONFIG_BUFFER, 100);
  tvp::audio::SetFileReadHookForTests(&StallingRead);
  const uint64_t missedBefore = tvp::audio::MissedOutputFrames();
  ASSERT_TRUE(BASS_ChannelPlay(mixer, true));
  TRealTimeDevice device;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  gStalled = 0;
  gStalls = 4;
  EXPECT_TRUE(WaitFor([] { return gStalled.load() == 4; }, 5000)) << "the reads did not stall";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  device.Stop();
  tvp::audio::SetFileReadHookForTests(nullptr);
  gStalls = 0;
  EXPECT_EQ(tvp::audio::MissedOutputFrames() - missedBefore, 0u);
  EXPECT_GT(Frames(mixer), 44100) << "the set did not play on";
  BASS_StreamFree(mixer);
  for (HSTREAM t : stems) BASS_StreamFree(t);
}

// Once armed, the next read of an audio file stalls for a second; says when it began.
std::atomic<bool> gLongStallArmed{false}, gLongStallBegun{false};
void LongStallingRead() {
  if (!gLongStallArmed.exchange(false)) return;
  gLongStallBegun = true;
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST_F(PlaybackBufferTest, FreeingASetWhoseFileReadStallsDoesNotWaitForTheRead) {
  const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT);
  std::vector<HSTREAM> stems;
  for (unsigned s = 0; s < 2; ++s) {
    stems.push_back(BASS_FX_TempoCreate(OpenFile(Wav(QStringLiteral("stem%1.wav").arg(s), Noise(8.0, 0.05f, 80 + s))),
                                        BASS_FX_FREESOURCE | BASS_STREAM_DECODE));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, stems.back(), BASS_MIXER_DOWNMIX));
  }
  tvp::audio::SetFileReadHookForTests(&LongStallingRead);
  ASSERT_TRUE(BASS_ChannelPlay(mixer, true));
  TRealTimeDevice device;
  gLongStallBegun = false;
  gLongStallArmed = true;
  ASSERT_TRUE(WaitFor([] { return gLongStallBegun.load(); })) << "no file was read";
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(BASS_StreamFree(mixer));
  for (HSTREAM t : stems) EXPECT_TRUE(BASS_StreamFree(t));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  device.Stop();
  tvp::audio::SetFileReadHookForTests(nullptr);
  // The stalled read ends in time and closes the file behind it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

// A device list of our own: two outputs that open like the no-sound device.
class FakeBackend : public tvp::audio::TDeviceBackend {
 public:
  std::vector<tvp::audio::TDeviceDesc> Enumerate() override {
    return {{"Speakers", "fake", true}, {"Broken", "fake", true}, {"Off", "fake", false}};
  }
  std::unique_ptr<tvp::audio::TOutput> Open(int index, int freq, tvp::audio::TOutputInfo& info,
                                            int& error) override {
    if (index != 0) {
      error = BASS_ERROR_DRIVER;
      return nullptr;
    }
    info = {48000, 8000, 96000, 10, 25};
    return tvp::audio::OpenSilentOutput(48000);
  }
};

TEST_F(AudioLibTest, DevicesComeFromTheBackend) {
  BASS_Free();
  tvp::audio::SetDeviceBackend(std::make_unique<FakeBackend>());
  BASS_DEVICEINFO d;
  ASSERT_TRUE(BASS_GetDeviceInfo(1, &d));
  EXPECT_STREQ(d.name, "Speakers");
  EXPECT_STREQ(d.driver, "fake");
  EXPECT_EQ(d.flags & BASS_DEVICE_ENABLED, BASS_DEVICE_ENABLED);
  ASSERT_TRUE(BASS_GetDeviceInfo(3, &d));
  EXPECT_EQ(d.flags & BASS_DEVICE_ENABLED, 0u);
  EXPECT_FALSE(BASS_GetDeviceInfo(4, &d));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  EXPECT_FALSE(BASS_Init(2, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DRIVER);
  EXPECT_FALSE(BASS_Init(3, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  BASS_INFO info;
  ASSERT_TRUE(BASS_GetInfo(&info));
  EXPECT_EQ(info.freq, 48000u);
  EXPECT_EQ(info.minbuf, 10u);
  EXPECT_EQ(info.latency, 25u);
  BASS_Free();
  tvp::audio::SetDeviceBackend(nullptr);
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
}

// Outputs that a test can lose, as a sound server that ends loses its device;
// every listing is counted.
class LosingBackend : public tvp::audio::TDeviceBackend {
 public:
  struct TLosable : tvp::audio::TOutput {
    bool Lost() const override { return lost; }
    std::atomic<bool> lost{false};
  };
  explicit LosingBackend(int& listings) : listings_(listings) {}
  std::vector<tvp::audio::TDeviceDesc> Enumerate() override {
    ++listings_;
    return {{"Server", "fake", true}};
  }
  std::unique_ptr<tvp::audio::TOutput> Open(int, int, tvp::audio::TOutputInfo& info, int&) override {
    info = {48000, 48000, 48000, 3, 6};
    auto out = std::make_unique<TLosable>();
    last = out.get();
    return out;
  }
  TLosable* last = nullptr;

 private:
  int& listings_;
};

// Silence for as long as it is asked.
DWORD EndlessSilence(HSTREAM, void* buffer, DWORD length, void*) {
  std::memset(buffer, 0, length);
  return length;
}

TEST_F(AudioLibTest, ALostDeviceStopsItsChannelsAndIsListedAfreshUntilSetUpAgain) {
  BASS_Free();
  int listings = 0;
  auto backend = std::make_unique<LosingBackend>(listings);
  LosingBackend* devices = backend.get();
  tvp::audio::SetDeviceBackend(std::move(backend));
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_IsStarted(), 1u);
  const HSTREAM playing = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT, EndlessSilence, nullptr);
  const HSTREAM other = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT, EndlessSilence, nullptr);
  ASSERT_TRUE(BASS_ChannelPlay(playing, true));
  EXPECT_EQ(BASS_ChannelIsActive(playing), BASS_ACTIVE_PLAYING);
  BASS_DEVICEINFO d;
  const int before = listings;

  devices->last->lost = true;
  tvp::audio::ReportOutputLost(devices->last);
  tvp::audio::ReportOutputLost(nullptr);
  EXPECT_EQ(BASS_IsStarted(), 2u);
  EXPECT_EQ(BASS_ChannelIsActive(playing), BASS_ACTIVE_PAUSED_DEVICE);
  EXPECT_FALSE(BASS_ChannelPlay(other, true));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  EXPECT_TRUE(BASS_ChannelStop(playing));
  EXPECT_EQ(BASS_ChannelIsActive(playing), BASS_ACTIVE_STOPPED);
  // The list is read afresh while the device is lost, without the lost one in use.
  ASSERT_TRUE(BASS_GetDeviceInfo(1, &d));
  EXPECT_EQ(listings, before + 1);
  EXPECT_EQ(d.flags & (BASS_DEVICE_ENABLED | BASS_DEVICE_INIT), BASS_DEVICE_ENABLED);
  ASSERT_TRUE(BASS_GetDeviceInfo(1, &d));
  EXPECT_EQ(listings, before + 2);

  // Set up again, the device plays and its list is kept.
  BASS_Free();
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_IsStarted(), 1u);
  const int now = listings;
  ASSERT_TRUE(BASS_GetDeviceInfo(1, &d));
  EXPECT_EQ(listings, now);
  EXPECT_EQ(d.flags & (BASS_DEVICE_ENABLED | BASS_DEVICE_INIT), BASS_DEVICE_ENABLED | BASS_DEVICE_INIT);
  const HSTREAM again = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT, EndlessSilence, nullptr);
  EXPECT_TRUE(BASS_ChannelPlay(again, true));
  EXPECT_EQ(BASS_ChannelIsActive(again), BASS_ACTIVE_PLAYING);
  BASS_Free();
  EXPECT_EQ(BASS_IsStarted(), 0u);
  tvp::audio::SetDeviceBackend(nullptr);
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
}

}  // namespace
