/*
 * Gives each named colour a light and a dark value and picks the appearance from an environment
 * override or from how light the palette's window colour is. It also switches the whole
 * application between the style and palette it started with and a Fusion style with a dark
 * palette. namedColor is the single lookup that the alpha overload and the dark palette both read,
 * so changing a pair changes the widgets that style themselves and the standard widgets in dark
 * alike. The font and colour-string helpers serve widgets that set their own style sheets.
 */
#include "ui/Palette.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QStyle>

namespace quillon::ui {

namespace {

// A colour's two values, one for each appearance.
struct Pair {
    QColor light;
    QColor dark;
};

// The switch names every enumerator, so the final return is reached only for a value outside the
// enum, such as one made by a cast; that value gives black in light and white in dark.
Pair pairFor(NamedColor name) {
    switch (name) {
        case NamedColor::systemBlue:
            return {QColor(0, 122, 255), QColor(10, 132, 255)};
        case NamedColor::systemRed:
            return {QColor(255, 59, 48), QColor(255, 69, 58)};
        case NamedColor::systemGreen:
            return {QColor(40, 205, 65), QColor(50, 215, 75)};
        case NamedColor::systemOrange:
            return {QColor(255, 149, 0), QColor(255, 159, 10)};
        case NamedColor::label:
            return {QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)};
        case NamedColor::secondaryLabel:
            return {QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)};
        case NamedColor::separator:
            return {QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)};
        case NamedColor::controlBackground:
            return {QColor(255, 255, 255), QColor(30, 30, 30)};
        case NamedColor::windowBackground:
            return {QColor(236, 236, 236), QColor(50, 50, 50)};
    }
    return {QColor(Qt::black), QColor(Qt::white)};
}

}  // namespace

QColor namedColor(NamedColor name, Appearance appearance) {
    const Pair pair = pairFor(name);
    return appearance == Appearance::dark ? pair.dark : pair.light;
}

// Multiplies the stored alpha instead of replacing it: label in light has alpha 217, about 0.85,
// so alpha 0.5 gives about 0.425, roughly 108 of 255; an opaque colour with 0.1 ends at 0.1.
QColor namedColor(NamedColor name, Appearance appearance, double alpha) {
    QColor color = namedColor(name, appearance);
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

Appearance currentAppearance() {
    // Only the exact values "dark" and "light" force a choice; an unset variable or any other
    // value falls through to the palette test.
    const QByteArray forced = qgetenv("QUILLON_APPEARANCE");
    if (forced == "dark") {
        return Appearance::dark;
    }
    if (forced == "light") {
        return Appearance::light;
    }
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255: a window of (50, 50, 50) gives 50 and counts as dark, while
    // (236, 236, 236) gives 236 and counts as light.
    return window.lightness() < 128 ? Appearance::dark : Appearance::light;
}

void applyAppearance(Appearance appearance) {
    // What the application started with, to go back to.
    static const QString startStyle = QApplication::style()->name();
    // Both statics are set on the first call only, so the style and palette current at that moment
    // are what light returns to. If something changes the style before the first call, light
    // restores that changed style.
    static const QPalette startPalette = QApplication::palette();
    if (appearance == Appearance::light) {
        // The style is replaced only when it differs from the starting one; the palette is
        // restored on every light call.
        if (QApplication::style()->name() != startStyle) {
            QApplication::setStyle(startStyle);
        }
        QApplication::setPalette(startPalette);
        return;
    }
    // The name is compared case-insensitively so that a Fusion style already in place is kept
    // rather than set again.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(QStringLiteral("Fusion"));
    }
    const auto dark = [](NamedColor name) { return namedColor(name, Appearance::dark); };
    const QColor text(235, 235, 235);
    const QColor muted(150, 150, 150);
    // Starts from a default QPalette, so any role not set below takes Qt's default, not the start
    // palette's value.
    QPalette palette;
    palette.setColor(QPalette::Window, dark(NamedColor::windowBackground));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, dark(NamedColor::controlBackground));
    palette.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
    palette.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(72, 72, 74));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, dark(NamedColor::systemRed));
    palette.setColor(QPalette::Light, QColor(90, 90, 92));
    palette.setColor(QPalette::Midlight, QColor(80, 80, 82));
    palette.setColor(QPalette::Mid, QColor(56, 56, 58));
    palette.setColor(QPalette::Dark, QColor(30, 30, 30));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    palette.setColor(QPalette::Highlight, dark(NamedColor::systemBlue));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, dark(NamedColor::systemBlue));
    // Only the Disabled group of the three text roles gets the muted grey; the Active and Inactive
    // groups keep the text colour set above.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, muted);
    }
    QApplication::setPalette(palette);
}

QFont systemFont(int size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // Sets pixels rather than points, which is what makes one point equal one logical pixel.
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

QString styleColor(const QColor& color) {
    // Alpha is written as its 0 to 255 integer, as Qt style sheets accept it: label in light
    // becomes "rgba(0, 0, 0, 217)".
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

}  // namespace quillon::ui
