/*
 * Builds the widgets of a findings details window: a styled window with close shortcuts, a scroll
 * area, and one framed box per incident. incidentBox reads several findings by index from the
 * incident. The lead gives the title, message and advice; another finding gives the location; a
 * chain finding gives the decoded layers; and the remaining members give extra facts. Text passes
 * through shown or qs before display, and labels use plain-text format. Long text goes into a
 * CodeBox, which sizes itself to its wrapped lines up to 12 and scrolls beyond that.
 */
#include "ui/IncidentView.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/TextEscapes.h"
#include "report/FindingText.h"
#include "ui/ShownText.h"

namespace quillon::ui {

namespace {

QString qs(const std::string& text) {
    return shownText(text);
}

QString tr(const char* text) {
    // Every string built here is translated in the "IncidentView" context.
    return QCoreApplication::translate("IncidentView", text);
}

// A read-only, selectable box in the fixed-pitch font, as high as its text up to 12 lines.
// Lines `text` takes when wrapped as the box wraps it, at `width` pixels.
int wrappedLines(const QString& text, const QFont& font, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int lines = 0;
    // Each newline-separated paragraph is laid out on its own, as the box lays out its blocks.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each created line is given the full width, which decides how much of the paragraph it
        // takes.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
            // This leaves only the current paragraph's loop; later paragraphs still add lines, so
            // the total can pass 12 and the caller clamps it.
            if (lines > 12) {
                break;
            }
        }
        layout.endLayout();
        lines = std::max(lines, 1);
    }
    return lines;
}

// A read-only, selectable monospaced box as high as its text wraps at its own width, up to 12
// lines; a longer text scrolls inside it.
class CodeBox final : public QPlainTextEdit {
  public:
    CodeBox(const QString& text, QWidget* parent) : QPlainTextEdit(text, parent), text_(text) {}

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        // The text area is the viewport width less the document margin on both sides.
        const qreal width = viewport()->width() - 2 * document()->documentMargin();
        // Skipped when the width is unchanged, since setting the height resizes the box again at
        // the same width; fittedWidth_ starting at -1 makes the first real width count.
        if (width <= 0 || width == fittedWidth_) {
            return;
        }
        fittedWidth_ = width;
        const int lines = std::min(wrappedLines(text_, font(), width), 12);
        // For example, 3 wrapped lines at 15-pixel spacing, with margin 4 and frame 1, give 45 + 8
        // + 2 + 8 = 63 pixels.
        setFixedHeight(lines * QFontMetrics(font()).lineSpacing() +
                       2 * int(document()->documentMargin()) + 2 * frameWidth() + 8);
    }

  private:
    QString text_;
    qreal fittedWidth_ = -1;
};

}  // namespace

NamedColor severityColor(core::Severity severity) {
    switch (severity) {
        case core::Severity::critical:
        case core::Severity::high:
            return NamedColor::systemRed;
        case core::Severity::medium:
            return NamedColor::systemOrange;
        case core::Severity::low:
            break;
    }
    // Low, and any value outside the listed cases, fall back to the muted label color.
    return NamedColor::secondaryLabel;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  bool selectable) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // Plain text, so markup in finding text is shown literally and never rendered.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleColor(color)));
    // Selection is opt-in, so badges and captions stay unselectable.
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    return label;
}

QPlainTextEdit* codeBox(const QString& text, const QString& accessibleName, Appearance appearance,
                        QWidget* parent) {
    auto* box = new CodeBox(text, parent);
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Long tokens (base64, hex) wrap anywhere rather than run off the side.
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->setAccessibleName(accessibleName);
    box->setObjectName(QStringLiteral("codeBox"));
    box->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px "
                                      "solid %3; border-radius: 6px; padding: 4px; }")
                           .arg(styleColor(namedColor(NamedColor::windowBackground, appearance)),
                                styleColor(namedColor(NamedColor::label, appearance)),
                                styleColor(namedColor(NamedColor::separator, appearance, 0.6))));
    // Until it is laid out: a line per line of text, up to 12.
    const QFontMetrics metrics(box->font());
    // Counts hard newlines only: text with 3 newlines starts 4 lines high, and text with 30 starts
    // at 12.
    const int lines = std::clamp(static_cast<int>(text.count(QLatin1Char('\n'))) + 1, 1, 12);
    // A first height only; CodeBox's resizeEvent replaces it with one from the wrapped text once
    // the box has a width.
    box->setFixedHeight(lines * metrics.lineSpacing() + 2 * int(box->document()->documentMargin()) +
                        12);
    return box;
}

// People read the text defanged, cut to a size a window can hold, control characters shown.
QString shown(std::string_view text, std::size_t limit) {
    // Defanged before cutting, so the limit applies to the defanged text; control characters are
    // made visible after the cut.
    return QString::fromStdString(
        platform::showControls(platform::cutUtf8(core::defang(text), limit), true));
}

std::string whatToDo(const core::Finding& finding) {
    // A finding's own remediation always takes precedence over the generic advice.
    if (!finding.remediation.empty()) {
        return finding.remediation;
    }
    // Rule ids starting with "xcodespy" get build-phase advice, and every other rule gets the
    // file-level advice below.
    if (finding.ruleId.starts_with("xcodespy")) {
        return "Open the project's build phases and remove every script you did not add; restore " +
               finding.location.file + " from a trusted copy before building again.";
    }
    return "Open " + finding.location.file +
           " and check the lines this rule names. If you did not write them, restore the file "
           "from a trusted copy before building again; if you did, accept the finding.";
}

void setUpDetailsWindow(QWidget* window, const QString& title, const QString& objectName,
                        Appearance appearance) {
    window->setWindowTitle(title);
    // One shortcut per key: two on the same key would cancel each other.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // Each shortcut is parented to the window, so it lives as long as the window does.
        QObject::connect(new QShortcut(keys, window), &QShortcut::activated, window,
                         &QWidget::close);
    }
    // The object name scopes the background rule to this window, so child widgets do not pick it
    // up.
    window->setObjectName(objectName);
    // A plain QWidget paints a style-sheet background only with this attribute set.
    window->setAttribute(Qt::WA_StyledBackground);
    window->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: %2; }")
            .arg(objectName, styleColor(namedColor(NamedColor::windowBackground, appearance))));
    // An initial size only; the user can resize the window.
    window->resize(760, 640);
}

QScrollArea* detailsScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Content is sized to the viewport, so with the horizontal bar off, labels wrap to the window
    // width instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The viewport is left unfilled so the window's background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// A classic listing's line without its own severity label ("HIGH: Xcode project file"): the
// box's badge gives the incident's, which is what counts.
static std::string withoutListingLabel(std::string_view line) {
    // Case-sensitive, and at most one prefix is removed: "HIGH: HIGH: x" becomes "HIGH: x", and
    // "high: x" is left as is.
    for (const std::string_view label : {"CRITICAL: ", "HIGH: ", "MEDIUM: ", "LOW: ", "INFO: "}) {
        if (line.starts_with(label)) {
            line.remove_prefix(label.size());
            break;
        }
    }
    return std::string(line);
}

QFrame* incidentBox(const std::vector<core::Finding>& findings, const scan::Incident& incident,
                    Appearance appearance, QWidget* parent) {
    // incident.lead, where, chain and every member must be valid indices into findings.
    const core::Finding& finding = findings[incident.lead];
    const core::Finding& place = findings[incident.where];
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("findingBox"));
    // The fingerprints are stored as properties so a box can be found for a given finding or
    // incident.
    box->setProperty("fingerprint", qs(finding.fingerprint));
    box->setProperty("incident", qs(incident.fingerprint));
    // The badge color follows the incident's severity, not the lead finding's.
    const QColor color = namedColor(severityColor(incident.severity), appearance);
    box->setStyleSheet(
        QStringLiteral("QFrame#findingBox { background: %1; border: 1px solid %2; "
                       "border-radius: 10px; }")
            .arg(styleColor(namedColor(NamedColor::controlBackground, appearance)),
                 styleColor(namedColor(severityColor(incident.severity), appearance, 0.35))));
    const QString severity = qs(std::string(core::severityName(incident.severity))).toUpper();
    // A screen reader hears the severity and the title together, for example HIGH followed by the
    // title.
    box->setAccessibleName(QStringLiteral("%1: %2").arg(severity, qs(finding.title)));
    const QColor labelColor = namedColor(NamedColor::label, appearance);
    const QColor secondary = namedColor(NamedColor::secondaryLabel, appearance);

    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    auto* badge = textLabel(severity, systemFont(11, QFont::Bold), color, box);
    badge->setObjectName(QStringLiteral("severity"));
    // The badge stays on one line, while the title takes the row's spare width (stretch 1) and
    // wraps.
    badge->setWordWrap(false);
    auto* title = textLabel(qs(finding.title), systemFont(14, QFont::DemiBold), labelColor, box);
    title->setObjectName(QStringLiteral("title"));
    titleRow->addWidget(badge, 0, Qt::AlignTop);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* where = textLabel(qs(report::describeLocation(place.location)), systemFont(12), secondary,
                            box, true);
    where->setObjectName(QStringLiteral("location"));
    column->addWidget(where);
    if (!finding.message.empty()) {
        // The message loses any leading listing label and is cut to 1200 before display.
        auto* what = textLabel(shown(withoutListingLabel(finding.message), 1200), systemFont(12),
                               labelColor, box, true);
        what->setObjectName(QStringLiteral("message"));
        column->addWidget(what);
    }
    // The chain as a ladder: what the project holds, then each layer it decodes to.
    const std::string& evidence = finding.evidence.empty() ? place.evidence : finding.evidence;
    if (!evidence.empty()) {
        column->addWidget(
            textLabel(tr("Evidence"), systemFont(11, QFont::DemiBold), secondary, box));
        column->addWidget(
            codeBox(shown(withoutListingLabel(evidence)), tr("Evidence"), appearance, box));
    }
    int index = 0;
    // Layers come from the chain finding and are numbered from 1 in stored order.
    for (const auto& layer : findings[incident.chain].layers) {
        ++index;
        const QString caption = tr("Decoded layer %1 (%2)").arg(index).arg(qs(layer.method));
        column->addWidget(textLabel(caption, systemFont(11, QFont::DemiBold), secondary, box));
        column->addWidget(codeBox(shown(layer.text), caption, appearance, box));
    }
    // The other rules it tripped, as facts of the one incident.
    QStringList facts;
    for (const std::size_t member : incident.members) {
        // The lead already supplies the title, so it is left out of the facts.
        if (member == incident.lead) {
            continue;
        }
        const core::Finding& fact = findings[member];
        // Each fact's title is cut to 200, so the joined line stays bounded per member.
        facts << tr("%1 (%2)").arg(shown(fact.title, 200),
                                   qs(std::string(core::severityName(fact.severity))));
    }
    if (!facts.isEmpty()) {
        auto* also = textLabel(tr("Also: %1").arg(facts.join(QStringLiteral("; "))), systemFont(12),
                               secondary, box, true);
        also->setObjectName(QStringLiteral("facts"));
        column->addWidget(also);
    }
    // Always shown, since whatToDo returns text for every finding.
    auto* todo = textLabel(tr("What to do: %1").arg(shown(whatToDo(finding), 1200)), systemFont(12),
                           labelColor, box, true);
    todo->setObjectName(QStringLiteral("remedy"));
    column->addWidget(todo);
    return box;
}

}  // namespace quillon::ui
