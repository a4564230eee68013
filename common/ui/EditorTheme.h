#pragma once
#include <QColor>

class QPalette;
class QPlainTextEdit;
class QWidget;

namespace talvane {

// The SQL editor's colours. The light theme keeps the editor's blue text on white and adds the
// token styles on top; the dark theme is used when the window's palette is dark, so the text
// never sits blue on dark grey. Every colour meets a contrast of 4.5:1 against the background it
// is drawn on (the editor's and the current line's, or the gutter's).
struct EditorTheme {
    bool dark = false;
    QColor background;
    QColor text; // plain names, operators: the base colour
    QColor keyword;
    QColor string;
    QColor quotedIdentifier;
    QColor number;
    QColor comment;
    QColor parameter;
    QColor currentLine; // the caret line's shade
    QColor gutterBackground;
    QColor gutterText;
    QColor gutterCurrentText; // the caret line's number
    QColor errorUnderline;
    QColor runFlash;   // the statement that just ran, briefly
    QColor runCaption; // the Run button's caption
    QColor sourceText; // the generated source's text, on the window's base colour

    static EditorTheme light();
    static EditorTheme darkTheme();
    // The theme for a window palette: dark when its window colour is dark.
    static EditorTheme forPalette(const QPalette &palette);
    static bool isDark(const QPalette &palette);

    // Background and base text colour into the editor's palette (the token styles come from the
    // highlighter).
    void applyTo(QPlainTextEdit *editor) const;
    // The generated source's text colour, and the placeholder texts of the window's input boxes,
    // readable on the window's own base colour.
    void applySourceText(QWidget *view) const;
    void applyPlaceholder(QWidget *lineEdit, const QPalette &window) const;
    // The Run caption's colour into a button's palette.
    void applyRunCaption(QWidget *button) const;
};

// WCAG 2 contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

} // namespace talvane
