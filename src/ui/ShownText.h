#pragma once

#include <QString>
#include <string_view>

#include "platform/TextEscapes.h"

namespace quillon::ui {

// A name or text from a scanned project (a folder name, a path, a reason) for a label or a
// dialog: one line, with controls, bidirectional overrides and invisible characters shown as
// escapes, so that no name can reorder, hide or fake what the window says.
inline QString shownText(std::string_view text) {
    return QString::fromStdString(platform::showControls(text, false));
}

}  // namespace quillon::ui
