// What a window shows, checked by the fonts' metrics: visible sibling labels
// and buttons that overlap, captions that do not fit their controls, button
// and label captions that cannot be read on their ground, and lines of a text
// view whose first character is hidden. Each check returns one text per
// fault, naming the control, so that a test reports every fault of a window
// at once.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

namespace tvp::test {

// Overlapping visible siblings among the labels, buttons, combo boxes, edits
// and sliders below `top`; those controls, group boxes and lists or grids cut by
// their parents (except the ones in `mayOverhang`, which stand beyond their
// parents by design); and captions that do not fit: a label's text (by word
// when it wraps; for our labels what they paint, a text cut with "…" or a rich
// text as laid out), a button's lines in its contents area, a check box's text
// and indicator, a combo box's current text, a group box's title.
QStringList LayoutFaults(QWidget* top, const QList<const QWidget*>& mayOverhang = {});

// Enabled push buttons and labels below `top` whose caption colour has a
// contrast ratio below 2.5 to the face or ground the window draws for them.
QStringList UnreadableCaptions(QWidget* top);

// Lines of `memo`, among those it shows, whose first character does not lie
// inside `clip` (the widget that clips the memo).
QStringList HiddenLineStarts(const QPlainTextEdit* memo, const QWidget* clip);

// The text of a widget for fault messages: its object name, else its class
// and its parent's name.
QString WidgetName(const QWidget* w);

}  // namespace tvp::test
