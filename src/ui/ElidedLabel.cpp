/*
 * Shows a one-line label whose visible text is the stored full text shortened to the widget's
 * current width, with the full text as its tooltip. refresh re-elides the text on construction, on
 * resize and on a font change.
 */
#include "ui/ElidedLabel.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <cmath>

namespace quillon::ui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent), full_(text), mode_(mode) {
    setTextFormat(Qt::PlainText);
    // An Ignored horizontal policy lets a layout give the label less than its full text width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    refresh();
}

QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Rounded up: a width rounded down would elide the text it was measured for.
    const int advance = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
    return QSize(advance + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // sizeHint depends on the font, so the layout must ask for it again.
        updateGeometry();
        refresh();
    }
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::refresh() {
    // The width is zero before the first layout; a large width keeps the text whole instead of
    // eliding it to nothing.
    const int available = width() > 0 ? width() : 10000;
    setText(fontMetrics().elidedText(full_, mode_, available));
    setToolTip(full_);
}

}  // namespace quillon::ui
