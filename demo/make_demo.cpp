// Makes the bundled demo at build time: three MIDI songs with lyric and chord
// events, a small WAV stem set, a text page, the song list that names them and
// a settings file whose first preset list is that song list.
//
//   make_demo <output folder>
//
// Songs, words and sounds are the project's own. The songs go to
// <output>/songs, the list to <output>/Demo.lst, the settings to
// <output>/settings.ini (an existing settings file keeps its other values).
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- MIDI ----

// MIDI files carry their texts in Windows-1252: the Latin-1 letters of the
// UTF-8 source text become one byte each.
std::string Windows1252(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

constexpr int kTicks = 480;  // per quarter note

struct Event {
  uint32_t tick;
  std::vector<uint8_t> bytes;
};

struct Track {
  std::vector<Event> events;
  void Add(uint32_t tick, std::vector<uint8_t> bytes) { events.push_back({tick, std::move(bytes)}); }
  void Meta(uint32_t tick, uint8_t type, const std::string& text) {
    const std::string data = Windows1252(text);
    std::vector<uint8_t> b = {0xFF, type, static_cast<uint8_t>(data.size())};
    b.insert(b.end(), data.begin(), data.end());
    Add(tick, b);
  }
  void Note(uint32_t tick, uint32_t length, int channel, int key, int velocity) {
    Add(tick, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)});
    Add(tick + length, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0});
  }
};

void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t buf[5];
  int n = 0;
  buf[n++] = v & 0x7F;
  while (v >>= 7) buf[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  while (n > 0) out.push_back(buf[--n]);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

bool WriteMidi(const fs::path& path, std::vector<Track> tracks) {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(tracks.size()));
  out.push_back(kTicks >> 8);
  out.push_back(kTicks & 0xFF);
  for (Track& t : tracks) {
    // Stable order: by tick, note-offs before note-ons of the same tick.
    std::stable_sort(t.events.begin(), t.events.end(), [](const Event& a, const Event& b) {
      if (a.tick != b.tick) return a.tick < b.tick;
      return (a.bytes[0] & 0xF0) == 0x80 && (b.bytes[0] & 0xF0) != 0x80;
    });
    std::vector<uint8_t> data;
    uint32_t last = 0;
    for (const Event& e : t.events) {
      PutVarLen(data, e.tick - last);
      last = e.tick;
      data.insert(data.end(), e.bytes.begin(), e.bytes.end());
    }
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    Put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(f);
}

// A chord of the song: root as a semitone above C, and its kind.
enum class Kind { Major, Minor, Seventh };
struct Chord {
  int root;
  Kind kind;
};

// The chord's XF bytes: root letter and accidental, chord type.
std::vector<uint8_t> XfChord(const Chord& c) {
  static const uint8_t letter[12] = {1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 7};   // C D D E E F G G A A B B
  static const uint8_t accidental[12] = {3, 2, 3, 2, 3, 3, 2, 3, 2, 3, 2, 3};  // flats for the black keys
  const uint8_t root = static_cast<uint8_t>(accidental[c.root % 12] << 4 | letter[c.root % 12]);
  const uint8_t type = c.kind == Kind::Major ? 0 : c.kind == Kind::Minor ? 8 : 19;
  return {0xFF, 0x7F, 0x07, 0x43, 0x7B, 0x01, root, type, root, type};
}

struct Song {
  std::string title;
  std::string file;
  int bpm;
  int barsPerLine;
  std::vector<Chord> chords;  // one per bar of the sung part
  // Lines of syllables; a syllable that ends a word ends with a blank.
  std::vector<std::vector<std::string>> lines;
};

// One bar of intro, the sung lines over the chords, one bar to end on.
std::vector<Track> Arrange(const Song& s) {
  Track conductor, melody, bass, drums, keys;
  const uint32_t bar = 4 * kTicks;
  const uint32_t usec = 60000000u / static_cast<uint32_t>(s.bpm);
  conductor.Meta(0, 0x03, s.title);
  conductor.Add(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8});
  conductor.Add(0, {0xFF, 0x51, 0x03, static_cast<uint8_t>(usec >> 16), static_cast<uint8_t>(usec >> 8),
                    static_cast<uint8_t>(usec)});
  melody.Meta(0, 0x03, "Melody");
  bass.Meta(0, 0x03, "Bass");
  drums.Meta(0, 0x03, "Drums");
  keys.Meta(0, 0x03, "Keys");
  melody.Add(0, {0xC0, 73});  // flute
  bass.Add(0, {0xC1, 33});    // finger bass
  keys.Add(0, {0xC2, 4});     // electric piano

  const size_t bars = s.chords.size() + 2;
  for (size_t b = 0; b < bars; ++b) {
    const Chord& c = b == 0 ? s.chords.front() : b == bars - 1 ? s.chords.front() : s.chords[b - 1];
    const uint32_t t0 = static_cast<uint32_t>(b) * bar;
    const int third = c.kind == Kind::Minor ? 3 : 4;
    conductor.Add(t0, XfChord(c));
    const bool last = b == bars - 1;
    for (int k : {0, third, 7}) keys.Note(t0, last ? bar * 2 : bar - 20, 2, 60 + c.root + k, 58);
    if (c.kind == Kind::Seventh) keys.Note(t0, bar - 20, 2, 70 + c.root, 50);
    bass.Note(t0, 2 * kTicks - 40, 1, 36 + c.root, 96);
    if (!last) bass.Note(t0 + 2 * kTicks, 2 * kTicks - 40, 1, 43 + c.root, 88);
    for (int beat = 0; beat < (last ? 1 : 4); ++beat) {
      const uint32_t t = t0 + static_cast<uint32_t>(beat) * kTicks;
      drums.Note(t, 60, 9, beat % 2 ? 38 : 36, beat % 2 ? 90 : 105);
      drums.Note(t, 60, 9, 42, 70);
      drums.Note(t + kTicks / 2, 60, 9, 42, 55);
    }
    if (last) drums.Note(t0, 240, 9, 49, 100);
  }

  // The sung part: one syllable per beat from bar 2 on, the tune on chord tones.
  for (size_t l = 0; l < s.lines.size(); ++l) {
    const auto& line = s.lines[l];
    for (size_t i = 0; i < line.size(); ++i) {
      const uint32_t beat = static_cast<uint32_t>(l * s.barsPerLine * 4 + i);
      const uint32_t t = bar + beat * kTicks;
      const Chord& c = s.chords[std::min(beat / 4, static_cast<uint32_t>(s.chords.size() - 1))];
      const int third = c.kind == Kind::Minor ? 3 : 4;
      const int steps[4] = {12, 7, third + 12, 7};
      const bool lineEnd = i + 1 == line.size();
      melody.Note(t, lineEnd ? 2 * kTicks - 40 : kTicks - 40, 0, 60 + c.root + steps[(i + l) % 4], 100);
      std::string text = line[i];
      if (lineEnd) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        text += '\r';
      }
      melody.Meta(t, 0x05, text);
    }
  }
  return {conductor, melody, bass, drums, keys};
}

// Syllables from a line written with "-" between the syllables of a word.
std::vector<std::string> Syllables(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    size_t start = 0;
    for (size_t dash; (dash = word.find('-', start)) != std::string::npos; start = dash + 1)
      out.push_back(word.substr(start, dash - start));
    out.push_back(word.substr(start) + " ");
  }
  return out;
}

// ---- WAV stems ----

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

bool WriteWav(const fs::path& path, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.string().c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const sf_count_t n = static_cast<sf_count_t>(samples.size());
  const bool ok = sf_write_float(f, samples.data(), n) == n;
  return sf_close(f) == 0 && ok;
}

double Midi(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// A decaying tone of a few partials added into samples.
void Tone(std::vector<float>& out, double start, double length, double freq, double level, int partials) {
  const size_t a = static_cast<size_t>(start * kRate);
  const size_t n = static_cast<size_t>(length * kRate);
  for (size_t i = 0; i < n && a + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = std::min(1.0, t * 200.0) * std::exp(-3.0 * t / length);
    double v = 0;
    for (int p = 1; p <= partials; ++p) v += std::sin(2 * kPi * freq * p * t) / p;
    out[a + i] += static_cast<float>(level * env * v);
  }
}

// Four bars at 120 BPM in A minor: Am F C G.
bool WriteStemSet(const fs::path& dir) {
  const double beat = 0.5;
  const size_t length = static_cast<size_t>(16 * beat * kRate + kRate / 2);
  const int roots[4] = {57, 53, 48, 55};
  const bool minor[4] = {true, false, false, false};
  std::vector<float> lead(length), bass(length), keys(length), drums(length);
  uint32_t noise = 12345;
  for (int b = 0; b < 4; ++b) {
    const double t0 = b * 4 * beat;
    const int third = minor[b] ? 3 : 4;
    for (int k : {0, third, 7}) Tone(keys, t0, 4 * beat, Midi(roots[b] + 12 + k), 0.12, 3);
    Tone(bass, t0, 2 * beat, Midi(roots[b] - 12), 0.45, 2);
    Tone(bass, t0 + 2 * beat, 2 * beat, Midi(roots[b] - 5), 0.4, 2);
    const int tune[4] = {12 + 7, 12 + third, 12, 12 + third};
    for (int i = 0; i < 4; ++i) Tone(lead, t0 + i * beat, beat * 0.9, Midi(roots[b] + tune[i]), 0.3, 1);
    for (int i = 0; i < 8; ++i) {
      const double t = t0 + i * beat / 2;
      const size_t a = static_cast<size_t>(t * kRate);
      for (size_t s = 0; s < kRate / 20 && a + s < length; ++s) {  // hi-hat: short noise
        noise = noise * 1664525u + 1013904223u;
        const double env = std::exp(-60.0 * static_cast<double>(s) / kRate);
        drums[a + s] += static_cast<float>(0.15 * env * ((noise >> 8) / 8388608.0 - 1.0));
      }
      if (i % 2 == 0) Tone(drums, t, 0.25, i % 4 == 0 ? 55.0 : 180.0, 0.6, 1);  // kick and snare body
    }
  }
  // The set plays as loud as the MIDI songs do on the built-in synthesizer
  // (about -35 dB RMS over the 8 s in which it sounds), its sum well below
  // full scale.
  constexpr float kSetLevel = 0.084f;
  for (std::vector<float>* stem : {&lead, &bass, &keys, &drums})
    for (float& v : *stem) v *= kSetLevel;
  return WriteWav(dir / "Demo_multi.wav", lead) && WriteWav(dir / "Demo_bass.wav", bass) &&
         WriteWav(dir / "Demo_keys.wav", keys) && WriteWav(dir / "Demo_drums.wav", drums);
}

// ---- The list and the settings ----

bool HasNonAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// A song list in the program's format: Windows-1252 when every character is
// ASCII, else UTF-8 with a byte-order mark (the reader accepts both).
bool WriteList(const fs::path& path, const std::vector<std::vector<std::string>>& entries) {
  std::string text = "YUVO_Format_4.0\r\nSongListElements=100\r\nMidiRouteElements=1\r\nFunctionKeys=";
  const char* names[25] = {nullptr, "Start", "Schlager", "Blues", nullptr, "Stems"};
  const int positions[25] = {0, 1, 2, 3, 0, 5};
  for (int k = 1; k <= 24; ++k) {
    if (k > 1) text += ';';
    text += std::to_string(positions[k] ? positions[k] : 100 * k) + ":" +
            (names[k] ? std::string(names[k]) : "F " + std::to_string(k));
  }
  text += "\r\n";
  for (size_t n = 0; n < entries.size(); ++n) {
    const std::string number = std::to_string(n + 1);
    text += std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
    std::vector<std::string> columns = entries[n];
    columns.resize(17);
    for (const std::string& c : columns) text += "\t" + c;
    text += "\r\n";
  }
  if (HasNonAscii(text)) text = "\xEF\xBB\xBF" + text;
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

std::string IniQuoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Sets SongList1FileName in the settings file; other values stay.
bool WriteSettings(const fs::path& path, const fs::path& list) {
  const std::string entry = "SongList1FileName=" + IniQuoted(list.string());
  std::vector<std::string> lines;
  {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  bool inGeneral = false, done = false;
  size_t generalAt = lines.size();
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string& l = lines[i];
    if (!l.empty() && l[0] == '[') {
      inGeneral = l == "[General]";
      if (inGeneral) generalAt = i;
    } else if (inGeneral && l.rfind("SongList1FileName=", 0) == 0) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (generalAt == lines.size()) {
      lines.insert(lines.begin(), {"[General]", entry, ""});
    } else {
      lines.insert(lines.begin() + static_cast<long>(generalAt) + 1, entry);
    }
  }
  std::ofstream out(path, std::ios::binary);
  for (const std::string& l : lines) out << l << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_demo <output folder>\n";
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  const fs::path songs = out / "songs";
  std::error_code ec;
  fs::create_directories(songs, ec);
  if (ec) {
    std::cerr << "make_demo: cannot create " << songs << ": " << ec.message() << "\n";
    return 1;
  }

  const std::vector<Song> list = {
      {"Lantern Lane", "Lantern Lane.mid", 112, 2,
       {{0, Kind::Major}, {7, Kind::Major}, {9, Kind::Minor}, {5, Kind::Major},
        {0, Kind::Major}, {7, Kind::Major}, {5, Kind::Major}, {0, Kind::Major}},
       {Syllables("Down on Lan-tern Lane to-night,"), Syllables("ev-ery win-dow burn-ing bright,"),
        Syllables("sing it once and sing it slow,"), Syllables("let the lan-tern lights glow.")}},
      {"Am kleinen Hafen", "Am kleinen Hafen.mid", 96, 2,
       {{5, Kind::Major}, {0, Kind::Major}, {2, Kind::Minor}, {10, Kind::Major},
        {5, Kind::Major}, {0, Kind::Major}, {10, Kind::Major}, {5, Kind::Major}},
       {Syllables("Am klei-nen Ha-fen brennt ein Licht,"), Syllables("es fragt nicht viel und zö-gert nicht,"),
        Syllables("die Boo-te schau-keln sacht im Wind,"), Syllables("so wie die A-ben-de hier sind.")}},
      {"Night Tram Shuffle", "Night Tram Shuffle.mid", 120, 3,
       {{7, Kind::Seventh}, {0, Kind::Seventh}, {7, Kind::Seventh}, {7, Kind::Seventh},
        {0, Kind::Seventh}, {0, Kind::Seventh}, {7, Kind::Seventh}, {7, Kind::Seventh},
        {2, Kind::Seventh}, {0, Kind::Seventh}, {7, Kind::Seventh}, {2, Kind::Seventh}},
       {Syllables("Ride the night tram, ride it slow,"), Syllables("past the ci-ty lights be-low,"),
        Syllables("ring the bell and hold on tight,"), Syllables("we are rol-ling through the night.")}},
  };
  for (const Song& s : list) {
    if (!WriteMidi(songs / s.file, Arrange(s))) {
      std::cerr << "make_demo: cannot write " << s.file << "\n";
      return 1;
    }
  }
  if (!WriteStemSet(songs)) {
    std::cerr << "make_demo: cannot write the stem set\n";
    return 1;
  }
  {
    std::ofstream txt(songs / "Ansage.txt", std::ios::binary);
    txt << "Guten Abend und herzlich willkommen!\r\n\r\nGood evening and welcome!\r\n\r\n"
           "Nach einer kurzen Pause geht es weiter.\r\nWe will be back after a short break.\r\n";
  }

  const std::string dir = songs.string() + "/";
  const std::string band = "Tarvo Demo Band";
  const std::vector<std::vector<std::string>> entries = {
      {"Lantern Lane", band, "Pop", dir + "Lantern Lane.mid", "0", "0", "1", "", "#1"},
      {"Am kleinen Hafen", band, "Schlager", dir + "Am kleinen Hafen.mid", "0", "0", "1", "", "#1"},
      {"Night Tram Shuffle", band, "Blues", dir + "Night Tram Shuffle.mid", "0", "0", "1", "", "#1"},
      {"--- Pause ---", "", "", "-"},
      {"Stem Set Demo", band, "Rock", dir + "Demo_multi.wav", "0:120.000", "0"},
      {"Ansage / Announcement", "", "", dir + "Ansage.txt", "", "0"},
  };
  const fs::path listFile = out / "Demo.lst";
  if (!WriteList(listFile, entries) || !WriteSettings(out / "settings.ini", listFile)) {
    std::cerr << "make_demo: cannot write the song list or the settings\n";
    return 1;
  }
  std::ofstream(out / "demo.stamp") << "done\n";
  return 0;
}
