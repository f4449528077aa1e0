/*
 * Builds the dashboard's card for one project and the card shown when no project is monitored.
 * cardState chooses the status text, status colour, tint and last-scan line from the monitor's
 * flags. The ProjectCard constructor turns that state into style sheets, labels, an optional
 * rescan spinner and an accessible name and description. After construction, only the last-scan
 * line changes, through setLastScanText. Mouse, keyboard and context-menu input become the three
 * request signals, and whatever is connected to them decides what happens next.
 */
#include "ui/ProjectCard.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "platform/RelativeDate.h"
#include "ui/ElidedLabel.h"
#include "ui/ShownText.h"

namespace quillon::ui {

namespace {

// Both card kinds share the one width constant.
constexpr int kCardWidth = ProjectCard::kWidth;

// Plain-text label with its colour set through a style sheet; the transparent background lets the
// card's tinted fill show behind it.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // texts may hold a project's names
    label->setFont(font);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleColor(color)));
    return label;
}

// The same font and colour treatment as makeLabel, for an ElidedLabel that already holds its text.
void styleElided(QLabel* label, const QFont& font, const QColor& color) {
    label->setFont(font);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleColor(color)));
}

}  // namespace

CardState cardState(const monitor::ProjectMonitor& monitor, Appearance appearance,
                    std::chrono::system_clock::time_point now) {
    CardState state;
    // A threat stays a threat while the project is scanned again: the card would otherwise lose
    // its colour and reason every fifteen seconds. Its rescan shows as a small spinner.
    if (monitor.isScanning && !monitor.isInfected) {
        // Precedence traced: scanning and clean gives blue Scanning; scanning and infected skips
        // this branch and gives red Threat Detected; not scanning, not infected but with
        // diagnostics gives orange Incomplete; anything else gives Protected.
        state.statusText = QStringLiteral("Scanning");
        state.statusColor = NamedColor::systemBlue;
        // Tinted cards use the status colour at 10 to 12 percent for the fill and 25 to 30 percent
        // for the border; Protected uses the plain control background with a faint separator
        // border instead.
        state.background = namedColor(NamedColor::systemBlue, appearance, 0.1);
        state.border = namedColor(NamedColor::systemBlue, appearance, 0.25);
    } else if (monitor.isInfected) {
        state.statusText = QStringLiteral("Threat Detected");
        state.statusColor = NamedColor::systemRed;
        state.background = namedColor(NamedColor::systemRed, appearance, 0.12);
        state.border = namedColor(NamedColor::systemRed, appearance, 0.25);
    } else if (!monitor.diagnostics.empty()) {
        // A file that could not be judged whole is no proof of cleanliness.
        state.statusText = QStringLiteral("Incomplete");
        state.statusColor = NamedColor::systemOrange;
        state.background = namedColor(NamedColor::systemOrange, appearance, 0.1);
        state.border = namedColor(NamedColor::systemOrange, appearance, 0.3);
    } else {
        state.statusText = QStringLiteral("Protected");
        state.statusColor = NamedColor::systemGreen;
        state.background = namedColor(NamedColor::controlBackground, appearance);
        state.border = namedColor(NamedColor::separator, appearance, 0.3);
    }
    // No last scan date means the project has not been scanned yet. Otherwise the phrase is
    // measured from the `now` passed in, so cards built together share one moment.
    state.lastScanText =
        monitor.lastScanDate
            ? QStringLiteral("Last scanned ") +
                  QString::fromStdString(platform::relativePhrase(*monitor.lastScanDate, now))
            : QStringLiteral("Waiting for initial scan...");
    return state;
}

ProjectCard::ProjectCard(const monitor::ProjectMonitor& monitor, Appearance appearance,
                         std::chrono::system_clock::time_point now, const QString& reason,
                         QWidget* parent)
    : QFrame(parent), state_(cardState(monitor, appearance, now)) {
    setObjectName(QStringLiteral("projectCard"));
    // Fixed at 700 wide; the height follows from the fixed size policy and the lines the card
    // holds.
    setFixedWidth(kCardWidth);
    // As high as its lines: a long list scrolls rather than squeezing the cards.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // StrongFocus lets both Tab and a click give the card focus, which keyPressEvent and the
    // focus-ring style both need.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The focus ring replaces the border's colour, so the card keeps its size.
    setStyleSheet(QStringLiteral("QFrame#projectCard { background: %1; border: 1px solid %2; "
                                 "border-radius: 16px; }"
                                 "QFrame#projectCard:focus { border: 1px solid %3; }")
                      .arg(styleColor(state_.background), styleColor(state_.border),
                           styleColor(namedColor(NamedColor::systemBlue, appearance))));
    // The accessible name joins the folder name and the status, such as "App, Threat Detected".
    const QString name = shownText(monitor.url.lastPathComponent());
    setAccessibleName(QStringLiteral("%1, %2").arg(name, state_.statusText));

    const QColor statusColor = namedColor(state_.statusColor, appearance);
    // A 10 by 10 widget with a 5-pixel radius draws as a circle in the status colour.
    statusDot_ = new QWidget(this);
    statusDot_->setFixedSize(10, 10);
    statusDot_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 5px;").arg(styleColor(statusColor)));
    statusLabel_ = makeLabel(state_.statusText, systemFont(12, QFont::DemiBold), statusColor, this);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
    statusRow->addWidget(statusLabel_, 0, Qt::AlignVCenter);
    // The spinner appears only when a scan runs on an infected project, the one case where the
    // status text does not say Scanning.
    if (monitor.isScanning && monitor.isInfected) {
        rescanSpinner_ = new Spinner(Spinner::Size::small, this);
        rescanSpinner_->setColor(statusColor);
        rescanSpinner_->setAccessibleName(QStringLiteral("Scanning again"));
        rescanSpinner_->startAnimation();
        statusRow->addWidget(rescanSpinner_, 0, Qt::AlignVCenter);
    }
    statusRow->addStretch(1);

    nameLabel_ = new ElidedLabel(shownText(monitor.url.lastPathComponent()), this);
    styleElided(nameLabel_, systemFont(16, QFont::DemiBold),
                namedColor(NamedColor::label, appearance));
    pathLabel_ = new ElidedLabel(shownText(monitor.url.path()), this);
    styleElided(pathLabel_, systemFont(11), namedColor(NamedColor::secondaryLabel, appearance));
    lastScanLabel_ = makeLabel(state_.lastScanText, systemFont(11),
                               namedColor(NamedColor::secondaryLabel, appearance), this);
    const bool threat = monitor.isInfected;
    // Repeats cardState's Incomplete test, so a reason label appears on red Threat and orange
    // Incomplete cards, and only when the reason is not empty.
    const bool incomplete =
        !monitor.isScanning && !monitor.isInfected && !monitor.diagnostics.empty();
    if ((threat || incomplete) && !reason.isEmpty()) {
        reasonLabel_ = new ElidedLabel(reason, this);
        reasonLabel_->setObjectName(QStringLiteral("reasonLabel"));
        styleElided(
            reasonLabel_, systemFont(12, QFont::Medium),
            namedColor(threat ? NamedColor::systemRed : NamedColor::systemOrange, appearance));
    }
    // The parts are the path, the reason for threats only, and the last-scan line. The "." filter
    // drops empty strings, so a missing reason leaves two parts. The last-scan text is never
    // empty, so it always stays last, which setLastScanText relies on.
    description_ =
        QStringList{shownText(monitor.url.path()), threat ? reason : QString(), state_.lastScanText}
            .filter(QRegularExpression(QStringLiteral(".")));
    // Joined as in "/work/App. Threat reason. Last scanned 2 minutes ago".
    setAccessibleDescription(description_.join(QStringLiteral(". ")));

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(6);
    content->addLayout(statusRow);
    content->addWidget(nameLabel_);
    content->addWidget(pathLabel_);
    if (reasonLabel_ != nullptr) {
        content->addWidget(reasonLabel_);
    }
    content->addWidget(lastScanLabel_);
    // Resolve the style sheets now, so the first layout already sees the final fonts.
    ensurePolished();
}

void ProjectCard::setLastScanText(const QString& text) {
    // An unchanged phrase returns early, so a periodic refresh that gives the same text touches
    // neither the label nor the description.
    if (text == state_.lastScanText) {
        return;
    }
    state_.lastScanText = text;
    lastScanLabel_->setText(text);
    // The last part is always the last-scan line, as the description's construction guarantees.
    description_.back() = text;
    setAccessibleDescription(description_.join(QStringLiteral(". ")));
}

void ProjectCard::mouseReleaseEvent(QMouseEvent* event) {
    // Details open only when the left button is released inside the card, so pressing and then
    // dragging off the card opens nothing; other releases go to QFrame.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit detailsRequested();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ProjectCard::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Space ask for details, and Delete asks for removal. Other keys go to
    // QFrame so that focus navigation keeps working.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            emit detailsRequested();
            return;
        case Qt::Key_Delete:
            emit removeRequested();
            return;
        default:
            QFrame::keyPressEvent(event);
    }
}

void ProjectCard::contextMenuEvent(QContextMenuEvent* event) {
    // A menu on the stack that exec runs until closed; each entry emits the matching request
    // signal directly.
    QMenu menu(this);
    menu.addAction(tr("Show details"), this, &ProjectCard::detailsRequested);
    menu.addAction(tr("Rescan now"), this, &ProjectCard::rescanRequested);
    menu.addSeparator();
    menu.addAction(tr("Remove Project\u2026"), this, &ProjectCard::removeRequested);
    menu.exec(event->globalPos());
}

EmptyStateCard::EmptyStateCard(Appearance appearance, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("emptyCard"));
    // A fixed 700 by 160, unlike a project card, whose height follows its lines.
    setFixedSize(kCardWidth, 160);
    setStyleSheet(QStringLiteral("QFrame#emptyCard { background: %1; border: none; "
                                 "border-radius: 16px; }")
                      .arg(styleColor(namedColor(NamedColor::controlBackground, appearance))));
    title_ = makeLabel(QStringLiteral("No monitored projects"), systemFont(16, QFont::DemiBold),
                       namedColor(NamedColor::label, appearance), this);
    message_ = makeLabel(QStringLiteral("Add an Xcode project to begin background monitoring."),
                         systemFont(13), namedColor(NamedColor::secondaryLabel, appearance), this);
    title_->setAlignment(Qt::AlignCenter);
    message_->setAlignment(Qt::AlignCenter);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(6);
    // Equal stretches above and below centre the two lines vertically.
    stack->addStretch(1);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    stack->addWidget(message_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
}

}  // namespace quillon::ui
