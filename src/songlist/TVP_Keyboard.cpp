// The on-screen keyboard window: its keys, the shift state and the search that
// a character key runs in the main list.
#include "songlist/TVP_Keyboard.h"

#include <QGridLayout>

// Turns taps on character keys into a growing search text and moves the main list to the matching
// row. The window holds no search text of its own: each key extends the string that belongs to the
// list's current order in the main form, which also does the searching. The constructor builds the
// keys from the kKeys table and keeps each character code in the key's tag. The main form creates
// the window once, hides and shows it again, and tells it through DoSortByNumber whether closing
// returns the list to number order.
TKeyboardForm* KeyboardForm = nullptr;

namespace {

constexpr int kKeySize = 44;
// Limits both the entry field and the text that is searched for, so the field can show the whole
// search.
constexpr int kMaxSearchLength = 12;

// Rows count from 0 within the character keys; the window puts them one grid row lower, under the
// entry field. The space bar with row 4, column 2 and span 6 thus fills columns 2 to 7 of grid row
// 5, between Shift and Del.
struct TKeyDef {
  const char* name;
  // The Unicode value of the character, for letters that of the capital. TS_1Click relies on this
  // when it adds 32 to get the small letter.
  int code;
  int row, col, span;
};

// German layout: digits and ß, QWERTZ with Ü, Ö, Ä, then . - + and the space bar.
const TKeyDef kKeys[] = {
    {"TS_1", 49, 0, 0, 1},    {"TS_2", 50, 0, 1, 1},     {"TS_3", 51, 0, 2, 1},    {"TS_4", 52, 0, 3, 1},
    {"TS_5", 53, 0, 4, 1},    {"TS_6", 54, 0, 5, 1},     {"TS_7", 55, 0, 6, 1},    {"TS_8", 56, 0, 7, 1},
    {"TS_9", 57, 0, 8, 1},    {"TS_0", 48, 0, 9, 1},     {"TS_ss", 223, 0, 10, 1}, {"TS_Q", 81, 1, 0, 1},
    {"TS_W", 87, 1, 1, 1},    {"TS_E", 69, 1, 2, 1},     {"TS_R", 82, 1, 3, 1},    {"TS_T", 84, 1, 4, 1},
    {"TS_Z", 90, 1, 5, 1},    {"TS_U", 85, 1, 6, 1},     {"TS_I", 73, 1, 7, 1},    {"TS_O", 79, 1, 8, 1},
    {"TS_P", 80, 1, 9, 1},    {"TS_UE", 220, 1, 10, 1},  {"TS_A", 65, 2, 0, 1},    {"TS_S", 83, 2, 1, 1},
    {"TS_D", 68, 2, 2, 1},    {"TS_F", 70, 2, 3, 1},     {"TS_G", 71, 2, 4, 1},    {"TS_H", 72, 2, 5, 1},
    {"TS_J", 74, 2, 6, 1},    {"TS_K", 75, 2, 7, 1},     {"TS_L", 76, 2, 8, 1},    {"TS_OE", 214, 2, 9, 1},
    {"TS_AE", 196, 2, 10, 1}, {"TS_Y", 89, 3, 1, 1},     {"TS_X", 88, 3, 2, 1},    {"TS_C", 67, 3, 3, 1},
    {"TS_V", 86, 3, 4, 1},    {"TS_B", 66, 3, 5, 1},     {"TS_N", 78, 3, 6, 1},    {"TS_M", 77, 3, 7, 1},
    {"TS_Dot", 46, 3, 8, 1},  {"TS_Minus", 45, 3, 9, 1}, {"TS_Plus", 43, 3, 10, 1}, {"TS_Space", 32, 4, 2, 6},
};

TButton* KeyButton(QWidget* parent, const QString& name, const QString& caption) {
  auto* b = new TButton(parent, name, caption);
  // Without a focus policy, a tap does not take the keyboard focus from the widget that has it.
  b->setFocusPolicy(Qt::NoFocus);
  b->setMinimumSize(kKeySize, kKeySize);
  b->SetBaseStyle(QStringLiteral("background-color: #3C3C3C; border: 1px solid #6A6A6A; border-radius: 4px;"));
  b->SetFontColor(tvp::ui::claWhite);
  return b;
}

}  // namespace

// As a child with the tool flag, the window stays above its owner and is destroyed with it.
TKeyboardForm::TKeyboardForm(TMainForm* owner) : QWidget(owner, Qt::Tool), main_(owner) {
  setObjectName(QStringLiteral("KeyboardForm"));
  setWindowTitle(QStringLiteral("Keys"));
  // The dark ground the white captions and the dark keys are made for; the
  // window is matched by its name, which its children do not share.
  setStyleSheet(QStringLiteral("#KeyboardForm { background-color: #202020; }"));
  setAttribute(Qt::WA_StyledBackground);
  auto* grid = new QGridLayout(this);
  grid->setSpacing(4);

  E_KeyEntry = new QLineEdit(this);
  E_KeyEntry->setObjectName(QStringLiteral("E_KeyEntry"));
  E_KeyEntry->setReadOnly(true);
  E_KeyEntry->setFocusPolicy(Qt::NoFocus);
  E_KeyEntry->setMaxLength(kMaxSearchLength);
  L_Sorted = new TLabel(this, QStringLiteral("L_Sorted"), QStringLiteral("Sortiert nach"));
  L_Sorted->SetFontColor(tvp::ui::claWhite);
  L_SortedBy = new TLabel(this, QStringLiteral("L_SortedBy"), QStringLiteral("Alphabet"));
  L_SortedBy->SetFontColor(tvp::ui::claWhite);
  // The entry field and the order above the keys.
  grid->addWidget(E_KeyEntry, 0, 0, 1, 6);
  grid->addWidget(L_Sorted, 0, 6, 1, 2);
  grid->addWidget(L_SortedBy, 0, 8, 1, 3);

  for (const TKeyDef& k : kKeys) {
    // The space key gets an empty caption, since its character would not be visible.
    const QString caption = k.code == 32 ? QString() : QString(QChar(k.code));
    TButton* b = KeyButton(this, QString::fromLatin1(k.name), caption);
    b->Tag = k.code;
    grid->addWidget(b, k.row + 1, k.col, 1, k.span);
    QObject::connect(b, &QPushButton::clicked, this, [this, b] { TS_1Click(b); });
    CharKeys.push_back(b);
  }
  TS_Shift = KeyButton(this, QStringLiteral("TS_Shift"), QStringLiteral("Shift"));
  grid->addWidget(TS_Shift, 5, 0, 1, 2);
  TS_Del = KeyButton(this, QStringLiteral("TS_Del"), QStringLiteral("Del"));
  grid->addWidget(TS_Del, 5, 8, 1, 2);
  TS_Close = KeyButton(this, QStringLiteral("TS_Close"), QStringLiteral("X"));
  grid->addWidget(TS_Close, 5, 10, 1, 1);
  QObject::connect(TS_Shift, &QPushButton::clicked, this, [this] { TS_ShiftClick(); });
  QObject::connect(TS_Del, &QPushButton::clicked, this, [this] { TS_DelClick(); });
  QObject::connect(TS_Close, &QPushButton::clicked, this, [this] { TS_CloseClick(); });
  adjustSize();
  // Comes last because it changes the texts of labels that must exist by then.
  FormCreate();
}

TKeyboardForm::~TKeyboardForm() {
  // The main form tests this pointer before it uses the window and creates a new one when it is
  // null, so it must not outlive the object.
  if (KeyboardForm == this) KeyboardForm = nullptr;
}

void TKeyboardForm::FormCreate() {
  DoSortByNumber = false;
  // The first opening places the window and clears this flag; later openings leave it where the
  // user moved it.
  PositionToBeSet = true;
  if (!main_->GermanLanguage) {
    L_Sorted->setText(QStringLiteral("Sorted by"));
    L_SortedBy->setText(QStringLiteral("Alphabet"));
  }
}

void TKeyboardForm::ShowSortedBy(TMainForm::TSortView View) {
  switch (View) {
    case TMainForm::TSortView::Genre: L_SortedBy->setText(QStringLiteral("Genre")); break;
    case TMainForm::TSortView::Interpret:
      L_SortedBy->setText(main_->GermanLanguage ? QStringLiteral("Interpret") : QStringLiteral("Artist"));
      break;
    case TMainForm::TSortView::Alphabet: L_SortedBy->setText(QStringLiteral("Alphabet")); break;
    default: break;
  }
}

void TKeyboardForm::TS_1Click(TButton* Sender) {
  if (!Sender) return;
  QString* search = nullptr;
  // The orders are tested in the same sequence as in TypeAheadColumn, so the string and the
  // searched column belong together. In number or date order there is neither, and the key does
  // nothing.
  if (main_->SortByAlphabet)
    search = &main_->SongNameStr;
  else if (main_->SortByGenre)
    search = &main_->GenreStr;
  else if (main_->SortByInterpret)
    search = &main_->InterpretStr;
  const int col = main_->TypeAheadColumn();
  if (!search || col == 0) return;

  const int c = Sender->Tag;
  QString text;
  // The first character stays a capital. Later letters become small unless Shift is on: 65 (A)
  // gives 97 (a) and 220 (Ü) gives 252 (ü). Codes below 65 have no small form, and ß (223) already
  // is one; adding 32 would make it ÿ (255).
  if (search->isEmpty())
    text = QString(QChar(c));
  else
    text = *search + QChar(c < 65 || c == 223 || TS_Shift->Tag == 1 ? c : c + 32);
  // At twelve characters a further key is cut off again, and the same text is searched once more.
  text.truncate(kMaxSearchLength);
  E_KeyEntry->setText(text);
  // The search ignores case, so Shift changes the shown text but not the match. The string is
  // stored only on a match: if "Ab" is stored and "Abx" finds nothing, the field shows "Abx", but
  // the next key c makes "Abc".
  const int row = main_->FindTypeAheadRow(col, text);
  if (row > 0) {
    *search = text;
    main_->BringSongListRowIntoView(row);
  }
}

void TKeyboardForm::TS_ShiftClick() {
  // The tag is the shift state that TS_1Click reads. It stays on, shown in red, until Shift is
  // pressed again.
  TS_Shift->Tag = TS_Shift->Tag == 1 ? 0 : 1;
  TS_Shift->SetFontColor(TS_Shift->Tag == 1 ? tvp::ui::claRed : tvp::ui::claWhite);
}

void TKeyboardForm::TS_DelClick() { main_->TS_DeleteClick(); }

void TKeyboardForm::TS_CloseClick() {
  hide();
  // Set at opening when the list had to leave number or date order for the search; the window
  // itself is kept for the next opening.
  if (DoSortByNumber) main_->PMSort_NumericClick();
}
