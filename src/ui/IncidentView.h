#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "core/Finding.h"
#include "scan/Incidents.h"
#include "ui/Palette.h"

class QLabel;
class QScrollArea;
class QPlainTextEdit;

// How an incident is shown wherever one is: a project's details and the check of the machine.
// Main thread only.
namespace quillon::ui {

// The colour of a severity's label and border.
NamedColor severityColor(core::Severity severity);

// A plain-text label that wraps, in `font` and `color`; selectable when asked.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  bool selectable = false);

// A read-only, selectable monospaced box as high as its text wraps at its own width, up to 12
// lines; a longer text scrolls inside it.
QPlainTextEdit* codeBox(const QString& text, const QString& accessibleName, Appearance appearance,
                        QWidget* parent);

// A text from a scanned file as people read it: defanged, cut to `limit` bytes, controls shown.
QString shown(std::string_view text, std::size_t limit = 4000);

// What to do about a finding: its own remedy, or for the classic rules a general one.
std::string whatToDo(const core::Finding& finding);

// Sets up a window of details (a project's, the machine's): its title, background, size, and
// closing with Esc and Ctrl+W (⌘W on the Mac, where Qt reads Ctrl as Command).
void setUpDetailsWindow(QWidget* window, const QString& title, const QString& objectName,
                        Appearance appearance);

// The transparent, vertically scrolling area such a window shows its content in.
QScrollArea* detailsScrollArea(QWidget* parent);

// An incident's box ("findingBox", property "fingerprint" the lead's): severity and most
// telling title, where, what, the evidence and each decoded layer as a ladder of code boxes,
// the other rules it tripped as facts ("Also: ..."), and what to do. Its layout is a
// QVBoxLayout to which the caller adds its own actions.
QFrame* incidentBox(const std::vector<core::Finding>& findings, const scan::Incident& incident,
                    Appearance appearance, QWidget* parent = nullptr);

}  // namespace quillon::ui
