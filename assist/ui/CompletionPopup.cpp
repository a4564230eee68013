/*
 * Shows completion candidates under the caret and puts the chosen one in place of the name being
 * typed. A key passes through handleKey before the editor acts on it; the edit it causes then sets
 * m_changed and moves the caret, and onCursorMoved joins the two flags to decide whether refresh
 * may open the list. refresh finds the statement around the caret, asks the engine for candidates
 * and stores the answer in m_completion and m_offset. Adding m_offset to the completion's begin or
 * end gives a document position, which placing, comparing and inserting all depend on.
 */
#include "assist/ui/CompletionPopup.h"
#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QVBoxLayout>
#include "assist/SqlTokenizer.h"
#include "assist/StatementSplitter.h"
#include "client/Server.h"

namespace talvane {

namespace {

constexpr int VisibleRows = 10;
constexpr int MaxWidth = 420;
constexpr int ContextLines = 200;     // around the caret, where the statement is looked for
constexpr int FirstContextLines = 12; // first looked for this near

QString kindText(const CompletionItem &item)
{
    switch (item.kind) {
    case CompletionItem::Kind::Field:
        return item.table;
    case CompletionItem::Kind::Table:
        return QStringLiteral("table");
    case CompletionItem::Kind::Keyword:
        return QStringLiteral("keyword");
    }
    return {};
}

// The candidate on the left, what it is (a field's table) dimmed on the right.
class ItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString kind = index.data(Qt::UserRole).toString();
        if (kind.isEmpty())
            return;
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        colour.setAlphaF(0.7f);
        painter->setPen(colour);
        painter->drawText(option.rect.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, kind);
        painter->restore();
    }
};

} // namespace

class CompletionListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(const QList<CompletionItem> &items)
    {
        // A full reset also drops the view's current row, so refresh has to choose one again after
        // each call.
        beginResetModel();
        m_items = items;
        endResetModel();
    }
    const QList<CompletionItem> &items() const { return m_items; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        const CompletionItem &item = m_items.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return item.text;
        case Qt::UserRole:
            return kindText(item);
        default:
            return {};
        }
    }

private:
    QList<CompletionItem> m_items;
};

// The popup is a child widget of the window, so its geometry is in window coordinates and can't
// show past the window's edge. The engine is only borrowed and has to outlive the popup.
CompletionPopup::CompletionPopup(QPlainTextEdit *editor, const CompletionEngine *engine)
    : QFrame(editor->window()),
      m_editor(editor),
      m_engine(engine),
      m_list(new QListView(this)),
      m_model(new CompletionListModel(this))
{
    setObjectName(QStringLiteral("CompletionPopup"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // Neither the frame nor the list may take the focus on a click: the focusChanged handler below
    // would close the popup before the click could insert its row.
    setFocusPolicy(Qt::NoFocus);
    m_list->setObjectName(QStringLiteral("CompletionList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ItemDelegate(m_list));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameStyle(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_list);
    hide();

    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { insertRow(index.row()); });
    connect(editor->document(), &QTextDocument::contentsChange, this, [this] { m_changed = true; });
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, &CompletionPopup::onCursorMoved);
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (isOpen())
            place(m_offset + m_completion.begin);
    });
    connect(editor->horizontalScrollBar(), &QScrollBar::valueChanged, this, &CompletionPopup::close);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now != m_editor)
            close();
    });
}

CompletionPopup::~CompletionPopup() = default;

QList<CompletionItem> CompletionPopup::items() const { return m_model->items(); }

bool CompletionPopup::handleKey(QKeyEvent *event)
{
    // Cleared before the editor acts, so that a change seen in onCursorMoved isn't left over from
    // an earlier edit.
    m_changed = false;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const QString text = event->text();
    // Shift and the keypad flag still type a character, so they are masked out: Shift+A counts as
    // typing, Ctrl+A doesn't. This is recorded while the list is closed too, as it is what lets a
    // key open it.
    m_typed = mods == Qt::NoModifier && text.size() == 1 && (isNameChar(text.at(0)) || text.at(0) == u'.');
    if (!isOpen())
        return false;
    const int rows = m_model->rowCount();
    const int row = m_list->currentIndex().row();
    // Clamps instead of wrapping, and uses up the key even at either end, so the caret stays put.
    // With 12 rows, PageDown from row 5 asks for 5 + 10 - 1 = 14 and lands on 11.
    const auto go = [&](int to) {
        m_list->setCurrentIndex(m_model->index(qBound(0, to, rows - 1)));
        return true;
    };
    // Shift counts as a modifier here, unlike above: Shift+Down goes to the editor to extend the
    // selection, and refresh then closes the list because there is a selection.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        // Ctrl+Return and the like are someone else's; the list would hide what they do.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Tab)
            close();
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        return go(row - 1);
    case Qt::Key_Down:
        return go(row + 1);
    case Qt::Key_PageUp:
        return go(row - VisibleRows + 1);
    case Qt::Key_PageDown:
        return go(row + VisibleRows - 1);
    // The comparison is case-sensitive: with users as the choice, a typed users breaks the line,
    // while Users is replaced.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The word typed already is the choice: Enter breaks the line, as without the list.
        if (row >= 0 && row < rows && typedText() == m_model->items().at(row).text) {
            close();
            return false;
        }
        insertRow(row);
        return true;
    case Qt::Key_Tab:
        insertRow(row);
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    default:
        return false;
    }
}

// Runs once the editor has acted on a key (the caret moves after every edit it makes).
void CompletionPopup::onCursorMoved()
{
    // A caret moved by mouse or arrow leaves this false: it can update or close an open list but
    // not open one. Both flags are cleared before refresh, so a later move without a key isn't
    // taken for typing.
    const bool typed = m_typed && m_changed;
    m_typed = m_changed = false;
    if (typed || isOpen())
        refresh(typed);
}

void CompletionPopup::openAtCaret() { refresh(true, true); }

void CompletionPopup::close() { hide(); }

// Brings the list in line with the caret. mayOpen lets a closed list appear; force also skips the
// check on the name's length and is passed on to the engine.
void CompletionPopup::refresh(bool mayOpen, bool force)
{
    if (!m_engine || m_editor->textCursor().hasSelection()) {
        close();
        return;
    }
    const QTextCursor cursor = m_editor->textCursor();
    // The first letter of a name opens nothing: most keys end here, before any statement is read.
    if (!force && !isOpen()) {
        // In "SELECT u.na" with the caret at 11, start walks back to 9 and the dot is found at 8,
        // so the prefix length doesn't matter. An open list skips this block and leaves the
        // decision to the engine.
        const QString line = cursor.block().text();
        const qsizetype caretInLine = cursor.positionInBlock();
        qsizetype start = caretInLine;
        while (start > 0 && isNameChar(line.at(start - 1)))
            --start;
        const bool afterDot = start > 0 && line.at(start - 1) == u'.';
        if (!afterDot && caretInLine - start < CompletionEngine::MinimumPrefix)
            return;
    }
    // The statement around the caret, looked for in the lines near it, and farther only while it
    // reaches the edge of what was read: a document of any size costs the same.
    const QTextDocument *document = m_editor->document();
    const int caretLine = cursor.blockNumber();
    QString text;
    qsizetype windowStart = 0;
    qsizetype caret = 0;
    StatementRange statement;
    // The reach grows 12, 48, 192, 200 lines each way, and the loop ends at 200 even if the
    // statement is still cut.
    for (int reach = FirstContextLines;; reach = qMin(ContextLines, reach * 4)) {
        const QTextBlock first = document->findBlockByNumber(qMax(0, caretLine - reach));
        const QTextBlock last = document->findBlockByNumber(qMin(document->blockCount() - 1, caretLine + reach));
        text.clear();
        // Each line break is one character in text and one position in the document, so an index
        // into text plus windowStart is a document position.
        windowStart = first.position();
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            text += b.text();
            if (b == last)
                break;
            text += u'\n';
        }
        caret = cursor.position() - windowStart;
        statement = statementContaining(text, caret, configuredEngine());
        const bool cutShort = (statement.begin == 0 && first.blockNumber() > 0)
                              || (statement.end == text.size() && last.next().isValid());
        if (!cutShort || reach >= ContextLines)
            break;
    }
    const QStringView statementText = QStringView(text).mid(statement.begin, statement.end - statement.begin);
    Completion completion = m_engine->complete(statementText, caret - statement.begin, force);
    // Nothing left to add: the name typed is the one candidate.
    if (completion.items.size() == 1 && !completion.afterDot
        && completion.items.first().text.compare(statementText.mid(completion.begin, completion.end - completion.begin),
                                                 Qt::CaseInsensitive)
               == 0)
        completion.items.clear();
    if (completion.isEmpty() || (!isOpen() && !mayOpen)) {
        close();
        return;
    }
    m_completion = completion;
    m_offset = windowStart + statement.begin;
    m_model->setItems(completion.items);
    m_list->setCurrentIndex(m_model->index(0));
    if (m_list->palette() != m_editor->palette())
        m_list->setPalette(m_editor->palette());
    if (m_list->font() != m_editor->font())
        m_list->setFont(m_editor->font());
    place(m_offset + completion.begin);
    if (!isVisible()) {
        show();
        raise();
    }
}

void CompletionPopup::place(qsizetype documentPosition)
{
    QWidget *host = parentWidget();
    QTextCursor at(m_editor->document());
    at.setPosition(int(qBound(qsizetype(0), documentPosition, qsizetype(m_editor->document()->characterCount() - 1))));
    const QRect caret = m_editor->cursorRect(at);
    const QFontMetrics metrics(m_list->font());
    int textWidth = 120;
    const QList<CompletionItem> &items = m_model->items();
    // Measuring stops after 300 candidates to bound the cost of a long list. A text of 150 pixels
    // and a kind of 60 give 150 + 60 + 40 = 250, between the floor of 120 and MaxWidth.
    for (qsizetype i = 0; i < items.size() && i < 300; ++i) {
        const int w = metrics.horizontalAdvance(items[i].text) + metrics.horizontalAdvance(kindText(items[i])) + 40;
        textWidth = qMax(textWidth, w);
    }
    const int rowHeight = qMax(m_list->sizeHintForRow(0), metrics.height());
    const int rows = qMin(VisibleRows, int(items.size()));
    const int scrollBar = items.size() > VisibleRows ? m_list->verticalScrollBar()->sizeHint().width() : 0;
    const QSize size(qMin(MaxWidth, textWidth + scrollBar) + 2, rows * rowHeight + 4);
    QPoint below = m_editor->viewport()->mapTo(host, caret.bottomLeft() + QPoint(0, 2));
    // Goes above the line when the space below is too short, but only if it fits there. In a
    // window 600 high with the caret from 540 to 560, a list 100 high would end at 662, so it
    // starts at 540 - 102 = 438.
    if (below.y() + size.height() > host->height()) {
        const QPoint above = m_editor->viewport()->mapTo(host, caret.topLeft()) - QPoint(0, size.height() + 2);
        if (above.y() >= 0)
            below = above;
    }
    // The inner qMax keeps the range valid when the list is wider than the window; it then starts
    // at 0.
    below.setX(qBound(0, below.x(), qMax(0, host->width() - size.width())));
    setGeometry(QRect(below, size));
}

QString CompletionPopup::typedText() const
{
    QTextCursor cursor(m_editor->document());
    cursor.setPosition(int(m_offset + m_completion.begin));
    cursor.setPosition(int(m_offset + m_completion.end), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

void CompletionPopup::insertRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        close();
        return;
    }
    const QString text = m_model->items().at(row).text;
    // Closed before the edit: the caret move that insertText causes would otherwise refresh the
    // open list and overwrite m_completion.
    close();
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(int(m_offset + m_completion.begin));
    cursor.setPosition(int(m_offset + m_completion.end), QTextCursor::KeepAnchor);
    cursor.insertText(text);
    m_editor->setTextCursor(cursor);
    emit inserted(text);
}

} // namespace talvane
