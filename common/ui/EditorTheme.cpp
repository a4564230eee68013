/*
 * Supplies the editor's two colour sets and writes them into widget palettes. forPalette picks a
 * set from the window's brightness, and the apply methods then copy a widget's palette, change the
 * roles they care about and set it back, leaving the other roles alone. The placeholder colour is
 * the one that is computed, by mixing text and base colour until contrastRatio is high enough.
 */
#include "common/ui/EditorTheme.h"
#include <QPalette>
#include <QPlainTextEdit>
#include <cmath>

namespace talvane {

namespace {

// Undoes the sRGB curve for one component from 0 to 1, since luminance must be summed from linear
// light. Near black the curve is a straight line, hence the two cases.
double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Lighter over darker, so the order of the arguments does not matter. Black and white give
    // 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text and token colours are read against both background and currentLine; a change to either
// shade means checking the contrast of them all again.
EditorTheme EditorTheme::light()
{
    EditorTheme t;
    t.dark = false;
    t.background = QColor(0xff, 0xff, 0xff);
    t.text = QColor(0x00, 0x00, 0xff);
    t.keyword = QColor(0x00, 0x00, 0x7f);
    t.string = QColor(0xa3, 0x15, 0x15);
    t.quotedIdentifier = QColor(0x79, 0x5e, 0x26);
    t.number = QColor(0x07, 0x70, 0x4a);
    t.comment = QColor(0x00, 0x70, 0x00);
    t.parameter = QColor(0x90, 0x00, 0xb8);
    t.currentLine = QColor(0xe8, 0xf0, 0xfe);
    t.gutterBackground = QColor(0xf0, 0xf0, 0xf0);
    t.gutterText = QColor(0x66, 0x66, 0x66);
    t.gutterCurrentText = QColor(0x00, 0x00, 0x00);
    t.errorUnderline = QColor(0xe0, 0x00, 0x00);
    t.runFlash = QColor(0xff, 0xf1, 0xa8);
    t.runCaption = QColor(0x80, 0x00, 0x80);
    t.sourceText = QColor(0x00, 0x00, 0x80);
    return t;
}

EditorTheme EditorTheme::darkTheme()
{
    EditorTheme t;
    t.dark = true;
    t.background = QColor(0x1e, 0x1e, 0x1e);
    t.text = QColor(0x8c, 0xb4, 0xff);
    t.keyword = QColor(0x6f, 0xb0, 0xee);
    t.string = QColor(0xce, 0x91, 0x78);
    t.quotedIdentifier = QColor(0xdc, 0xdc, 0xaa);
    t.number = QColor(0xb5, 0xce, 0xa8);
    t.comment = QColor(0x86, 0xc0, 0x6c);
    t.parameter = QColor(0xd7, 0xa0, 0xe6);
    t.currentLine = QColor(0x2c, 0x31, 0x3a);
    t.gutterBackground = QColor(0x25, 0x25, 0x26);
    t.gutterText = QColor(0x9a, 0x9a, 0x9a);
    t.gutterCurrentText = QColor(0xe6, 0xe6, 0xe6);
    t.errorUnderline = QColor(0xff, 0x60, 0x60);
    t.runFlash = QColor(0x38, 0x34, 0x12);
    t.runCaption = QColor(0xe0, 0xa0, 0xff);
    t.sourceText = QColor(0x8c, 0xb4, 0xff);
    return t;
}

// Lightness runs from 0 to 255, so 127 still counts as dark and 128 as light.
bool EditorTheme::isDark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

EditorTheme EditorTheme::forPalette(const QPalette &palette) { return isDark(palette) ? darkTheme() : light(); }

void EditorTheme::applyTo(QPlainTextEdit *editor) const
{
    QPalette p = editor->palette();
    // All three groups are set, so the editor keeps its colours when its window loses focus or it
    // is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::Text, text);
    }
    editor->setPalette(p);
}

void EditorTheme::applySourceText(QWidget *view) const
{
    QPalette p = view->palette();
    // The disabled group is left out, so a disabled view keeps the text colour it had for that
    // state.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::Text, sourceText);
    view->setPalette(p);
}

void EditorTheme::applyPlaceholder(QWidget *lineEdit, const QPalette &window) const
{
    // Half the way from the base colour to the text, the usual placeholder, is too faint to read.
    // From the window's palette: the box may not have taken a new one yet.
    QPalette p = lineEdit->palette();
    const QColor base = window.color(QPalette::Base);
    const QColor text = window.color(QPalette::Text);
    QColor hint = text;
    // f is the share of the base colour, from 0.6 down to 0.1, so the faintest mix that reaches
    // 4.5 wins. For black on white, 0.6 gives about 2.9, 0.5 about 4.0 and 0.4 about 5.7, so the
    // third step is taken. If no step is enough, hint stays the full text colour.
    for (int step = 1; step <= 6; ++step) {
        const double f = 0.6 - 0.1 * step + 0.1; // 60 %, 50 %, ... of the text's weight less
        const QColor mixed = QColor::fromRgbF(float(text.redF() * (1 - f) + base.redF() * f),
                                              float(text.greenF() * (1 - f) + base.greenF() * f),
                                              float(text.blueF() * (1 - f) + base.blueF() * f));
        if (contrastRatio(mixed, base) >= 4.5) {
            hint = mixed;
            break;
        }
    }
    p.setColor(QPalette::PlaceholderText, hint);
    lineEdit->setPalette(p);
}

void EditorTheme::applyRunCaption(QWidget *button) const
{
    QPalette p = button->palette();
    // Without a group argument the colour goes into the active, inactive and disabled groups
    // alike.
    p.setColor(QPalette::ButtonText, runCaption);
    button->setPalette(p);
}

} // namespace talvane
