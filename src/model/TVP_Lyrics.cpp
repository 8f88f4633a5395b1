// Lyric syllables from MIDI events and the lyric line tests built on the chord rules.
#include "model/TVP_Lyrics.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "model/TVP_SideFiles.h"
#include "platform/text/TextFile.h"

namespace tvp::model {
namespace {

const QString kLineBreak = QString(QChar(13));

// The data of a meta event as far as its length says: a dropped event has length 0.
std::string_view EventData(const TypMidiEvent& ev) {
  // DLength is not trusted as a size: a negative value gives an empty view, one above the stored
  // data is cut to it. The view points at the event's own data, so take it again after the event
  // has been rewritten.
  const int n = std::clamp<int>(ev.DLength, 0, ev.Meta.size());
  return ev.Meta.view().substr(0, static_cast<size_t>(n));
}

bool IsTextMeta(const TypMidiEvent& ev, int8_t type) {
  return ev.Command == 0xFF && ev.DType == 2 && ev.MType == type;
}

// Runs f on every event of a track that the lyric walk looks at: not the
// opening "Track n" event, not the closing event.
template <class F>
void ForLyricEvents(const TMyTrack& track, F f) {
  // A track without events is skipped. The walk stops at the event whose NextEvent is null, which
  // is the closing one.
  if (!track.TrkFirstEvent) return;
  for (PtrMidiEvent ev = track.TrkFirstEvent->NextEvent; ev && ev->NextEvent; ev = ev->NextEvent) f(*ev);
}

// Data and length are replaced together, because EventData shows no more than the smaller of the
// two.
void Rewrite(TSongModel& song, TypMidiEvent& ev, const std::string& data) {
  ev.Meta = song.EventPool.NewMeta(data.data(), static_cast<int>(data.size()));
  ev.DLength = static_cast<int32_t>(data.size());
}

// Karaoke tags of a text event. Drops the event (length 0) or rewrites it.
void HandleTextTags(TSongModel& song, TypMidiEvent& ev, bool& karaokeHeader) {
  // Works on a copy, since Rewrite gives the event new data while d is still in use.
  std::string d(EventData(ev));
  const auto drop = [&ev] { ev.DLength = 0; };
  if (d.empty()) return;
  if (d[0] == '%') return drop();
  if (d.size() >= 2 && d[0] == '@') {
    if (d[1] == 'I' || d[1] == 'L' || d[1] == 'V') return drop();
    if (d[1] == 'K') {
      karaokeHeader = true;
      return drop();
    }
  }
  // After an @K tag, texts of two or more bytes are dropped until one starts with a backslash;
  // that one ends the header and is kept as the first lyric. The flag belongs to the caller, so it
  // lasts from event to event.
  if (karaokeHeader && d.size() >= 2 && d[0] != '@') {
    if (d[0] != '\\') return drop();
    karaokeHeader = false;
  }
  if (d == "@T") return drop();
  if (d.size() > 2 && d.compare(0, 2, "@T") == 0) {
    // The title becomes a line of its own.
    const size_t text = d.find_first_not_of(' ', 2);
    if (text == std::string::npos) return drop();
    // "@T  My Song" becomes "/My Song"; the slash is what later makes the builder put a line break
    // before it.
    d.replace(0, text, 1, '/');
    Rewrite(song, ev, d);
  }
  // " /word" becomes "/word", since the builder looks for the slash at the first character only.
  if (d.size() >= 3 && d[0] == ' ' && d[1] == '/') Rewrite(song, ev, d.substr(1));
}

// The text of an event's data, or an empty text when it yields no entry.
QString EventText(std::string_view d, const TLyricsSettings& settings) {
  // A short text of dashes, such as "/----" (5 bytes, dashes at index 1), gives no entry unless
  // ShowXFChordHelper is set. Texts of 7 bytes or more pass whatever they hold.
  const size_t dash = d.find("----");
  if (dash != std::string_view::npos && dash < 5 && d.size() < 7 && !settings.ShowXFChordHelper) return {};
  QString t = tvp::text::DecodeWindows1252(QByteArray(d.data(), static_cast<qsizetype>(d.size())));
  // CR LF shrinks to CR, and a lone LF turns into CR, so that a break is written in one way for
  // the split that follows.
  const int lf = t.indexOf(QChar(10));
  if (lf >= 0) {
    if (t.contains(QChar(13)))
      t.remove(lf, 1);
    else
      t[lf] = QChar(13);
  }
  const int nul = t.indexOf(QChar(0));
  if (nul >= 0) t.truncate(nul);
  if (IsBlankLine(t)) return {};
  return t;
}

THyphens Item(const QString& text, int32_t tick, int32_t time) {
  THyphens h;
  h.Text = text;
  h.TickPosition = tick;
  h.TimePosition = time;
  return h;
}

// Cuts a text at the separator: each separator gives a line break, each
// non-empty piece an entry.
void SplitAtSeparator(const QString& text, QChar separator, int32_t tick, int32_t time, AHyphens& out) {
  // With CR as separator, "la\rlu" gives "la", a break and "lu", all with the same tick and time;
  // CleanUp moves them apart afterwards.
  QString piece;
  for (QChar c : text) {
    if (c == separator) {
      if (!piece.isEmpty()) out.push_back(Item(piece, tick, time));
      out.push_back(Item(kLineBreak, tick, time));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.isEmpty()) out.push_back(Item(piece, tick, time));
}

bool IsBreak(const THyphens& h) { return IsLineBreakText(h.Text); }

void CleanUp(AHyphens& e, bool textEvents) {
  // Leading line breaks go.
  const auto firstText = std::find_if(e.begin(), e.end(), [](const THyphens& h) { return !IsBreak(h); });
  // When all entries are breaks, firstText is the end and the list becomes empty; n is then 0 and
  // the loops below do nothing.
  e.erase(e.begin(), firstText);
  int n = static_cast<int>(e.size());

  // A leading space of a syllable belongs to the end of the one before.
  if (textEvents)
    for (int i = 2; i < n; ++i) {
      // "lo" followed by " world" becomes "lo " and "world". An entry that was only a space is
      // left empty here and goes in the last step.
      THyphens& prev = e[i - 1];
      if (e[i].Text.startsWith(QLatin1Char(' ')) && !prev.Text.isEmpty() && !IsBreak(prev) &&
          !prev.Text.endsWith(QLatin1Char(' '))) {
        e[i].Text.remove(0, 1);
        prev.Text += QLatin1Char(' ');
      }
    }

  // Whole-line lyrics without line breaks: every entry becomes a line.
  const bool anyBreak = std::any_of(e.begin(), e.end(), IsBreak);
  const int withSpace = static_cast<int>(
      std::count_if(e.begin(), e.end(), [](const THyphens& h) { return h.Text.contains(QLatin1Char(' ')); }));
  // The division is whole: of 10 entries, 2 must hold a space. At least one is needed even when n
  // / 4 is 0, so short lists of bare syllables are not split into lines.
  if (!anyBreak && withSpace >= 1 && withSpace >= n / 4) {
    AHyphens lines;
    lines.reserve(e.size() * 2);
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        const THyphens& before = e[i - 1];
        lines.push_back(Item(kLineBreak, before.TickPosition + 4, before.TimePosition + 5));
      }
      lines.push_back(e[i]);
    }
    e = std::move(lines);
    n = static_cast<int>(e.size());
  }

  // A line break shows just before the line it starts, and well ahead of a
  // line that follows a pause.
  for (int i = 1; i <= n - 2; ++i)
    if (IsBreak(e[i])) e[i].TimePosition = e[i + 1].TimePosition - 4;
  // Example: text at 1000 ms, a break, the next line at 2000. The loop above puts the break at
  // 1996; as that is more than 60 after the text, it moves to 1936 and the line to 1970. Ticks
  // stay as they are.
  for (int i = 1; i <= n - 2; ++i)
    if (IsBreak(e[i]) && e[i].TimePosition - e[i - 1].TimePosition > 60) {
      e[i].TimePosition -= 60;
      e[i + 1].TimePosition -= 30;
    }

  // Entries keep at least 4 ticks and 4 ms apart.
  for (int i = 1; i < n; ++i) {
    THyphens& h = e[i];
    const THyphens& prev = e[i - 1];
    // Runs front to back, so each entry is measured against a neighbour already moved. Times 1000,
    // 1000, 1000 become 1000, 1004 and 1008: the second is equal and gets 4 added, the third now
    // lies behind its neighbour and is set 4 after it.
    if (h.TimePosition == prev.TimePosition) {
      h.TickPosition += 4;
      h.TimePosition += 4;
    } else if (h.TimePosition - prev.TimePosition < 4) {
      h.TickPosition = prev.TickPosition + 4;
      h.TimePosition = prev.TimePosition + 4;
    }
  }

  // The space before a break would only trail at the line's end. An entry that held nothing else
  // becomes empty and is removed by the next step, so the entry count is final only after that.
  for (int i = 0; i + 1 < n; ++i)
    if (!IsBreak(e[i]) && IsBreak(e[i + 1]) && e[i].Text.endsWith(QLatin1Char(' '))) e[i].Text.chop(1);
  e.erase(std::remove_if(e.begin(), e.end(), [](const THyphens& h) { return h.Text.isEmpty(); }), e.end());
}

}  // namespace

std::vector<TOrgArray> CountLyricEvents(const TSongModel& song) {
  // The track number is limited by the tracks really present, as the song's own count may be
  // larger.
  const int tracks = std::min<int>(song.NumberOfSourceTracks, static_cast<int>(song.MidiTrack.size()));
  std::vector<TOrgArray> stats(static_cast<size_t>(std::max(tracks, 0)));
  for (int t = 0; t < tracks; ++t) {
    TOrgArray& s = stats[static_cast<size_t>(t)];
    ForLyricEvents(song.MidiTrack[t], [&s](const TypMidiEvent& ev) {
      // Events count by type alone, so tags and events already dropped (length 0) count too.
      const bool text = IsTextMeta(ev, 0x01), lyric = IsTextMeta(ev, 0x05);
      if (!text && !lyric) return;
      const std::string_view d = EventData(ev);
      const bool cr = d.find('\r') != std::string_view::npos;
      const bool slash = d.find('/') != std::string_view::npos;
      (text ? s.KaraokeEventCnt : s.LyricsEventCnt) += 1;
      (text ? s.KaraokeNewLineCnt : s.LyricsNewLineCnt) += cr;
      (text ? s.KaraokeSlashCnt : s.LyricsSlashCnt) += slash;
    });
  }
  return stats;
}

TLyricsBuild BuildHyphenArrayFromMidi(TSongModel& song, const TLyricsSettings& settings,
                                      const TChordRules& rules, int32_t songLengthMs) {
  // The counts are taken before any tag is handled, so tag events help a track reach the minimum
  // of 5. Below, a tie keeps the lower track, because only a larger count replaces it.
  const std::vector<TOrgArray> stats = CountLyricEvents(song);
  int textTrack = 0, lyricTrack = 0;
  for (int t = 1; t < static_cast<int>(stats.size()); ++t) {
    if (stats[t].KaraokeEventCnt > stats[textTrack].KaraokeEventCnt) textTrack = t;
    if (stats[t].LyricsEventCnt > stats[lyricTrack].LyricsEventCnt) lyricTrack = t;
  }
  TLyricsBuild result;
  bool textEvents;
  int track;
  // Lyric events win whenever a track has 5 of them, even if another track has 200 text events.
  // The empty test must come first, as stats[0] does not exist without tracks.
  if (!stats.empty() && stats[lyricTrack].LyricsEventCnt >= 5) {
    textEvents = false;
    track = lyricTrack;
  } else if (!stats.empty() && stats[textTrack].KaraokeEventCnt >= 5) {
    textEvents = true;
    track = textTrack;
  } else {
    song.HyphenArrayElements = 0;
    song.LyricsTrack = 0;
    return result;
  }
  song.LyricsTrack = track;
  const TOrgArray& s = stats[track];
  const int events = textEvents ? s.KaraokeEventCnt : s.LyricsEventCnt;
  const int crs = textEvents ? s.KaraokeNewLineCnt : s.LyricsNewLineCnt;
  const int slashes = textEvents ? s.KaraokeSlashCnt : s.LyricsSlashCnt;
  // The slash separates only when no event holds a CR and at least one holds a slash. In a track
  // with CRs, a slash inside a text such as "C/G" stays part of it.
  const QChar separator = (crs > 0 || slashes == 0) ? QChar(13) : QLatin1Char('/');
  const int8_t type = textEvents ? 0x01 : 0x05;

  AHyphens e;
  e.reserve(static_cast<size_t>(events) + 1);
  bool karaokeHeader = false;
  ForLyricEvents(song.MidiTrack[track], [&](TypMidiEvent& ev) {
    if (!IsTextMeta(ev, type)) return;
    if (textEvents)
      HandleTextTags(song, ev, karaokeHeader);
    else if (!EventData(ev).empty() && EventData(ev)[0] == '%')
      ev.DLength = 0;
    // Read again here, because the tag handling may have shortened or replaced the data.
    const std::string_view d = EventData(ev);
    if (d.empty()) return;
    QString t = EventText(d, settings);
    if (t.isEmpty()) return;
    const int32_t tick = ev.Position, time = ev.TimePosition;
    // In text events a leading slash or backslash starts a new line regardless of the settings; in
    // lyric events only SlashAsNewLine makes it do so.
    if ((t[0] == QLatin1Char('/') || t[0] == QLatin1Char('\\')) && (textEvents || settings.SlashAsNewLine)) {
      t.remove(0, 1);
      if (t.isEmpty()) {
        e.push_back(Item(kLineBreak, tick, time));
      } else {
        // The break goes 4 ticks and 4 ms ahead of its line. The first entry needs none, as
        // CleanUp would remove a leading break.
        if (!e.empty()) e.push_back(Item(kLineBreak, tick - 4, time - 4));
        e.push_back(Item(t, tick, time));
      }
      return;
    }
    SplitAtSeparator(t, separator, tick, time, e);
  });

  // Too few entries for lyrics. HyphenArray keeps its old items and LyricsTrack stays on the
  // chosen track; only the counts become 0.
  if (e.size() < 3) {
    song.HyphenArrayCounter = 0;
    song.HyphenArrayElements = 0;
    return result;
  }
  CleanUp(e, textEvents);

  // Counted after CleanUp, which adds and removes entries, and before the closing break is
  // appended, so that break sits at index HyphenArrayElements.
  const int count = static_cast<int>(e.size());
  e.push_back(Item(kLineBreak, song.MaxSongPosition + 100000, songLengthMs + 100000));
  song.HyphenArray = std::move(e);
  song.HyphenArrayElements = count;
  song.HyphenArrayCounter = count;
  result.Built = true;

  const QStringList lines = LyricLines(song.HyphenArray, count + 1);
  int chordLines = 0;
  for (const QString& line : lines) chordLines += IsLyricChordLine(line, rules, true);
  // More than a fifth of the lines must be chord lines, in whole numbers: 12 lines need 3, and
  // with fewer than 5 lines one is enough.
  result.HaveChords = static_cast<int>(lines.size()) / 5 < chordLines;
  return result;
}

// The candidates are tried in order and the first that passes wins; *tested is written only then
// and keeps its old value on false.
bool IsLyricChordLine(const QString& line, const TChordRules& rules, bool strict, QString* tested) {
  const auto passes = [&](const QString& t) {
    if (rules.IsExtChordLine(t) <= 0) return false;
    return !strict || (t != QLatin1String("-") && t != QLatin1String("/") && !rules.IsChordLineText(t));
  };
  const auto pass = [&](const QString& t) {
    if (!passes(t)) return false;
    if (tested) *tested = t;
    return true;
  };
  const QString text = TrimControls(line);
  if (pass(text)) return true;
  const int space = text.indexOf(QLatin1Char(' '));
  // Also the way out for a text without a space (index -1). Such a text is not tried against the
  // section words below.
  if (space < 3) return false;
  if (pass(TrimControls(text.mid(space + 1)))) return true;
  for (const QString& word : rules.ChordTexts())
    if (text.startsWith(word) && pass(TrimControls(text.mid(word.size())))) return true;
  return false;
}

TFlatSharp CheckLyricsForFlatSharp(const QStringList& lines, const TChordRules& rules) {
  TFlatSharp r;
  int flats = 0, sharps = 0;
  for (const QString& line : lines) {
    QString tested;
    if (!IsLyricChordLine(line, rules, false, &tested)) continue;
    r.HaveChords = true;
    // Counts in the part that passed, so a "b" in a label cut off before the chords does not count
    // as a flat.
    flats += static_cast<int>(tested.count(QLatin1Char('b')));
    sharps += static_cast<int>(tested.count(QLatin1Char('#')));
  }
  // "Bb Eb F#" gives 2 flats to 1 sharp, so flats. A tie such as 1 to 1 falls to the sharps.
  if (flats > sharps)
    r.Flag = 1;
  else if (sharps > 0)
    r.Flag = 2;
  else
    r.Flag = r.HaveChords ? 1 : 0;
  return r;
}

QStringList LyricLines(const AHyphens& items, int count) {
  QStringList lines;
  QString line;
  const int n = std::min<int>(count, static_cast<int>(items.size()));
  // Tells text after the last break from no text at all, so a list that ends with a break gets no
  // extra line. Two breaks in a row do give an empty line.
  bool open = false;
  for (int i = 0; i < n; ++i) {
    if (IsBreak(items[i])) {
      lines.append(line);
      line.clear();
      open = false;
    } else {
      line += items[i].Text;
      open = true;
    }
  }
  if (open) lines.append(line);
  return lines;
}

std::vector<int32_t> LineStartOffsets(const QStringList& lines) {
  // Lengths 3, 0 and 5 give 0, 5, 7 and 14; the 2 added per line stands for CR LF, and the last
  // line gets it too.
  std::vector<int32_t> offsets(static_cast<size_t>(lines.size()) + 1, 0);
  for (qsizetype i = 0; i < lines.size(); ++i)
    offsets[static_cast<size_t>(i) + 1] = offsets[static_cast<size_t>(i)] + static_cast<int32_t>(lines[i].size()) + 2;
  return offsets;
}

}  // namespace tvp::model
