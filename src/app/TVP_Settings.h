// The stored settings of the program as fields of the main window. Each field
// bears the name of its settings value and starts with that value's default, so a
// default-constructed TMainSettings is the program without stored settings.
// TMainForm::FormCreate_ReadSettings reads them in catalogue order.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

using TAlphaColor = uint32_t;  // ARGB, alpha byte first

struct TMainSettings {
  bool GermanLanguage = false;  // from "Lang", else the system language

  int DisplayLatency = 30;
  bool NeskoSpezial = false;
  QString AudioTrackNameBass = QStringLiteral("bass");
  QString AudioTrackNameDrums = QStringLiteral("drums");
  bool AudioTrackNamesOrganized = false;
  QStringList AudioTrackNamesList;
  bool MuteChoir = false;
  bool MuteVoices = false;
  int BassStrIndex = 1;
  int DrumsStrIndex = 1;
  bool IgnoreMSWavetableSynth = true;
  bool SortRemoveDoubles = false;
  bool ShowBeatLEDs = true;
  QString MMEDeviceName;
  int MMEPlaybackBuffer = 300;
  bool AutoPlay = false;
  bool BlockTrackBar = true;
  int SongChainPause = 0;
  // DefaultMIDIRoute[n] is the value "DefaultMIDIRoute<n>", n = 1..9 (index 0 unused).
  std::array<bool, 10> DefaultMIDIRoute = {false, true, false, false, false, false, false, false, false, false};
  bool UseDefaultMidiRouting = false;
  int MaxEntries = 500;
  int MidiClockVostrelAdjust = 1;
  int MidiClockOutput = 0;
  int MidiDefaultPostRollTime = 2600;
  int KeyboardFormLeft = -9999;
  int KeyboardFormTop = -9999;
  bool MainFormMaximized = false;
  int MainFormHeight = -9999;
  int MainFormLeft = -9999;
  int MainFormTop = -9999;
  int MainFormWidth = -9999;
  int SoloDimmerIdx = 3;
  int SoloDimmer = 15;  // derived from SoloDimmerIdx
  int MixerFormMasterRange = 50;
  int MixerFormLeft = -9999;
  int MixerFormTop = -9999;
  TAlphaColor MainFontColor = 0xFF000000;
  TAlphaColor MainTextChordsColor = 0xFF000000;
  bool MainTextShowChordsColor = false;
  bool JumpAfterSort = false;
  bool ShowLyrics = true;
  bool SelectOnlyWhenStopped = true;
  bool SlashAsNewLine = false;
  bool CloseKeysOnLoad = false;
  bool ReturnToSortByNumber = false;
  int FadeOutTime = 6;
  bool FKeysDown = false;
  bool GemaAutoSave = true;  // value "GEMAAutoSave"
  QString GemaDirectory;
  bool GemaDoubles = false;  // value "GEMADoubles"
  bool GemaList = false;     // value "GEMAList"
  bool LyricsMode = false;
  int LyricsFontSize = 24;
  int LyricsSpotLine = 5;
  bool ShowAltTrackBar = true;
  bool ShowControlsOn3Rows = false;
  bool ShowControlsOnStart = true;
  bool ShowXFChords = true;
  bool ShowXFChordHelper = true;
  bool UseControls = true;
  int VirtualSynthDelay = 0;
  bool HideControlsOnPlay = false;
  int HideControlsOnPlayTimeOut = 10000;
  int HideControlsTimeOut = 5;
  int HideSongListTimeOut = 5;
  bool IntelligentTranspose = true;
  bool RemoveCountIn = false;
  bool RemoveCountInRadical = false;
  bool ExtendedPatches = false;
  bool QuickStart = false;
  int QuickStartAudioParseTime = 8000;
  int QuickStartAudioPeakIdx = 2;
  int QuickStartAudioPeakVal = 3276;  // derived from QuickStartAudioPeakIdx
  bool SuperQuickStart = false;
  int QS_DelayFor10Events = 15;
  int QS_SysexDelay = 30;
  TAlphaColor SIPFontColor = 0xFFC0C0C0;
  TAlphaColor SIPSelectionColor = 0xFFFF0000;
  bool SLDoubleClickDisable = false;
  TAlphaColor SLBackgroundColor = 0xFF4F4F4F;
  TAlphaColor SLFontColor = 0xFFFFFFF4;
  TAlphaColor SLPlayedSelColor = 0xFF0000CD;
  bool SongListAutoIncrement = false;
  bool SongListShowGenre = true;
  bool SongListShowInterpret = true;
  bool SongListShowNumber = true;
  double SLColumn0Width = 40;  // values "SongListColWidth0".."SongListColWidth3"
  double SLColumn1Width = 90;
  double SLColumn2Width = 90;
  double SLColumn3Width = 78;
  bool LoadAfterPlayEnds = false;
  bool LoadAfterPlayEndsAutoInc = false;
  QString SongList1FileName;
  QString SongList2FileName;
  QString SongList3FileName;
  double SongListWidth = 320;
  bool SwapGenre = false;
  bool SoloBassNDrums = false;
  bool SpaceForPlayStop = false;
  int SourceDataElements = 100;
  bool TransposeSaveChanges = true;
  bool UnloadSongAfterPlay = true;
  bool WordBoxSearch = false;
  int YamahaMotifPreRollTime = 300;
  int ChordTextArrayElm = -1;
  QStringList ChordTextArray;
  int InfoTextArrayElm = -1;
  QStringList InfoTextArray;
  bool UseGermanChords = false;

  // Stored state that the program reads at start and never writes.
  bool MOTUSlowMIDISpeed = true;
  int MaxAudioTracks = 32;
  int AutoEndingMeasures = 4;
  int CharSetIndex = 0;
  bool ClearSelection = true;
  QString DefaultBackgroundFile;
  int MidiChannelForNotelessTracks = 10;
  bool MidiRemoteCtrlVolumeLasso = false;
  TAlphaColor MainBackgroundColor = 0xFFB6B6B6;
  TAlphaColor MainTextCommentsColor = 0xFF000000;
  TAlphaColor MainTextBracketsCurlyBackground = 0xFFFFFE00;
  TAlphaColor MainTextBracketsCurlyColor = 0xFFFE0000;
  bool MainTextBracketsCurlyShow = false;
  TAlphaColor MainTextBracketsRoundBackground = 0xFF00FFFE;
  TAlphaColor MainTextBracketsRoundColor = 0xFF000040;
  bool MainTextBracketsRoundShow = false;
  TAlphaColor MainTextBracketsSquareBackground = 0xFF00FE00;
  TAlphaColor MainTextBracketsSquareColor = 0xFF007F00;
  bool MainTextBracketsSquareShow = false;
  bool MainTextBracketsUnderlined = false;
  TAlphaColor MainTextSelColor = 255;
  TAlphaColor MainTextSelBackColor = 0xFF000000;
  TAlphaColor MainRTFBackColor = 0xFFB6B6B6;
  bool MainRTFReadBackColor = true;
  bool JumpToNextMeasure = false;
  bool ShowSongNameOnLyrics = true;
  int MidiOutputPriority = 0;
  int ScalePictures = 0;
  bool GeneralMidiCheck = false;
  bool QuickLoop = false;
  bool RTFScrollCorrect = false;
  TAlphaColor SIPBackgroundColor = 0xFF2D2D2D;
  bool SIPFontBold = false;
  int SIPFontHeight = 24;
  bool SIPFontItalic = false;
  QString SIPFontName = QStringLiteral("Times New Roman");
  int SIPFontSize = 16;
  bool SIPFontStrikeout = false;
  bool SIPFontUnderline = false;
  bool SLFontBold = true;
  int SLFontHeight = -15;
  bool SLFontItalic = false;
  QString SLFontName = QStringLiteral("Arial");
  int SLFontSize = 11;
  bool SLFontStrikeout = false;
  bool SLFontUnderline = false;
  TAlphaColor SLSelectionColor = 0xFF6F8EA2;
  bool SongListUpdateAll = false;
  bool SongListUpdateAudioOffset = true;
  bool SongListUpdateLayerData = false;
  bool SongListUpdateLoopStr = true;
  bool SongListUpdateMixLevels = true;
  bool SongListUpdateRemoteKBMS = false;
  bool SongListUpdateRoutingAudio = true;
  bool SongListUpdateRoutingMIDI = true;
  bool SongListUpdateTempo = false;
  bool SongListUpdateTranspose = false;
  bool UseAudioMasterLimiter = false;
  bool UseDefaultBackground = false;
  bool WideScrollBar = false;
  bool MidiRemoteIgnoreAfterTouch = true;

  // Not stored: switched by menu toggles or fixed at start.
  bool IgnoreRoutingFromSonglist = false;
  bool LyricsOnlyFromFile = false;
  bool ShowRemainingTime = true;
  bool SkipChords = true;
  bool VSTiEnabled = false;
};

// Shifts of the display against the sound, and of a route's events, beyond a
// second either way put the shown beat and lyric more than a beat off at any
// tempo above 60 BPM (and would overflow the position sums).
constexpr int kMaxDisplayShiftMs = 1000;

// SoloDimmer for a stored "SoloDimmerIdx": (index + 3) * 10 / 4 for 1..6, else 0.
int SoloDimmerFromIndex(int index);
// Peak gate of the first audible position for a stored "QuickStartAudioPeakIdx".
int QuickStartPeakFromIndex(int index);
