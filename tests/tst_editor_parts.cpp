// The SQL editor's parts, each attached to a plain text editor and driven with real keys: the
// highlighter and its themes, the line-number gutter, the completion popup, the find bar and
// the error mark.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <functional>
#include "assist/CompletionEngine.h"
#include "assist/ui/CompletionPopup.h"
#include "assist/ui/EditorMarks.h"
#include "assist/ui/SqlHighlighter.h"
#include "common/ui/EditorTheme.h"
#include "common/ui/FindBar.h"
#include "common/ui/LineNumberGutter.h"
#include "common/ui/SelectionLayers.h"
#include "common/ui/SqlEditor.h"
#include "support/ScriptedWindow.h"

using namespace talvane;

namespace {

// A plain editor with the two hooks the SQL editor gives its parts: every key-down is counted
// first (as the window's key-down handler sets its modified flag), then offered to the parts.
class HookedEditor : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    int keyDowns = 0;
    std::function<bool(QKeyEvent *)> keyHook;
    void setLeftMargin(int width) { setViewportMargins(width, 0, 0, 0); }
    QMargins margins() const { return viewportMargins(); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++keyDowns;
        if (keyHook && keyHook(event))
            return;
        QPlainTextEdit::keyPressEvent(event);
    }
};

// Counts the blocks it colours.
class CountingHighlighter : public SqlHighlighter {
public:
    using SqlHighlighter::SqlHighlighter;
    int blocks = 0;

protected:
    void highlightBlock(const QString &text) override
    {
        ++blocks;
        SqlHighlighter::highlightBlock(text);
    }
};

// The foreground a character is drawn with: its format's, or the editor's base text colour.
QColor colourAt(const QPlainTextEdit *editor, int position)
{
    const QTextBlock block = editor->document()->findBlock(position);
    const int inBlock = position - block.position();
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (range.start <= inBlock && inBlock < range.start + range.length
            && range.format.hasProperty(QTextFormat::ForegroundBrush))
            return range.format.foreground().color();
    }
    return editor->palette().color(QPalette::Text);
}

QList<TableSchema> shopSchema()
{
    return {
        {QStringLiteral("customers"), {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("email")}},
        {QStringLiteral("orders"), {QStringLiteral("id"), QStringLiteral("customer_id"), QStringLiteral("total")}},
    };
}

// A window with an editor, its find bar under it, and all parts attached.
struct EditorWindow {
    QWidget window;
    HookedEditor *editor;
    FindBar *findBar;
    LineNumberGutter *gutter;
    CompletionEngine engine;
    CompletionPopup *popup;
    SqlHighlighter *highlighter;

    explicit EditorWindow(const QString &text = {})
    {
        window.resize(800, 500);
        auto *layout = new QVBoxLayout(&window);
        editor = new HookedEditor(&window);
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        findBar = new FindBar(editor, &window);
        layout->addWidget(editor);
        layout->addWidget(findBar);
        EditorTheme::light().applyTo(editor);
        highlighter = new SqlHighlighter(editor->document());
        gutter = new LineNumberGutter(editor, [e = editor](int w) { e->setLeftMargin(w); });
        engine.setSchema(shopSchema());
        popup = new CompletionPopup(editor, &engine);
        editor->keyHook = [this](QKeyEvent *e) { return popup->handleKey(e) || findBar->handleKey(e); };
        editor->setPlainText(text);
        window.show();
        window.activateWindow();
        editor->setFocus();
    }

    bool exposed() { return QTest::qWaitForWindowExposed(&window); }
    void caretAt(int position)
    {
        QTextCursor c = editor->textCursor();
        c.setPosition(position);
        editor->setTextCursor(c);
    }
    QStringList shown() const
    {
        QStringList out;
        for (const CompletionItem &item : popup->items())
            out.append(item.text);
        return out;
    }
};

} // namespace

class TestEditorParts : public QObject {
    Q_OBJECT
private slots:
    void highlightsEachKind()
    {
        QPlainTextEdit editor;
        EditorTheme::light().applyTo(&editor);
        SqlHighlighter highlighter(editor.document());
        const QString text =
            QStringLiteral("select name, 42, 'it''s', \"Odd Name\", $$body$$ -- note\nfrom t where id = :id /* c */");
        editor.setPlainText(text);
        const EditorTheme t = EditorTheme::light();
        const auto at = [&](const QString &piece) { return colourAt(&editor, int(text.indexOf(piece))); };
        QCOMPARE(at(QStringLiteral("select")), t.keyword);
        QCOMPARE(at(QStringLiteral("name")), t.text); // the described blue
        QCOMPARE(at(QStringLiteral("42")), t.number);
        QCOMPARE(at(QStringLiteral("'it")), t.string);
        QCOMPARE(at(QStringLiteral("s'")), t.string);
        QCOMPARE(at(QStringLiteral("\"Odd")), t.quotedIdentifier);
        QCOMPARE(at(QStringLiteral("$$body")), t.string);
        QCOMPARE(at(QStringLiteral("-- note")), t.comment);
        QCOMPARE(at(QStringLiteral(":id")), t.parameter);
        QCOMPARE(at(QStringLiteral("/* c")), t.comment);
        QCOMPARE(at(QStringLiteral("t where")), t.text);
        QCOMPARE(editor.toPlainText(), text); // colours only
        QCOMPARE(t.text, QColor(Qt::blue));
    }

    // Opening a block comment re-colours the lines it reaches; closing it gives them back. An
    // edit that changes no line's end state re-colours its own line only.
    void recoloursOnlyWhatAStateChangeReaches()
    {
        QPlainTextEdit editor;
        QStringList lines;
        for (int i = 0; i < 5000; ++i)
            lines.append(QStringLiteral("select a%1 from t where b = 'x';").arg(i));
        editor.setPlainText(lines.join(u'\n'));
        auto *highlighter = new CountingHighlighter(editor.document());
        QCoreApplication::processEvents(); // the first full colouring
        const EditorTheme t = highlighter->theme();
        const QTextBlock line10 = editor.document()->findBlockByNumber(10);
        QCOMPARE(colourAt(&editor, line10.position()), t.keyword);

        highlighter->blocks = 0;
        QTextCursor c(editor.document()->findBlockByNumber(2000));
        c.insertText(QStringLiteral("x"));
        QCOMPARE(highlighter->blocks, 1);

        highlighter->blocks = 0;
        QTextCursor open(editor.document()->findBlockByNumber(5));
        open.insertText(QStringLiteral("/*"));
        QVERIFY(highlighter->blocks >= 4995);
        QCOMPARE(colourAt(&editor, line10.position()), t.comment);

        highlighter->blocks = 0;
        QTextCursor close(editor.document()->findBlockByNumber(8));
        close.movePosition(QTextCursor::EndOfBlock);
        close.insertText(QStringLiteral("*/"));
        QCOMPARE(colourAt(&editor, line10.position()), t.keyword);
    }

    // The SQL editor lays out and repaints an edit within a line as that line only; whatever the
    // edit, the view it leaves is the one a fresh editor shows for the same text.
    void editsLeaveTheViewAsFresh_data()
    {
        QTest::addColumn<QString>("text"); // the caret at '|', or a selection from '[' to ']'
        QTest::addColumn<QString>("keys"); // typed; '<' is Backspace, '~' is Return
        const QString three = QStringLiteral("select a, 'b' as b -- the widest line of all\nfrom t\nwhere x = 1");
        QTest::newRow("typing within a line") << QString(three).insert(8, u'|') << "bc, 2";
        QTest::newRow("the widest line shrinks") << QString(three).insert(44, u'|') << "<<<<<<<<<<<<";
        QTest::newRow("the widest line shrinks, then grows past its width")
            << QString(three).insert(44, u'|') << "<<<abc defgh";
        QTest::newRow("the widest line shrinks, then breaks") << QString(three).insert(44, u'|') << "<<<<~x";
        QTest::newRow("the widest line emptied") << QString(three).insert(44, u'|') << "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<";
        QTest::newRow("backspace joins two lines") << QString(three).insert(45, u'|') << "<";
        QTest::newRow("return splits a line") << QString(three).insert(50, u'|') << "~~";
        QTest::newRow("a comment opened over the lines after") << QString(three).insert(45, u'|') << "/*";
        QTest::newRow("a selection over lines typed over") << QString(three).insert(52, u']').insert(10, u'[') << "z";
    }

    void editsLeaveTheViewAsFresh()
    {
        QFETCH(QString, text);
        QFETCH(QString, keys);
        QWidget window;
        window.resize(700, 300);
        auto *layout = new QHBoxLayout(&window);
        auto *edited = new SqlEditor(&window);
        auto *fresh = new SqlEditor(&window);
        for (SqlEditor *e : {edited, fresh}) {
            e->setLineWrapMode(QPlainTextEdit::NoWrap);
            e->setCursorWidth(0); // no blinking caret in the pictures
            EditorTheme::light().applyTo(e);
            new SqlHighlighter(e->document());
            layout->addWidget(e);
        }
        const qsizetype caret = text.indexOf(u'|');
        const qsizetype from = text.indexOf(u'[');
        text.remove(u'|').remove(u'[');
        const qsizetype to = text.indexOf(u']');
        text.remove(u']');
        edited->setPlainText(text);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTextCursor c(edited->document());
        c.setPosition(int(from >= 0 ? from : caret));
        if (from >= 0)
            c.setPosition(int(to), QTextCursor::KeepAnchor);
        edited->setTextCursor(c);
        edited->setFocus();
        QCoreApplication::processEvents();
        for (const QChar key : keys) {
            if (key == u'<')
                QTest::keyClick(edited, Qt::Key_Backspace);
            else if (key == u'~')
                QTest::keyClick(edited, Qt::Key_Return);
            else
                QTest::keyClicks(edited, QString(key));
            QCoreApplication::processEvents();
        }
        fresh->setPlainText(edited->toPlainText());
        QTextCursor same(fresh->document());
        same.setPosition(edited->textCursor().position());
        fresh->setTextCursor(same);
        QCoreApplication::processEvents();
        // What the screen holds, as painted so far: a line left unpainted shows too.
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        const auto onScreen = [&](const QWidget *viewport) {
            const QRect area(viewport->mapTo(&window, QPoint(0, 0)), viewport->size());
            const qreal ratio = shot.devicePixelRatio();
            return shot.copy(QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect());
        };
        QCOMPARE(onScreen(edited->viewport()), onScreen(fresh->viewport()));
        // The width of the text, which sets the horizontal scroll range, once typing pauses.
        QTRY_COMPARE(edited->document()->documentLayout()->documentSize(),
                     fresh->document()->documentLayout()->documentSize());
    }

    // Every style against what it is drawn on, in both themes: 4.5:1 at least.
    void themeContrast_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void themeContrast()
    {
        QFETCH(bool, dark);
        const EditorTheme t = dark ? EditorTheme::darkTheme() : EditorTheme::light();
        const QList<std::pair<const char *, QColor>> styles{
            {"text", t.text},           {"keyword", t.keyword},
            {"string", t.string},       {"quoted name", t.quotedIdentifier},
            {"number", t.number},       {"comment", t.comment},
            {"parameter", t.parameter},
        };
        for (const auto &[name, colour] : styles) {
            for (const QColor &background : {t.background, t.currentLine, t.runFlash}) {
                const double ratio = contrastRatio(colour, background);
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 %2 on %3: %4")
                                                      .arg(QLatin1String(name), colour.name(), background.name())
                                                      .arg(ratio)));
            }
        }
        for (const QColor &background : {t.gutterBackground, t.currentLine}) {
            QVERIFY(contrastRatio(t.gutterText, background) >= 4.5);
            QVERIFY(contrastRatio(t.gutterCurrentText, background) >= 4.5);
        }
        const QPalette window = dark ? testenv::darkPalette() : QPalette(Qt::white);
        QCOMPARE(EditorTheme::isDark(window), dark);
        QVERIFY(contrastRatio(t.runCaption, window.color(QPalette::Button)) >= 4.5);
        if (dark) {
            // What a dark palette gives the described blue today.
            QVERIFY(contrastRatio(Qt::blue, testenv::darkPalette().color(QPalette::Base)) < 2);
        }
    }

    void themeFollowsPalette()
    {
        QPlainTextEdit editor;
        SqlHighlighter highlighter(editor.document());
        editor.setPlainText(QStringLiteral("select name from t"));
        const EditorTheme t = EditorTheme::forPalette(testenv::darkPalette());
        QVERIFY(t.dark);
        t.applyTo(&editor);
        highlighter.setTheme(t);
        QCOMPARE(editor.palette().color(QPalette::Base), t.background);
        QCOMPARE(editor.palette().color(QPalette::Text), t.text);
        QCOMPARE(colourAt(&editor, 0), t.keyword);
        QCOMPARE(EditorTheme::forPalette(QPalette(Qt::white)).text, QColor(Qt::blue));
    }

    // The gutter sits in the room the hook reserves, grows with the line count, numbers the
    // lines, and shades the caret's line in the editor and in itself.
    void gutter()
    {
        EditorWindow w(QStringLiteral("select 1\nfrom t\nwhere a = 1"));
        QVERIFY(w.exposed());
        const int width = w.gutter->width();
        QVERIFY(width > 0);
        QCOMPARE(w.editor->margins().left(), width);
        QCOMPARE(w.gutter->geometry().left(), w.editor->contentsRect().left());
        QCOMPARE(w.gutter->height(), w.editor->contentsRect().height());

        // Three-digit line numbers need more room.
        QStringList many;
        for (int i = 0; i < 150; ++i)
            many.append(QStringLiteral("select %1;").arg(i));
        w.editor->setPlainText(many.join(u'\n'));
        QVERIFY(w.gutter->width() > width);
        QCOMPARE(w.editor->margins().left(), w.gutter->width());

        // The caret's line: shaded across the editor, and drawn in the gutter with the shade.
        w.caretAt(int(w.editor->document()->findBlockByNumber(2).position()));
        QVERIFY(w.editor->extraSelections().isEmpty());
        {
            const QImage text = w.editor->viewport()->grab().toImage();
            const qreal r = text.devicePixelRatio();
            const int right = w.editor->viewport()->width() - 2;
            const QRect caretLine = w.editor->cursorRect(QTextCursor(w.editor->document()->findBlockByNumber(2)));
            const QRect otherLine = w.editor->cursorRect(QTextCursor(w.editor->document()->findBlockByNumber(1)));
            QCOMPARE(text.pixelColor(QPoint(right, caretLine.center().y()) * r), EditorTheme::light().currentLine);
            QVERIFY(text.pixelColor(QPoint(right, otherLine.center().y()) * r) != EditorTheme::light().currentLine);
            // The shade goes with the caret to another line.
            w.caretAt(int(w.editor->document()->findBlockByNumber(1).position()));
            const QImage moved = w.editor->viewport()->grab().toImage();
            QCOMPARE(moved.pixelColor(QPoint(right, otherLine.center().y()) * r), EditorTheme::light().currentLine);
            QVERIFY(moved.pixelColor(QPoint(right, caretLine.center().y()) * r) != EditorTheme::light().currentLine);
            w.caretAt(int(w.editor->document()->findBlockByNumber(2).position()));
        }
        const QImage image = w.gutter->grab().toImage();
        const QRect line3 = w.editor->cursorRect(QTextCursor(w.editor->document()->findBlockByNumber(2)));
        const QRect line2 = w.editor->cursorRect(QTextCursor(w.editor->document()->findBlockByNumber(1)));
        const qreal ratio = image.devicePixelRatio();
        QCOMPARE(image.pixelColor(QPoint(1, line3.center().y()) * ratio), EditorTheme::light().currentLine);
        QCOMPARE(image.pixelColor(QPoint(1, line2.center().y()) * ratio), EditorTheme::light().gutterBackground);
        // Digits are drawn in the row of each line.
        const auto inked = [&](const QRect &row) {
            for (int x = 0; x < image.width(); ++x) {
                for (int y = row.top(); y <= row.bottom(); ++y) {
                    const QColor c = image.pixelColor(QPoint(x, y) * ratio);
                    if (c != EditorTheme::light().gutterBackground && c != EditorTheme::light().currentLine)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(inked(line2));
        QVERIFY(inked(line3));
    }

    // "c." after an alias lists the table's fields; typing narrows; Enter inserts without the
    // clipboard; every key is still a key-down of the editor.
    void completionAfterAlias()
    {
        EditorWindow w(QStringLiteral("select  from customers c"));
        QVERIFY(w.exposed());
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        w.caretAt(7);
        QTest::keyClicks(w.editor, QStringLiteral("c."));
        QVERIFY(w.popup->isOpen());
        QCOMPARE(w.shown(), (QStringList{"id", "name", "email"}));
        QVERIFY(w.popup->geometry().top()
                >= w.editor->viewport()->mapTo(&w.window, w.editor->cursorRect().bottomLeft()).y());
        QTest::keyClick(w.editor, Qt::Key_N);
        QCOMPARE(w.shown(), QStringList{"name"});
        QTest::keyClick(w.editor, Qt::Key_Return);
        QVERIFY(!w.popup->isOpen());
        QCOMPARE(w.editor->toPlainText(), QStringLiteral("select c.name from customers c"));
        QCOMPARE(w.editor->textCursor().position(), 13);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
        QCOMPARE(w.editor->keyDowns, 4);
        QCOMPARE(QApplication::focusWidget(), w.editor);
        // One undo takes the inserted name back out.
        w.editor->undo();
        QCOMPARE(w.editor->toPlainText(), QStringLiteral("select c.n from customers c"));
    }

    void completionAfterTwoLetters()
    {
        EditorWindow w(QStringLiteral("select * from "));
        QVERIFY(w.exposed());
        w.caretAt(14);
        QTest::keyClick(w.editor, Qt::Key_C);
        QVERIFY(!w.popup->isOpen());
        QTest::keyClick(w.editor, Qt::Key_U);
        QVERIFY(w.popup->isOpen());
        QCOMPARE(w.shown().first(), QStringLiteral("customers"));
        // Down chooses without moving the caret; Tab inserts.
        const int caret = w.editor->textCursor().position();
        QTest::keyClick(w.editor, Qt::Key_Down);
        QCOMPARE(w.editor->textCursor().position(), caret);
        QCOMPARE(w.popup->list()->currentIndex().row(), 1);
        QTest::keyClick(w.editor, Qt::Key_Up);
        QTest::keyClick(w.editor, Qt::Key_Tab);
        QCOMPARE(w.editor->toPlainText(), QStringLiteral("select * from customers"));
        QCOMPARE(w.editor->keyDowns, 5);

        // A blank closes the list; Esc closes it and types nothing.
        QTest::keyClicks(w.editor, QStringLiteral(" wh"));
        QVERIFY(w.popup->isOpen());
        QTest::keyClick(w.editor, Qt::Key_Escape);
        QVERIFY(!w.popup->isOpen());
        QCOMPARE(w.editor->toPlainText(), QStringLiteral("select * from customers wh"));
        QTest::keyClicks(w.editor, QStringLiteral("ere "));
        QVERIFY(!w.popup->isOpen());
        QCOMPARE(w.editor->keyDowns, 5 + 3 + 1 + 4);
        // Ctrl+Return is not the list's: it closes it and goes on to the editor's owner.
        QTest::keyClicks(w.editor, QStringLiteral("na"));
        QVERIFY(w.popup->isOpen());
        QTest::keyClick(w.editor, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!w.popup->isOpen());
    }

    void completionNarrowsOnManyTables()
    {
        EditorWindow w(QStringLiteral("select * from "));
        QList<TableSchema> tables;
        for (int i = 1; i <= 400; ++i)
            tables.append({QStringLiteral("t_%1").arg(i), {QStringLiteral("id")}});
        w.engine.setSchema(tables);
        QVERIFY(w.exposed());
        w.caretAt(14);
        QTest::keyClicks(w.editor, QStringLiteral("t_"));
        QCOMPARE(w.popup->items().size(), 400);
        // The list shows ten rows at a time and stays inside the window.
        QVERIFY(w.popup->height() < 20 * w.popup->list()->sizeHintForRow(0));
        QVERIFY(w.window.rect().contains(w.popup->geometry()));
        QTest::keyClicks(w.editor, QStringLiteral("39"));
        QStringList expected{QStringLiteral("t_39")};
        for (int i = 390; i <= 399; ++i)
            expected.append(QStringLiteral("t_%1").arg(i));
        QCOMPARE(w.shown(), expected);
        QTest::keyClick(w.editor, Qt::Key_Backspace);
        QCOMPARE(w.popup->items().size(), 111);
        QTest::keyClick(w.editor, Qt::Key_PageDown);
        QCOMPARE(w.popup->list()->currentIndex().row(), 9);
        QTest::keyClick(w.editor, Qt::Key_Enter);
        QCOMPARE(w.editor->toPlainText(), QStringLiteral("select * from t_307"));
    }

    // Ctrl+F finds (match case, whole word, backwards, wrapping); Ctrl+H replaces, all of it as
    // one undo step. Both keys are key-downs of the editor.
    void findAndReplace()
    {
        const QString text = QStringLiteral("select Name, name, names from t where name = 'NAME'");
        EditorWindow w(text);
        QVERIFY(w.exposed());
        w.caretAt(0);
        // Ctrl, then F: two key-downs, as the Ctrl key alone is one.
        QTest::keyClick(w.editor, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(w.editor->keyDowns, 2);
        QVERIFY(w.findBar->isVisible());
        auto *find = w.findBar->findChild<QLineEdit *>(QStringLiteral("EdFind"));
        QVERIFY(!w.findBar->findChild<QLineEdit *>(QStringLiteral("EdReplace"))->isVisible());
        QCOMPARE(QApplication::focusWidget(), find);
        QTest::keyClicks(find, QStringLiteral("name"));
        QCOMPARE(w.editor->textCursor().selectionStart(), 7); // "Name": any case
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(w.editor->textCursor().selectionStart(), 13);
        QTest::keyClick(find, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(w.editor->textCursor().selectionStart(), 7);

        w.findBar->findChild<QCheckBox *>(QStringLiteral("CbMatchCase"))->setChecked(true);
        w.findBar->findChild<QCheckBox *>(QStringLiteral("CbWholeWord"))->setChecked(true);
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(w.editor->textCursor().selectionStart(), 13);
        QTest::keyClick(find, Qt::Key_Return); // "names" is no whole word
        QCOMPARE(w.editor->textCursor().selectionStart(), 38);
        QTest::keyClick(find, Qt::Key_Return); // wraps around
        QCOMPARE(w.editor->textCursor().selectionStart(), 13);
        QTest::keyClick(find, Qt::Key_Escape);
        QVERIFY(!w.findBar->isVisible());
        QCOMPARE(QApplication::focusWidget(), w.editor);
        QCOMPARE(w.editor->toPlainText(), text);

        // Not found: says so, selects nothing new.
        QTest::keyClick(w.editor, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(find->text(), QStringLiteral("name")); // the selection
        find->selectAll();
        QTest::keyClicks(find, QStringLiteral("nowhere"));
        QCOMPARE(w.findBar->findChild<QLabel *>(QStringLiteral("LblFindStatus"))->text(), QStringLiteral("Not found"));

        // Replace all: one undo step.
        find->setText(QStringLiteral("name"));
        w.findBar->findChild<QCheckBox *>(QStringLiteral("CbMatchCase"))->setChecked(false);
        QTest::keyClick(find, Qt::Key_H, Qt::ControlModifier);
        auto *replace = w.findBar->findChild<QLineEdit *>(QStringLiteral("EdReplace"));
        QVERIFY(replace->isVisible());
        replace->setText(QStringLiteral("title"));
        QTest::mouseClick(w.findBar->findChild<QPushButton *>(QStringLiteral("BtnReplaceAll")), Qt::LeftButton);
        QCOMPARE(w.editor->toPlainText(), QStringLiteral("select title, title, names from t where title = 'title'"));
        QCOMPARE(w.findBar->findChild<QLabel *>(QStringLiteral("LblFindStatus"))->text(), QStringLiteral("4 replaced"));
        w.editor->undo();
        QCOMPARE(w.editor->toPlainText(), text);

        // Replace one at a time, each replacing the selected match and moving on.
        w.findBar->findChild<QCheckBox *>(QStringLiteral("CbWholeWord"))->setChecked(false);
        w.caretAt(0);
        QVERIFY(w.findBar->findNext());
        QCOMPARE(w.editor->textCursor().selectionStart(), 7);
        QTest::keyClick(replace, Qt::Key_Return);
        QCOMPARE(w.editor->toPlainText().left(13), QStringLiteral("select title,"));
        QCOMPARE(w.editor->textCursor().selectedText(), QStringLiteral("name"));
        // Ctrl+H from the editor opens the replace row; Esc there closes the bar.
        w.findBar->closeBar();
        const int keyDowns = w.editor->keyDowns;
        QTest::keyClick(w.editor, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(w.editor->keyDowns, keyDowns + 2);
        QVERIFY(replace->isVisible());
        QTest::keyClick(w.editor, Qt::Key_F3);
        QTest::keyClick(replace, Qt::Key_Escape);
        QVERIFY(!w.findBar->isVisible());
    }

    // The error's place: the caret goes there and the token gets a red wave, which stays through
    // re-colouring and goes with the next edit.
    void errorMark()
    {
        const QString text = QStringLiteral("select 1;\nselect id, nosuch\nfrom customers");
        EditorWindow w(text);
        QVERIFY(w.exposed());
        EditorMarks *marks = EditorMarks::of(w.editor);
        QCOMPARE(EditorMarks::of(w.editor), marks);
        const int at = int(text.indexOf(u"nosuch")) + 2;
        marks->markError(at);
        QCOMPARE(w.editor->textCursor().position(), at);
        const auto &layer = SelectionLayers::of(w.editor)->layer(SelectionLayers::ErrorMark);
        QCOMPARE(layer.size(), 1);
        QCOMPARE(layer.first().cursor.selectedText(), QStringLiteral("nosuch"));
        QCOMPARE(layer.first().format.underlineStyle(), QTextCharFormat::WaveUnderline);
        QCOMPARE(w.editor->extraSelections().size(), 1);
        w.highlighter->rehighlight();
        QVERIFY(marks->hasErrorMark());
        QTest::keyClick(w.editor, Qt::Key_X);
        QVERIFY(!marks->hasErrorMark());
        QVERIFY(w.editor->extraSelections().isEmpty());

        // No position, or one outside the text: nothing moves.
        w.caretAt(3);
        marks->markError(-1);
        marks->markError(10000);
        QCOMPARE(w.editor->textCursor().position(), 3);
        QVERIFY(!marks->hasErrorMark());

        // The statement that ran is shaded for a moment.
        marks->flash(10, 34, 50);
        QCOMPARE(SelectionLayers::of(w.editor)->layer(SelectionLayers::RunFlash).size(), 1);
        QTRY_VERIFY(SelectionLayers::of(w.editor)->layer(SelectionLayers::RunFlash).isEmpty());
    }
};

QTEST_MAIN(TestEditorParts)
#include "tst_editor_parts.moc"
