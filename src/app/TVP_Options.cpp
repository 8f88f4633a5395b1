// The options dialog's window: its pages and controls as designed (German
// captions), the English captions, and the mouse events that the pages use.
#include "app/TVP_Options.h"

#include <QAction>
#include <QColor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/TVP_Main.h"

// The main window's PanelTimeOutHeld reads this pointer and keeps the control panel shown while
// the dialog is visible, so it must not outlive the dialog.
TOptionsForm* OptionsForm = nullptr;

// Clears the global pointer just when it refers to this dialog, so destroying another instance
// leaves it intact.
TOptionsForm::~TOptionsForm() {
  if (OptionsForm == this) OptionsForm = nullptr;
}
// When set, ShowModal calls this in place of the blocking exec, so a test can work on the dialog
// and return.
std::function<void(TOptionsForm&)> TOptionsForm::ShowModalForTests;

using tvp::ui::TButton;
using tvp::ui::TLabel;

namespace {

// Both ends are included: Numbers(2, 9) gives the eight texts "2" to "9", so the value 5 is at
// index 3. With first above last the list is empty.
QStringList Numbers(int first, int last) {
  QStringList items;
  for (int i = first; i <= last; ++i) items << QString::number(i);
  return items;
}

// Gives the widget its layout, which Check and Group look for when they add what they create. It
// has to be called before them, or their boxes would lie unplaced on the parent.
QVBoxLayout* Column(QWidget* w) {
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(2);
  return layout;
}

// Rows of one height in a list.
class TRowHeightDelegate : public QStyledItemDelegate {
 public:
  // The delegate belongs to its parent, which matters because a view doesn't take ownership of the
  // delegate it is given.
  TRowHeightDelegate(QObject* parent, int height) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

// Whether the machine's fonts draw every character of `text` in `font`, a
// fallback font included.
bool Drawable(const QString& text, const QFont& font) {
  // Laying the text out as one line makes Qt choose the fonts, fallbacks included, and the glyph
  // runs then show the result. Glyph index 0 is the font's entry for a missing character. An empty
  // text has no runs and counts as drawable.
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns())
    for (const quint32 glyph : run.glyphIndexes())
      if (glyph == 0) return false;  // the missing-glyph box, or nothing
  return true;
}

// A label beside its box in one row.
QWidget* Row(QWidget* parent, QWidget* label, QWidget* box) {
  // Adding the label and the box to the layout makes them children of the new row, whatever parent
  // they were created with. The label takes the spare width, so the boxes of a group line up at
  // the right.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label, 1);
  layout->addWidget(box);
  return row;
}

}  // namespace

// Builds everything with German captions and collects the English ones in englishTexts_ on the
// way. FormCreate then swaps them in if needed, and the size is fitted last, because the captions
// of the chosen language decide how much room the pages need.
TOptionsForm::TOptionsForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("OptionsForm"));
  setWindowTitle(QStringLiteral("Einstellungen"));
  englishTexts_.emplace_back(this, QStringLiteral("Settings"));
  // CustomizeWindowHint drops the default title bar parts, and only the title is asked for again,
  // so there is no close button in the bar.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  auto* layout = new QVBoxLayout(this);
  TabControl = new QTabWidget(this);
  TabControl->setObjectName(QStringLiteral("TabControl"));
  layout->addWidget(TabControl, 1);
  // Registers the page widget itself for the English caption; FormCreate finds the tab through it.
  // A null English text means that the caption is the same in both languages, a convention that
  // Check, Label and Group share.
  const auto page = [this](const char* name, const char* de, const char* en) {
    auto* w = new QWidget(TabControl);
    w->setObjectName(QString::fromLatin1(name));
    TabControl->addTab(w, QString::fromUtf8(de));
    if (en) englishTexts_.emplace_back(w, QString::fromUtf8(en));
    return w;
  };
  TI_General = page("TI_General", "Allgemein", "General");
  TI_Controls = page("TI_Controls", "Bedienfeld", "Controls");
  TI_Player = page("TI_Player", "Player", nullptr);
  TI_Lyrics = page("TI_Lyrics", "Lyrics", nullptr);
  TI_AudioMIDI = page("TI_AudioMIDI", "Audio / MIDI", nullptr);
  // The builders put their controls on the pages made above, so the pages come first. Each builder
  // also installs this dialog as event filter on the widgets whose presses it needs.
  BuildGeneralPage();
  BuildControlsPage();
  BuildPlayerPage();
  BuildLyricsPage();
  BuildAudioMidiPage();

  auto* bar = new QWidget(this);
  auto* bottom = new QHBoxLayout(bar);
  bottom->setContentsMargins(0, 0, 0, 0);
  // The bar has its layout by now, so Check adds the box to it. The stretch factor set next needs
  // the box to be in that layout, and it pushes the two buttons to the right.
  CB_SwitchToEnglish = Check(bar, "CB_SwitchToEnglish", "Menüs und Texte in Englisch", "Menues and text in english");
  bottom->setStretchFactor(CB_SwitchToEnglish, 1);
  // The note comes once the click has changed the box: a modal box opened
  // by the press would swallow the release, and the box would never change.
  QObject::connect(CB_SwitchToEnglish, &QCheckBox::clicked, this, [this] { CB_SwitchToEnglishClick(); });
  Btn_Cancel = new TButton(bar, QStringLiteral("Btn_Cancel"), QStringLiteral("Abbrechen"));
  englishTexts_.emplace_back(Btn_Cancel, QStringLiteral("Cancel"));
  Btn_Close = new TButton(bar, QStringLiteral("Btn_Close"), QStringLiteral("Schliessen"));
  englishTexts_.emplace_back(Btn_Close, QStringLiteral("OK"));
  for (TButton* b : {Btn_Cancel, Btn_Close}) b->SetFontColor(0xFF000000);
  bottom->addWidget(Btn_Cancel);
  bottom->addWidget(Btn_Close);
  layout->addWidget(bar);
  QObject::connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
  QObject::connect(Btn_Close, &QPushButton::clicked, this, [this] { Btn_CloseClick(); });

  // Has to follow all builders: it walks the list they filled and uses buttons and labels that the
  // last of them creates.
  FormCreate();
  // As designed, or larger where the fonts need more room for the pages.
  tvp::ui::FixSizeToContents(this, QSize(770, 575));
}

// The controls already carry the German texts, so with German chosen, or without a main window to
// ask, nothing is left to do.
void TOptionsForm::FormCreate() {
  if (!MainForm || MainForm->GermanLanguage) return;
  // The order of the tests matters. Check boxes and push buttons are both caught as
  // QAbstractButton. The dialog is a QWidget too, so it must be tested before the last branch,
  // which is meant for the tab pages and looks up their index.
  for (auto& [object, text] : englishTexts_) {
    if (auto* box = qobject_cast<QGroupBox*>(object)) {
      box->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
      button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
      label->setText(text);
    } else if (object == this) {
      setWindowTitle(text);
    } else if (auto* w = qobject_cast<QWidget*>(object)) {
      TabControl->setTabText(TabControl->indexOf(w), text);
    }
  }
  // Tooltips are not kept in englishTexts_, which holds one caption for each object, so these are
  // replaced by hand.
  Btn_UpMIDI->setToolTip(QStringLiteral("move up"));
  Btn_DownMIDI->setToolTip(QStringLiteral("move down"));
  L_MCSx->setToolTip(QStringLiteral("Sysexs on extra track (Format 0)"));
}

// Creates a box with its German caption and notes the English one if there is one. A parent with a
// layout gets the box appended, so the order of the calls on a page is the order on screen.
QCheckBox* TOptionsForm::Check(QWidget* parent, const char* name, const char* de, const char* en) {
  auto* box = new QCheckBox(QString::fromUtf8(de), parent);
  box->setObjectName(QString::fromLatin1(name));
  if (en) englishTexts_.emplace_back(box, QString::fromUtf8(en));
  if (parent->layout()) parent->layout()->addWidget(box);
  return box;
}

// Unlike Check this doesn't place the box in a layout; the caller does, mostly through Row beside
// a label.
QComboBox* TOptionsForm::Combo(QWidget* parent, const char* name, const QStringList& items) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->addItems(items);
  // Adding items to an empty box selects the first one. Resetting to -1 leaves the box without a
  // choice until a value is set.
  box->setCurrentIndex(-1);
  return box;
}

// Only creates the label and notes its English text. Placing it is up to the caller, since most
// labels go into a Row or a grid.
TLabel* TOptionsForm::Label(QWidget* parent, const char* name, const char* de, const char* en) {
  auto* label = new TLabel(parent, QString::fromLatin1(name), QString::fromUtf8(de));
  if (en) englishTexts_.emplace_back(label, QString::fromUtf8(en));
  return label;
}

// The group gets a column layout at once, so a Check with the group as parent lands inside it. The
// group itself is appended to the parent's layout if that exists.
QGroupBox* TOptionsForm::Group(QWidget* parent, const char* name, const char* de, const char* en) {
  auto* box = new QGroupBox(QString::fromUtf8(de), parent);
  box->setObjectName(QString::fromLatin1(name));
  if (en) englishTexts_.emplace_back(box, QString::fromUtf8(en));
  Column(box);
  if (parent->layout()) parent->layout()->addWidget(box);
  return box;
}

// An edit with an open-folder icon at its right end that runs onClick. The icon's action is named
// after the edit, so E_GemaDirectory has E_GemaDirectoryButton. The edit is not placed in a layout
// here.
QLineEdit* TOptionsForm::ButtonEdit(QWidget* parent, const char* name, std::function<void()> onClick) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  QAction* button = edit->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  button->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
  QObject::connect(button, &QAction::triggered, this, std::move(onClick));
  return edit;
}

void TOptionsForm::BuildGeneralPage() {
  auto* page = Column(TI_General);
  QGroupBox* lists = Group(TI_General, "GB_Songlists", "Songlisten", "Songlists");
  // Pointers to the three members let one loop create the rows and still store each edit under its
  // own name.
  QLineEdit** edits[3] = {&E_Songlist1, &E_Songlist2, &E_Songlist3};
  for (int i = 0; i < 3; ++i) {
    // The numbered names are built in temporaries that last until the end of each call. That is
    // enough, because Label and ButtonEdit convert them to strings of their own.
    const QByteArray n = QByteArray::number(i + 1);
    TLabel* label = Label(lists, ("L_Songlist" + n).constData(), ("Songliste " + n).constData(),
                          ("Songlist " + n).constData());
    // The lambda copies i, so each icon keeps the number of its own row after the loop has ended.
    QLineEdit* edit = ButtonEdit(lists, ("E_Songlist" + n).constData(), [this, i] {
      if (i == 0) E_Songlist1ButtonClick();
      else if (i == 1) E_Songlist2ButtonClick();
      else E_Songlist3ButtonClick();
    });
    edit->setMinimumWidth(520);
    *edits[i] = edit;
    lists->layout()->addWidget(Row(lists, label, edit));
  }
  CB_MaxEntries = Combo(lists, "CB_MaxEntries",
                        {"100", "200", "300", "400", "500", "600", "700", "800", "900", "1000", "1500", "2000",
                         "3000", "5000", "9999"});
  lists->layout()->addWidget(Row(lists,
                                 Label(lists, "L_MaxEntries", "Maximale Anzahl der Einträge in der Songliste",
                                       "Maximum allowed entries in song list"),
                                 CB_MaxEntries));

  QGroupBox* view = Group(TI_General, "GB_ViewOptions", "Darstellung", "View options");
  CB_SongListShowNumber = Check(view, "CB_SongListShowNumber", "Zeige Spalte mit Nummern", "Show numbers");
  CB_SongListShowInterpret = Check(view, "CB_SongListShowInterpret", "Zeige Spalte mit Interpret", "Show artist");
  CB_SongListShowGenre = Check(view, "CB_SongListShowGenre", "Zeige Spalte mit Genre", "Show rhythm (genre)");
  CB_SwapGenre = Check(view, "CB_SwapGenre", "Interpret mit Genre vertauschen",
                       "In song list, swap the column Artist with Rhythm");
  CB_JumpAfterSort = Check(view, "CB_JumpAfterSort", "Nach Sortierung zur ersten Position springen",
                           "Jump to first entry of song list after Sorting");
  CB_ReturnToSortByNumber = Check(view, "CB_ReturnToSortByNumber", "Sort nach Nummern beim Schliessen von Keys",
                                  "On closing 'Keys' - go back to Sort by Number");
  // Offers 2 to 9 seconds; the index is 2 less than the number shown.
  CB_HideSongListTimeOut = Combo(view, "CB_HideSongListTimeOut", Numbers(2, 9));
  view->layout()->addWidget(Row(view,
                                Label(view, "L_HideSongListTimeOut", "Songliste automatisch ausblenden nach (s)",
                                      "Auto-hide song list after a timeout of (s)"),
                                CB_HideSongListTimeOut));

  QGroupBox* gema = Group(TI_General, "GB_GEMA", " Gespielte Songs ", "Played songs");
  CB_GEMAList = Check(gema, "CB_GEMAList", "Gespielte Positionen in der Songliste markieren",
                      "Mark played positions in song list with different color");
  CB_GEMADoubles = Check(gema, "CB_GEMADoubles", "Doppelte Einträge in der Songliste auch markieren",
                         "Mark all positions that point to the same file");
  // The framework's named colours, each with its colour as item data.
  CB_SLPlayedSelColor = Combo(gema, "CB_SLPlayedSelColor", {});
  for (const QString& name : QColor::colorNames()) {
    // This name stands for a colour without opacity, which would be useless as a marking.
    if (name == QLatin1String("transparent")) continue;
    // The colour goes along as a 32-bit value with alpha, so it can be read from the item without
    // parsing the name again.
    CB_SLPlayedSelColor->addItem(name, QVariant::fromValue<uint32_t>(QColor(name).rgba()));
  }
  // The first colour added became the current one, so the choice is cleared again. The change
  // signal is connected further down, after the filling, and the handler doesn't run for any of
  // this.
  CB_SLPlayedSelColor->setCurrentIndex(-1);
  L_SLPlayedSelColor = Label(gema, "L_SLPlayedSelColor", "Farbe der markierten Positionen", "Color of marked positions");
  gema->layout()->addWidget(Row(gema, L_SLPlayedSelColor, CB_SLPlayedSelColor));
  CB_GEMAAutoSave = Check(gema, "CB_GEMAAutoSave", "Gespielte Positionen automatisch als Songliste speichern",
                          "Auto save the marked positions in a song list");
  L_GemaDirectory = Label(gema, "L_GemaDirectory", "Verzeichniss wo die gespielte Songs gespeichert werden",
                          "Directory where the marked songs are to be saved");
  E_GemaDirectory = ButtonEdit(gema, "E_GemaDirectory", [this] { E_GemaDirectoryButtonClick(); });
  E_GemaDirectory->setMinimumWidth(360);
  gema->layout()->addWidget(Row(gema, L_GemaDirectory, E_GemaDirectory));
  CB_NextFromGEMA = Check(gema, "CB_NextFromGEMA", "Vorschläge zum nächsten Song aus gespielten Songs",
                          "Suggestions for the next song from played songs lists");
  // The box exists and can be read or set like the others, but an explicit hide lasts when the
  // page is shown, and a hidden widget takes no room in the layout.
  CB_NextFromGEMA->hide();
  page->addStretch(1);

  // The filter reports the press on this box to CB_GEMAListMouseDown, which runs before the box
  // changes its state.
  CB_GEMAList->installEventFilter(this);
  QObject::connect(CB_SLPlayedSelColor, &QComboBox::currentIndexChanged, this, [this] { CB_SLPlayedSelColorChange(); });
}

// One group in a column. The layout must be there before Group is called, since that is what
// places the group on the page; the stretch at the end keeps it at the top.
void TOptionsForm::BuildControlsPage() {
  auto* page = Column(TI_Controls);
  QGroupBox* g = Group(TI_Controls, "GB_MainControls", "Bedienfeld", "Settings");
  CB_UseControls = Check(g, "CB_UseControls", "Bedienfeld benutzen (Touch Screen Unterstützung)",
                         "Use controls (for touch screens)");
  CB_ShowControlsOnStart = Check(g, "CB_ShowControlsOnStart", "Bedienfeld beim Programm-Start anzeigen",
                                 "Show controls when program starts");
  CB_ShowControlsOn3Rows = Check(g, "CB_ShowControlsOn3Rows", "Bedienfeld mit Buttons auf 3 Reihen",
                                 "Show controls on only 3 rows");
  CB_ShowAltTrackBar = Check(g, "CB_ShowAltTrackBar", "Beim Ausblenden des Bedienfeldes Laufbalken zeigen",
                             "Show gauge when controls are hidden");
  CB_FKeysDown = Check(g, "CB_FKeysDown", "F-Tasten eingedrückt lassen", "Keep F-keys in down position");
  CB_HideControlsOnPlay = Check(g, "CB_HideControlsOnPlay", "Bedienfeld bei Play automatisch ausblenden",
                                "Hide controls when PLAY starts");
  CB_HideControlsTimeOut = Combo(g, "CB_HideControlsTimeOut", Numbers(2, 9));
  g->layout()->addWidget(Row(g,
                             Label(g, "L_HideControlsTimeOut", "Bedienfeld automatisch ausblenden nach (s)",
                                   "Auto-hide controls after a timeout of (s)"),
                             CB_HideControlsTimeOut));
  page->addStretch(1);
  // Its press is passed on by eventFilter to CB_UseControlsMouseDown.
  CB_UseControls->installEventFilter(this);
}

void TOptionsForm::BuildPlayerPage() {
  // Two columns: the general settings on the left, the list behaviour, the
  // times and the MIDI player on the right, so that every row has its height.
  auto* page = new QHBoxLayout(TI_Player);
  page->setContentsMargins(8, 4, 8, 4);
  // Plain containers for the two halves. Each takes an equal share of the width through the
  // stretch factor 1.
  auto* left = new QWidget(TI_Player);
  auto* right = new QWidget(TI_Player);
  page->addWidget(left, 1);
  page->addWidget(right, 1);
  QVBoxLayout* leftColumn = Column(left);
  QVBoxLayout* rightColumn = Column(right);
  // Column gives margins suited to a page or a group. The page's own layout has them here already,
  // so they are removed to avoid a double inset.
  for (QVBoxLayout* column : {leftColumn, rightColumn}) column->setContentsMargins(0, 0, 0, 0);
  QGroupBox* g = Group(left, "GB_PlayerGeneral", " Einstellungen ", "Settings");
  CB_SelectOnlyWhenStopped = Check(g, "CB_SelectOnlyWhenStopped", "LOAD nur bei gestoptem Player zulassen",
                                   "LOAD only when player is stopped");
  CB_CloseKeysOnLoad = Check(g, "CB_CloseKeysOnLoad", "Bei LOAD das Keys-Fenster schliessen",
                             "Close 'Keys' window on LOAD");
  CB_QuickStart = Check(g, "CB_QuickStart", "Quick-Start (schneller Vorlauf)", "Quick start");
  CB_SuperQuickStart = Check(g, "CB_SuperQuickStart", "Super Quick-Start", "Super quick start");
  CB_SpaceForPlayStop = Check(g, "CB_SpaceForPlayStop", "PLAY und STOP auch mit der Leertaste",
                              "PLAY and STOP with the \"Space\" key");
  CB_BlockTrackBar = Check(g, "CB_BlockTrackBar", "Transportbalken bei PLAY blockieren",
                           "Disable track bar during PLAY");
  CB_UnloadSongAfterPlay = Check(g, "CB_UnloadSongAfterPlay", "nach PLAY-Ende Song entfernen",
                                 "Unload song after PLAY ends");
  CB_SoloBassNDrums = Check(g, "CB_SoloBassNDrums", "Solo auf BASS und Drums", "Solo on Bass and Drums");
  CB_SoloDimmer = Combo(g, "CB_SoloDimmer", {"  0 dB", "-4 dB", "-5 dB", "-6 dB", "-7 dB", "-8 dB", "-9 dB"});
  g->layout()->addWidget(
      Row(g, Label(g, "L_SoloDimmer", "Audio-Pegel bei Solo Drums", "Audio level on Solo Drums"), CB_SoloDimmer));
  CB_QuickStartAudioPeakIndex =
      Combo(g, "CB_QuickStartAudioPeakIndex", {"-12 dB", "-16 dB", "-20 dB", "-25 dB", "-30 dB", "-40 dB"});
  L_QuickStartAudioPeakIndex =
      Label(g, "L_QuickStartAudioPeakIndex", "Gate für Audio Quick-Start", "Gate for audio quick start");
  g->layout()->addWidget(Row(g, L_QuickStartAudioPeakIndex, CB_QuickStartAudioPeakIndex));

  // Takes the height left over, so the group stays at the top instead of being spread out; the
  // right column ends in the same way.
  leftColumn->addStretch(1);

  QGroupBox* s = Group(right, "GB_PlayerSongList", " beim Abspielen der Haupt-Songlisten ", "Behaviour");
  CB_AutoPlay = Check(s, "CB_AutoPlay", "AutoPlay nach Load", "AutoPlay after LOAD");
  CB_SongListAutoIncrement = Check(s, "CB_SongListAutoIncrement", "nach Load nächste Position anwählen",
                                   "After LOAD goto next position");
  CB_LoadAfterPlayEnds = Check(s, "CB_LoadAfterPlayEnds", "nach Play-Ende gewählte Position laden",
                               "After PLAY ends LOAD selected position");
  CB_LoadAfterPlayEndsAutoInc = Check(s, "CB_LoadAfterPlayEndsAutoInc", "automatisch zum nächsten Song",
                                      "Auto jump to next position");

  QGroupBox* t = Group(right, "GB_TimeOuts", " Zeiten ", "Time outs");
  CB_FadeOutTime = Combo(t, "CB_FadeOutTime", Numbers(2, 9));
  t->layout()->addWidget(
      Row(t, Label(t, "L_FadeOutTime", "Fade-out Länge (in Sekunden)", "Fade-out time (in seconds)"), CB_FadeOutTime));
  // This caption stands in a row of its own as a heading for the pause below it, which is why it
  // is added to the layout directly.
  t->layout()->addWidget(Label(t, "L_SongChainMode1", "Abspielen im Songketten Modus:", "Song chain mode"));
  // Starts at 0, so here the index equals the number of seconds, unlike the time boxes that start
  // at 2.
  CB_SongChainPause = Combo(t, "CB_SongChainPause", Numbers(0, 9));
  t->layout()->addWidget(
      Row(t, Label(t, "L_SongChainMode2", "Pause zwischen Songs (s)", "Pause between songs (s)"), CB_SongChainPause));

  QGroupBox* m = Group(right, "GB_PlayerMidi", "MIDI Player", nullptr);
  CB_IntelligentTranspose =
      Check(m, "CB_IntelligentTranspose", "Intelligente Transponierung", "Inteligent transpose");
  CB_RemoveCountIn = Check(m, "CB_RemoveCountIn", "Vorzähler entfernen", "Remove count in");
  CB_RemoveCountInRadical = Check(m, "CB_RemoveCountInRadical", "Radikal entfernen", "Radical remove");
  CB_VSTiEnabled = Check(m, "CB_VSTiEnabled", "Roland Sound Canvas VA verwenden", nullptr);
  // Kept as a control but not displayed; its state can still be set and its signal still fires.
  CB_VSTiEnabled->hide();
  rightColumn->addStretch(1);

  // The presses on these four boxes go to their MouseDown handlers through eventFilter.
  for (QCheckBox* b : {CB_QuickStart, CB_RemoveCountIn, CB_LoadAfterPlayEnds, CB_SongListAutoIncrement})
    b->installEventFilter(this);
  // The toggled signal also comes when the program sets the box, not just on a click. The flag is
  // tested at each signal, so the handler can be switched off while values are being filled in.
  QObject::connect(CB_VSTiEnabled, &QCheckBox::toggled, this, [this] {
    if (vstiChangeAttached_) CB_VSTiEnabledChange();
  });
}

void TOptionsForm::BuildLyricsPage() {
  auto* page = Column(TI_Lyrics);
  QGroupBox* g = Group(TI_Lyrics, "GB_Lyrics", " Einstellungen ", "Settings");
  CB_ShowLyrics = Check(g, "CB_ShowLyrics", "Lyrics importieren und anzeigen", "Import and show lyrics");
  CB_LyricsMode = Check(g, "CB_LyricsMode", "Darstellung der Lyrics zeilenweise", "Lyrics in a line (no hyphens)");
  CB_SlashAsNewLine = Check(g, "CB_SlashAsNewLine", "Schrägstrich als \"Neue-Zeile\"", "Slash (/) as 'New-Line'");
  CB_UseGermanChords =
      Check(g, "CB_UseGermanChords", "Akkorde in deutsche Schreibweise (H)", "Use german chord names (H)");
  CB_ShowXFChords = Check(g, "CB_ShowXFChords", "XF Akkorde anzeigen", "Show XF chords");
  CB_ShowXFChordHelper = Check(g, "CB_ShowXFChordHelper", "XF Akkord-Hilfe (----) anzeigen", "Show XF chord helper");
  CB_LyricsSpotLine = Combo(g, "CB_LyricsSpotLine", Numbers(3, 12));
  L_LyricsSpotLine = Label(g, "L_LyricsSpotLine", "Aktive Zeile der markierten Lyrics", "Active line where text is selected");
  g->layout()->addWidget(Row(g, L_LyricsSpotLine, CB_LyricsSpotLine));
  CB_LyricsFontSize = Combo(g, "CB_LyricsFontSize",
                            {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"});
  L_LyricsFontSize = Label(g, "L_LyricsFontSize", "Schrfitgröße der angezeigten Lyrics", "Font size for the lyrics");
  g->layout()->addWidget(Row(g, L_LyricsFontSize, CB_LyricsFontSize));
  // A plain edit without an icon, so it is created directly; ButtonEdit would add a button to it.
  E_VirtualSynthDelay = new QLineEdit(g);
  E_VirtualSynthDelay->setObjectName(QStringLiteral("E_VirtualSynthDelay"));
  E_VirtualSynthDelay->setToolTip(QStringLiteral("nur für Midifiles"));
  E_VirtualSynthDelay->setMaximumWidth(80);
  g->layout()->addWidget(
      Row(g, Label(g, "L_VirtualSynthDelay", "Versatz Lyrics zur Musik (ms)", nullptr), E_VirtualSynthDelay));

  // Holds the two text groups side by side below the settings; the page's own layout is a column
  // and would stack them.
  auto* lists = new QWidget(TI_Lyrics);
  auto* listsLayout = new QHBoxLayout(lists);
  listsLayout->setContentsMargins(0, 0, 0, 0);
  page->addWidget(lists);
  // Builds a text group and hands the controls back through the reference parameters, which are
  // the dialog's members. The stem yields the names: "ChordText" gives E_ChordText, ChordTextList,
  // Btn_ChordTextAppend and Btn_ChordTextDelete.
  const auto textGroup = [&](const char* group, const char* de, const char* en, const char* stem, QLineEdit*& edit,
                             QListWidget*& list, TButton*& append, TButton*& del) {
    // Not made with Group, because that would install a column layout, and a widget can have just
    // one; this box needs a grid.
    auto* box = new QGroupBox(QString::fromUtf8(de), lists);
    box->setObjectName(QString::fromLatin1(group));
    englishTexts_.emplace_back(box, QString::fromUtf8(en));
    listsLayout->addWidget(box);
    auto* layout = new QGridLayout(box);
    const QString s = QString::fromLatin1(stem);
    edit = new QLineEdit(box);
    edit->setObjectName(QStringLiteral("E_") + s);
    list = new QListWidget(box);
    list->setObjectName(s + QStringLiteral("List"));
    append = new TButton(box, QStringLiteral("Btn_") + s + QStringLiteral("Append"), QStringLiteral("Hinzufügen"));
    englishTexts_.emplace_back(append, QStringLiteral("Append"));
    del = new TButton(box, QStringLiteral("Btn_") + s + QStringLiteral("Delete"), QStringLiteral("Löschen"));
    englishTexts_.emplace_back(del, QStringLiteral("Delete"));
    for (TButton* b : {append, del}) b->SetFontColor(0xFF000000);
    // The edit spans both columns of the first row, the two buttons share the second, and the list
    // spans the third.
    layout->addWidget(edit, 0, 0, 1, 2);
    layout->addWidget(append, 1, 0);
    layout->addWidget(del, 1, 1);
    layout->addWidget(list, 2, 0, 1, 2);
    // Mouse events of a list arrive at its viewport, so the filter has to sit there, and
    // eventFilter compares with the viewport as well.
    list->viewport()->installEventFilter(this);
  };
  textGroup("GB_TextPermitedInTranspose", " Texte in Akkordzeilen ", "Text in chord lines", "ChordText", E_ChordText,
            ChordTextList, Btn_ChordTextAppend, Btn_ChordTextDelete);
  textGroup("GB_TextToOverride", " Texte zum Überspringen ", " Text to override ", "InfoText", E_InfoText,
            InfoTextList, Btn_InfoTextAppend, Btn_InfoTextDelete);
  page->addStretch(1);

  CB_ShowLyrics->installEventFilter(this);
  QObject::connect(Btn_ChordTextAppend, &QPushButton::clicked, this, [this] { Btn_ChordTextAppendClick(); });
  QObject::connect(Btn_ChordTextDelete, &QPushButton::clicked, this, [this] { Btn_ChordTextDeleteClick(); });
  QObject::connect(Btn_InfoTextAppend, &QPushButton::clicked, this, [this] { Btn_InfoTextAppendClick(); });
  QObject::connect(Btn_InfoTextDelete, &QPushButton::clicked, this, [this] { Btn_InfoTextDeleteClick(); });
  // Connected after the sizes were added and the choice was cleared, so building the page doesn't
  // run the handler.
  QObject::connect(CB_LyricsFontSize, &QComboBox::currentIndexChanged, this, [this] { CB_LyricsFontSizeChange(); });
}

void TOptionsForm::BuildAudioMidiPage() {
  auto* page = Column(TI_AudioMIDI);
  GB_Audio = Group(TI_AudioMIDI, "GB_Audio", "Audio", nullptr);
  L_AudioDevice = Label(GB_Audio, "L_AudioDevice", "Gerät", "Output");
  CB_AudioDevice = Combo(GB_Audio, "CB_AudioDevice", {});
  CB_AudioDevice->setMinimumWidth(420);
  GB_Audio->layout()->addWidget(Row(GB_Audio, L_AudioDevice, CB_AudioDevice));
  // A label has no double-click signal, so eventFilter catches the double click and calls
  // L_AudioDeviceDblClick.
  L_AudioDevice->installEventFilter(this);

  // The MIDI outputs: available ports, the ports in use with their names, and
  // the default-output flag of each route.
  GB_MidiOutputs = Group(TI_AudioMIDI, "GB_MidiOutputs", " MIDI Ausgänge ", "MIDI outputs");
  // A grid with five columns: the available ports, the buttons that move them, the ports in use,
  // their names and the default boxes. The headings are in row 0, and the lists span rows 1 to 9.
  auto* outputs = new QWidget(GB_MidiOutputs);
  GB_MidiOutputs->layout()->addWidget(outputs);
  auto* grid = new QGridLayout(outputs);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(Label(outputs, "L_MidiPortList", "Verfügbare MIDI-Ausgänge", "Available MIDI outputs"), 0, 0);
  grid->addWidget(Label(outputs, "L_UsedMidiPortsList", "Benutzte MIDI-Ausgänge", "MIDI ouputs in use"), 0, 2);
  TLabel* nameHead = Label(outputs, "L_ChooseInstrument", "Name", nullptr);
  nameHead->setToolTip(QStringLiteral("MIDI Instrument"));
  grid->addWidget(nameHead, 0, 3);
  TLabel* defaultHead = Label(outputs, "L_DefaultMIDIRoute", "D", nullptr);
  defaultHead->setToolTip(QStringLiteral("Default Routing"));
  grid->addWidget(defaultHead, 0, 4);
  // The three lists show their routes in rows of one height, and the default
  // boxes with their numbers stand in those rows.
  const int rowH = std::max(fontMetrics().height() + 2, style()->pixelMetric(QStyle::PM_IndicatorHeight) + 3);
  // All three lists come from here, so that a route has the same height and position in each. Nine
  // rows and the frame fit exactly: with rows of 20 and a frame of 1 the height is 9 * 20 + 2 =
  // 182.
  const auto listBox = [outputs, rowH](const char* name) {
    auto* list = new QListWidget(outputs);
    list->setObjectName(QString::fromLatin1(name));
    // The list is the delegate's parent and deletes it, as setItemDelegate doesn't take it over.
    list->setItemDelegate(new TRowHeightDelegate(list, rowH));
    list->setUniformItemSizes(true);
    list->setFixedHeight(9 * rowH + 2 * list->frameWidth());
    return list;
  };
  MidiPortListBox = listBox("MidiPortListBox");
  UsedMidiPortsListBox = listBox("UsedMidiPortsListBox");
  UsedMidiPortNamesListBox = listBox("UsedMidiPortNamesListBox");
  grid->addWidget(MidiPortListBox, 1, 0, 9, 1);
  grid->addWidget(UsedMidiPortsListBox, 1, 2, 9, 1);
  grid->addWidget(UsedMidiPortNamesListBox, 1, 3, 9, 1);
  // The buttons start disabled, since the lists are still empty and there is nothing to move.
  const auto button = [outputs](const char* name, const QString& caption) {
    auto* b = new TButton(outputs, QString::fromLatin1(name), caption);
    b->SetFontColor(0xFF000000);
    b->setEnabled(false);
    return b;
  };
  Btn_UseMIDI = button("Btn_UseMIDI", QStringLiteral(">>"));
  Btn_DontUseMidi = button("Btn_DontUseMidi", QStringLiteral("<<"));
  // An upturned V, where a font has one.
  const QString up = QString::fromUtf8("Ʌ");
  // Falls back to a plain caret where the character would come out as a missing-glyph box.
  Btn_UpMIDI = button("Btn_UpMIDI", Drawable(up, font()) ? up : QStringLiteral("^"));
  Btn_UpMIDI->setToolTip(QStringLiteral("nach oben"));
  Btn_DownMIDI = button("Btn_DownMIDI", QStringLiteral("V"));
  Btn_DownMIDI->setToolTip(QStringLiteral("nach unten"));
  // Row 4 stays empty between the pair that moves ports across and the pair that changes their
  // order.
  grid->addWidget(Btn_UseMIDI, 2, 1);
  grid->addWidget(Btn_DontUseMidi, 3, 1);
  grid->addWidget(Btn_UpMIDI, 5, 1);
  grid->addWidget(Btn_DownMIDI, 6, 1);
  auto* defaults = new QWidget(outputs);
  auto* defaultRows = new QVBoxLayout(defaults);
  // The top margin equals the list's frame, so the first cell starts level with the first list
  // row. Together with zero spacing and the fixed cell height this keeps box k beside row k.
  defaultRows->setContentsMargins(0, UsedMidiPortsListBox->frameWidth(), 0, 0);
  defaultRows->setSpacing(0);
  // The number k is the route as shown, 1 to 9, and also the index in L_MIDI and
  // CB_DefaultMIDIRoute. This loop doesn't fill an element 0, so other loops over these arrays
  // should start at 1 too.
  for (int k = 1; k <= 9; ++k) {
    auto* cell = new QWidget(defaults);
    cell->setFixedHeight(rowH);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    L_MIDI[k] = new TLabel(cell, QStringLiteral("L_MIDI%1").arg(k), QString::number(k));
    auto* box = new QCheckBox(cell);
    box->setObjectName(QStringLiteral("CB_DefaultMIDIRoute%1").arg(k));
    // Starts hidden, so at first just the number is seen in each row.
    box->hide();
    CB_DefaultMIDIRoute[k] = box;
    row->addWidget(L_MIDI[k]);
    row->addWidget(box);
    defaultRows->addWidget(cell);
  }
  // Absorbs the spare height; without it the cells could be moved apart and lose their rows.
  defaultRows->addStretch(1);
  grid->addWidget(defaults, 1, 4, 9, 1);

  GB_DefaultMidiRouting = Group(TI_AudioMIDI, "GB_DefaultMidiRouting", "Default MIDI Routing", nullptr);
  CB_UseDefaultMidiRouting = Check(GB_DefaultMidiRouting, "CB_UseDefaultMidiRouting", "Aktivieren", "Enable");
  // Nine routes by eighteen columns: column 0 for the name, 1 to 16 for the channels under their
  // own numbers, and 17 for the sysex.
  RoutingGrid = new QTableWidget(9, 18, GB_DefaultMidiRouting);
  RoutingGrid->setObjectName(QStringLiteral("RoutingGrid"));
  // The name column holds both heads of its row in either language.
  int nameW = 170;
  // Tries each heading for the outputs with each heading for the channels and keeps the widest
  // pair plus 16 for margins and gap. Texts 90 and 95 wide give 90 + 95 + 16 = 201, which replaces
  // the minimum of 170. The width therefore holds when FormCreate changes the language later.
  for (const char* de : {"MIDI-Ausgänge", "MIDI outputs"})
    for (const char* en : {"MIDI-Kanäle  -->", "MIDI channels -->"})
      nameW = std::max(nameW, fontMetrics().horizontalAdvance(QString::fromUtf8(de)) +
                                  fontMetrics().horizontalAdvance(QString::fromUtf8(en)) + 16);
  // Shared by the headings and the grid's columns; a different width in either would shift the
  // numbers away from their boxes.
  constexpr int kChannelW = 24;
  // The heads stand over the grid's columns: the same widths from the same left edge.
  auto* heads = new QWidget(GB_DefaultMidiRouting);
  auto* headRow = new QHBoxLayout(heads);
  // The left margin makes up for the grid's frame, so both rows of columns begin at the same x.
  headRow->setContentsMargins(RoutingGrid->frameWidth(), 0, 0, 0);
  headRow->setSpacing(0);
  auto* nameHeads = new QWidget(heads);
  nameHeads->setFixedWidth(nameW);
  auto* nameRow = new QHBoxLayout(nameHeads);
  nameRow->setContentsMargins(4, 0, 2, 0);
  nameRow->addWidget(Label(nameHeads, "L_MidiOutputNames", "MIDI-Ausgänge", "MIDI outputs"));
  nameRow->addStretch(1);
  nameRow->addWidget(Label(nameHeads, "L_MidiChannels", "MIDI-Kanäle  -->", "MIDI channels -->"));
  headRow->addWidget(nameHeads);
  // Headings are placed from left to right in the order of the calls, so the sixteen channels must
  // come before the sysex heading to match the columns.
  const auto head = [&](TLabel* label) {
    label->setFixedWidth(kChannelW);
    label->setAlignment(Qt::AlignCenter);
    headRow->addWidget(label);
  };
  for (int c = 1; c <= 16; ++c) head(new TLabel(heads, QStringLiteral("L_MC%1").arg(c), QString::number(c)));
  L_MCSx = new TLabel(heads, QStringLiteral("L_MCSx"), QStringLiteral("Sysexs"));
  L_MCSx->setToolTip(QStringLiteral("Sysexs auf  extra Spur (Format 0)"));
  head(L_MCSx);
  headRow->addStretch(1);
  GB_DefaultMidiRouting->layout()->addWidget(heads);

  // The grid's own headers are replaced by the labels above it, which can carry names, tooltips
  // and two captions over the first column.
  RoutingGrid->horizontalHeader()->hide();
  RoutingGrid->verticalHeader()->hide();
  // A style may set a minimum section size above the widths and heights used here, and smaller
  // values would then be raised to it. The minimum has to be lowered before the sizes are set.
  RoutingGrid->horizontalHeader()->setMinimumSectionSize(1);
  RoutingGrid->verticalHeader()->setMinimumSectionSize(1);
  RoutingGrid->verticalHeader()->setDefaultSectionSize(rowH);
  RoutingGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RoutingGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Cells are neither selected nor edited as text. A check box in a cell still answers a click,
  // since that doesn't depend on the edit triggers.
  RoutingGrid->setSelectionMode(QAbstractItemView::NoSelection);
  RoutingGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RoutingGrid->setColumnWidth(0, nameW);
  // Seventeen columns of 24 make 408. With a name column of 170 and a frame of 1, the fixed width
  // below comes to 170 + 408 + 2 = 580, so no scroll bar is needed.
  for (int c = 1; c < 18; ++c) RoutingGrid->setColumnWidth(c, kChannelW);
  for (int r = 0; r < 9; ++r) RoutingGrid->setRowHeight(r, rowH);
  // Every route and every channel in view, the sysex column included.
  RoutingGrid->setFixedSize(nameW + 17 * kChannelW + 2 * RoutingGrid->frameWidth(),
                            9 * rowH + 2 * RoutingGrid->frameWidth());
  // Every cell gets an item, enabled but without a box. The three routing cell methods work on
  // existing items and do nothing, or answer no, where there is none.
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 18; ++c) {
      auto* item = new QTableWidgetItem;
      item->setFlags(Qt::ItemIsEnabled);
      RoutingGrid->setItem(r, c, item);
    }
  GB_DefaultMidiRouting->layout()->addWidget(RoutingGrid);
  page->addStretch(1);
  CB_UseDefaultMidiRouting->installEventFilter(this);
  // Comes last, when the lists, buttons and grid of this page all exist.
  BuildMidiPageCommands();
}

// Takes the column first, while the table's item() takes the row first; the swap happens in this
// line and in the two methods below. A cell has a box exactly when its item can be checked by the
// user.
bool TOptionsForm::RoutingCellHasBox(int col, int row) const {
  const QTableWidgetItem* item = RoutingGrid->item(row, col);
  return item && (item->flags() & Qt::ItemIsUserCheckable);
}

// A cell without a box counts as unchecked, so callers needn't ask for the box first.
bool TOptionsForm::RoutingCellChecked(int col, int row) const {
  return RoutingCellHasBox(col, row) && RoutingGrid->item(row, col)->checkState() == Qt::Checked;
}

// The value of checked matters just when present is true. Removing a box also forgets its tick, so
// putting it back starts from the value passed then.
void TOptionsForm::SetRoutingCellBox(int col, int row, bool present, bool checked) {
  QTableWidgetItem* item = RoutingGrid->item(row, col);
  if (!item) return;
  if (present) {
    // setFlags replaces the whole set, so the enabled flag has to be given again.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  } else {
    item->setFlags(Qt::ItemIsEnabled);
    // Changing the flags alone would leave the box drawn, because the view paints one as long as
    // the item has a check state. An invalid value removes it.
    item->setData(Qt::CheckStateRole, QVariant());
  }
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  // This is the one event the filter consumes itself; the others are passed on.
  if (event->type() == QEvent::MouseButtonDblClick && watched == L_AudioDevice) {
    L_AudioDeviceDblClick();
    return true;
  }
  // The filters are installed while the pages are still being built, and other events can arrive
  // then. Leaving here for all but mouse presses and releases also protects the lines below, which
  // use both text lists and so need them to exist.
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
    return QDialog::eventFilter(watched, event);
  const bool press = event->type() == QEvent::MouseButtonPress;
  // The cast is valid because just press and release events get this far.
  const bool left = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  if (watched == ChordTextList->viewport() || watched == InfoTextList->viewport()) {
    // The list selects the item under the mouse first.
    const bool handled = QDialog::eventFilter(watched, event);
    QListWidget* list = watched == ChordTextList->viewport() ? ChordTextList : InfoTextList;
    // The call is queued, so it runs after the list has handled the event and its current item is
    // the new one. Press and release of any button both queue it. Being tied to this dialog, a
    // pending call is dropped if the dialog is destroyed.
    QMetaObject::invokeMethod(
        this, [this, list] { list == ChordTextList ? ChordTextListMouseDown() : InfoTextListMouseDown(); },
        Qt::QueuedConnection);
    return handled;
  }
  // The handlers run before the box itself sees the press, so isChecked still gives the old state
  // there. The event then goes on to the box, which changes as usual on the release.
  if (press && left) {
    if (watched == CB_GEMAList) CB_GEMAListMouseDown();
    else if (watched == CB_UseControls) CB_UseControlsMouseDown();
    else if (watched == CB_QuickStart) CB_QuickStartMouseDown();
    else if (watched == CB_ShowLyrics) CB_ShowLyricsMouseDown();
    else if (watched == CB_RemoveCountIn) CB_RemoveCountInMouseDown();
    else if (watched == CB_LoadAfterPlayEnds) CB_LoadAfterPlayEndsMouseDown();
    else if (watched == CB_SongListAutoIncrement) CB_SongListAutoIncrementMouseDown();
    else if (watched == CB_UseDefaultMidiRouting) CB_UseDefaultMidiRoutingMouseDown();
  }
  return QDialog::eventFilter(watched, event);
}

// Blocks until the dialog is closed and returns no result, so callers can't tell from this call
// how it was closed. With the test hook set, exec is skipped and the dialog is not shown by this
// method.
void TOptionsForm::ShowModal() {
  if (ShowModalForTests) {
    ShowModalForTests(*this);
    return;
  }
  exec();
}
