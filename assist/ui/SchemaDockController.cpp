/*
 * Shows a database catalogue as a tree in a dock and carries names from it into the SQL editor. A
 * new catalogue or a changed filter goes to the tree model first, and expandDefault then decides
 * from the model's rows which nodes stand open. A double click, Enter, the context menu and a drop
 * all start from a tree index, ask the model what it stands for, and end in the editor, the
 * clipboard or a window with a CREATE statement. For engines other than SQLite that statement
 * needs definitions fetched through the worker, so it appears later, and a request counter drops
 * answers that a newer request has overtaken.
 */
#include "assist/ui/SchemaDockController.h"
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDockWidget>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include "assist/AssistTexts.h"
#include "assist/SchemaDdl.h"
#include "assist/SchemaTreeModel.h"
#include "client/CatalogueReader.h"
#include "client/SchemaCatalogue.h"
#include "client/SqlName.h"
#include "client/Worker.h"
#include "common/Settings.h"
#include "common/ui/SqlEditor.h"

namespace talvane {

namespace {

const QString VisibleKey = QStringLiteral("SchemaBrowserVisible");
const QString WidthKey = QStringLiteral("SchemaBrowserWidth");
// Used when no width is stored, and when the stored one is not a number or is under 80.
constexpr int DefaultWidth = 230;

using Node = SchemaTreeModel::Node;
using Kind = CatalogueRelation::Kind;

// Small drawn icons, so the tree looks the same on every desktop: a letter badge per kind of
// relation, a key for primary key columns.
QIcon badge(const QColor &colour, QChar letter)
{
    QPixmap pixmap(16, 16);
    // A new pixmap holds undefined pixels, so it is cleared before the badge is drawn; the corners
    // outside the rounded square stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(letter));
    return QIcon(pixmap);
}

// The shaft runs down the diagonal from the ring, so both teeth start on it, at (11, 11) and (13,
// 13).
QIcon keyIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xc0, 0x8a, 0x00), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 6, 6));
    p.drawLine(QPointF(7, 7), QPointF(14, 14));
    p.drawLine(QPointF(11, 11), QPointF(13, 9));
    p.drawLine(QPointF(13, 13), QPointF(15, 11));
    return QIcon(pixmap);
}

// The dot is 6 pixels wide with 5 free on each side, which centres it in the same 16 pixel square
// the badges use.
QIcon dotIcon(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(5, 5, 6, 6));
    return QIcon(pixmap);
}

// One column: the name with its icon, then the details (type, estimate, index columns) in a
// quieter colour, cut to the dock's width.
class SchemaItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class draws background, icon and name first; the details are then painted over
        // the free space to the right. They come from column 1, which the view hides but the model
        // still fills.
        QStyledItemDelegate::paint(painter, option, index);
        const QString details = index.siblingAtColumn(1).data().toString();
        if (details.isEmpty())
            return;
        QStyleOptionViewItem o = option;
        // The option passed in has no text or icon yet. Without this call the text rectangle would
        // leave out the room the icon takes, and the name's width would be unknown.
        initStyleOption(&o, index);
        const QStyle *style = o.widget ? o.widget->style() : QApplication::style();
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &o, o.widget);
        const int gap = o.fontMetrics.horizontalAdvance(u' ') * 2;
        // The details start two spaces after the name. With a text area 200 wide, a name of 80 and
        // a space of 4, they start at 88 and have 112 left. A name of 300 is capped at 200, which
        // makes the width -8, and the test below ends the drawing.
        const QRect area =
            text.adjusted(std::min(o.fontMetrics.horizontalAdvance(o.text), text.width()) + gap, 0, 0, 0);
        if (area.width() <= gap)
            return;
        const bool selected = o.state & QStyle::State_Selected;
        const QColor ink = o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor ground = o.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        painter->save();
        // Three parts text colour to two parts background: black on white gives (0 * 3 + 255 * 2)
        // / 5 = 102, a mid grey. Since both come from the palette, the mix also follows the
        // selection colours and a dark theme.
        painter->setPen(QColor((ink.red() * 3 + ground.red() * 2) / 5, (ink.green() * 3 + ground.green() * 2) / 5,
                               (ink.blue() * 3 + ground.blue() * 2) / 5));
        painter->setFont(o.font);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                          o.fontMetrics.elidedText(details, Qt::ElideRight, area.width()));
        painter->restore();
    }

    // The base hint covers only the icon and the name, so the details and the same gap of two
    // spaces that paint leaves are added here. The two methods have to agree on that gap.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString details = index.siblingAtColumn(1).data().toString();
        if (!details.isEmpty())
            size.rwidth() +=
                option.fontMetrics.horizontalAdvance(details) + option.fontMetrics.horizontalAdvance(u' ') * 2;
        return size;
    }

protected:
    // The base class calls this from both its paint and its sizeHint, so an icon set here is drawn
    // and also counted in the row's size.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QIcon icon = iconFor(index);
        if (icon.isNull())
            return;
        option->icon = icon;
        // Without this flag the style neither draws the icon nor keeps room for it.
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
    }

private:
    QIcon iconFor(const QModelIndex &index) const
    {
        // The icons are drawn once, on the first call, and shared by all rows afterwards. They
        // can't be globals of the file, because a QPixmap needs the application object to exist.
        static const QIcon table = badge(QColor(0x2f, 0x6f, 0xb7), u'T');
        static const QIcon view = badge(QColor(0x2e, 0x8b, 0x57), u'V');
        static const QIcon matview = badge(QColor(0x7b, 0x4f, 0xa8), u'M');
        static const QIcon schema = badge(QColor(0x80, 0x80, 0x80), u'S');
        static const QIcon key = keyIcon();
        static const QIcon column = dotIcon(QColor(0x90, 0x90, 0x90));
        static const QIcon indexIcon = badge(QColor(0xb0, 0x70, 0x30), u'I');
        static const QIcon foreignKey = badge(QColor(0xa0, 0x40, 0x40), u'F');
        switch (Node(index.data(SchemaTreeModel::NodeRole).toInt())) {
        case Node::Schema:
            return schema;
        case Node::Relation: {
            const auto kind = Kind(index.data(SchemaTreeModel::KindRole).toInt());
            return kind == Kind::View ? view : kind == Kind::MaterializedView ? matview : table;
        }
        case Node::Column:
            return index.data(SchemaTreeModel::PrimaryKeyRole).toBool() ? key : column;
        case Node::IndexFolder:
        case Node::Index:
            return indexIcon;
        case Node::ForeignKeyFolder:
        case Node::ForeignKey:
            return foreignKey;
        }
        // A node value outside the enum gets an empty icon, and initStyleOption then leaves the
        // option without a decoration.
        return {};
    }
};

} // namespace

SchemaDockController::SchemaDockController(const Widgets &widgets, SqlEditor *editor, CatalogueReader &session,
                                           Worker &worker, Commands commands, QObject *parent)
    : QObject(parent),
      m_ui(widgets),
      m_editor(editor),
      m_session(session),
      m_worker(worker),
      m_commands(std::move(commands)),
      m_model(new SchemaTreeModel(this))
{
    // The widgets belong to the caller; the model is a child of this controller and the delegate a
    // child of the tree, so neither is deleted by hand.
    QTreeView *tree = m_ui.tree;
    tree->setModel(m_model);
    tree->setItemDelegate(new SchemaItemDelegate(tree));
    // Lets the view measure one row and use its height for the rest, which keeps a large catalogue
    // quick to lay out.
    tree->setUniformRowHeights(true);
    tree->setHeaderHidden(true);
    // A double click inserts the name, so it must not open or close the node as well.
    tree->setExpandsOnDoubleClick(false);
    // Several columns can be selected and dragged together; dragDrop reads them from the
    // selection.
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setDragEnabled(true);
    tree->setDragDropMode(QAbstractItemView::DragOnly);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The delegate draws the details beside the name, within the dock's width.
    tree->setColumnHidden(1, true);
    tree->header()->setStretchLastSection(true);
    tree->installEventFilter(this);
    connect(tree, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) { insertName(index); });
    connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) { contextMenu(pos); });
    connect(m_ui.filter, &QLineEdit::textChanged, this, [this](const QString &text) { filterChanged(text); });
    m_ui.status->hide();
}

SchemaDockController::~SchemaDockController() = default;

// The status line is hidden because it may still show an earlier failure. expandDefault has to
// come last, as it walks the rows of the new catalogue. The database name is kept for showDdl,
// which sends it along with its request.
void SchemaDockController::setCatalogue(const QString &database, std::shared_ptr<const Catalogue> catalogue)
{
    m_database = database;
    m_ui.status->hide();
    m_model->setCatalogue(std::move(catalogue));
    expandDefault();
}

void SchemaDockController::showFailure(const QString &database, const QString &message)
{
    m_database = database;
    // The tree is emptied, so no names of an earlier catalogue can be inserted under the new
    // database.
    m_model->setCatalogue({});
    // The label has one line, so line breaks and runs of spaces become single spaces there; the
    // tooltip keeps the message as it came.
    QString line = message.simplified();
    m_ui.status->setText(line);
    m_ui.status->setToolTip(message);
    m_ui.status->show();
}

void SchemaDockController::filterChanged(const QString &text)
{
    m_model->setFilter(text);
    expandDefault();
}

// User schemas open, system schemas closed; under a filter every schema it leaves open, and when
// it leaves a few tables, those too. What the filter opened closes again once the filter no longer
// wants it open; what the user opened stays as it is.
void SchemaDockController::expandDefault()
{
    constexpr int FewTables = 50;
    const bool filtered = !m_model->filter().isEmpty();
    // A filter that leaves 50 relations opens each of them, one that leaves 51 opens only the
    // schemas. Without a filter no relation is opened here, however few there are.
    const bool openTables = filtered && m_model->shownRelations() <= FewTables;
    QList<QPersistentModelIndex> wanted;
    for (int s = 0, n = m_model->rowCount(); s < n; ++s) {
        const QModelIndex schema = m_model->index(s, 0);
        if (schema.data(SchemaTreeModel::SystemRole).toBool() && !filtered)
            continue;
        wanted << schema;
        if (openTables)
            for (int r = 0, rows = m_model->rowCount(schema); r < rows; ++r)
                wanted << m_model->index(r, 0, schema);
    }
    // First pass, over what earlier calls opened: relations opened under a filter collapse here
    // once the filter is cleared, as only user schemas are wanted then. A row that has left the
    // model has an invalid index and is skipped. A wanted node the user has closed since is not
    // carried over; the next loop opens it again and records it.
    QList<QPersistentModelIndex> opened;
    for (const QPersistentModelIndex &index : std::as_const(m_autoExpanded)) {
        if (!index.isValid())
            continue;
        if (!wanted.contains(index))
            m_ui.tree->collapse(index);
        else if (m_ui.tree->isExpanded(index))
            opened << index;
    }
    // Only nodes found closed are recorded. One the user had already opened never enters the list,
    // so a later call won't collapse it, and one carried over above is already open and isn't
    // added twice.
    for (const QPersistentModelIndex &index : std::as_const(wanted)) {
        if (!m_ui.tree->isExpanded(index)) {
            m_ui.tree->expand(index);
            opened << index;
        }
    }
    m_autoExpanded = opened;
}

void SchemaDockController::insertName(const QModelIndex &index)
{
    const auto node = Node(index.data(SchemaTreeModel::NodeRole).toInt());
    // An invalid index yields 0 for the role, which can equal a real node kind, so validity is
    // tested too. Schemas, indexes, foreign keys and their folders insert nothing.
    if (!index.isValid() || (node != Node::Relation && node != Node::Column))
        return;
    const QString text =
        m_model->index(index.row(), 0, index.parent()).data(SchemaTreeModel::InsertTextRole).toString();
    if (text.isEmpty() || m_editor->isReadOnly())
        return;
    // Text selected in the editor is replaced by the name. The focus then moves there, so typing
    // goes on after it.
    m_editor->textCursor().insertText(text);
    m_editor->setFocus();
}

void SchemaDockController::selectTopRows(const QModelIndex &index)
{
    const CatalogueRelation *relation = m_model->relationAt(index);
    if (!relation || m_editor->isReadOnly())
        return;
    const QString text =
        QStringLiteral("select * from ") + m_model->catalogue()->sqlName(*relation) + QStringLiteral(" limit 1000");
    QTextCursor cursor = m_editor->textCursor();
    // Read before the insertion, which replaces any selection and leaves the cursor behind the new
    // text.
    const int begin = cursor.selectionStart();
    cursor.insertText(text);
    cursor.setPosition(begin);
    // The new text is selected because runStatement runs the editor's selection. For a table t
    // inserted at position 10 the statement has 26 characters, so the selection runs from 10 to 36
    // and the rest of the editor's text is not run.
    cursor.setPosition(begin + int(text.size()), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    if (m_commands.runStatement)
        m_commands.runStatement();
}

// Unlike insertName this also serves schemas, and it works with a read-only editor since only the
// clipboard changes.
void SchemaDockController::copyName(const QModelIndex &index)
{
    const QString text =
        m_model->index(index.row(), 0, index.parent()).data(SchemaTreeModel::InsertTextRole).toString();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void SchemaDockController::showDdl(const QModelIndex &index)
{
    const CatalogueRelation *relation = m_model->relationAt(index);
    if (!relation)
        return;
    std::shared_ptr<const Catalogue> catalogue = m_model->catalogue();
    const QString title = QStringLiteral("DDL: ") + relation->displayName.left(200);
    // For SQLite the catalogue already holds what the statement needs, so the window opens at once
    // with empty definitions and the worker is not asked.
    if (catalogue->engine == Engine::Sqlite) {
        openDdlWindow(title, schemaDdl(*catalogue, *relation, {}));
        return;
    }
    // The relation is looked up again when the answer comes: the catalogue may have been read
    // anew meanwhile.
    const quint64 request = ++m_ddlRequest;
    // The schema and name are copied as strings, so the callback doesn't hold on to the relation
    // pointer.
    const QString schema = relation->schema;
    const QString name = relation->name;
    m_worker.call(
        this,
        [session = m_session, database = m_database, oid = relation->oid](WorkerContext &) mutable {
            return session.pgDefinitions(database, oid);
        },
        [this, request, catalogue, schema, name, title](const PgDefinitions &definitions) {
            // If request 2 is made before the answer to request 1 arrives, the counter stands at 2
            // and answer 1 is dropped.
            if (request != m_ddlRequest)
                return;
            const CatalogueRelation *r = catalogue->find(schema, name);
            if (!r || !definitions.found) {
                showFailure(
                    m_database,
                    QStringLiteral("\"%1\" no longer exists; Refresh reads the schema again").arg(name.left(200)));
                m_model->setCatalogue(catalogue);
                expandDefault();
                return;
            }
            openDdlWindow(title, schemaDdl(*catalogue, *r, definitions));
        },
        [this](const Failure &failure) {
            m_ui.status->setText(failure.message.simplified());
            m_ui.status->show();
        });
}

void SchemaDockController::openDdlWindow(const QString &title, const QString &text)
{
    auto *window = new QDialog(m_ui.dock->window());
    window->setObjectName(QStringLiteral("SchemaDdl"));
    // The window is shown without blocking, so several can be open at a time. Each deletes itself
    // when closed; otherwise closed ones would pile up until the parent window goes.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    auto *view = new QPlainTextEdit(window);
    view->setObjectName(QStringLiteral("SchemaDdlText"));
    view->setReadOnly(true);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(text);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(view);
    window->resize(560, 360);
    window->show();
}

void SchemaDockController::contextMenu(const QPoint &viewportPos)
{
    const QModelIndex index = m_ui.tree->indexAt(viewportPos);
    const auto node = Node(index.data(SchemaTreeModel::NodeRole).toInt());
    const bool relation = index.isValid() && node == Node::Relation;
    const bool named = relation || (index.isValid() && node == Node::Column);
    QMenu menu(m_ui.tree);
    menu.setObjectName(QStringLiteral("SchemaMenu"));
    QAction *select = menu.addAction(QStringLiteral("Select top 1000 rows"));
    QAction *copy = menu.addAction(QStringLiteral("Copy name"));
    QAction *ddl = menu.addAction(QStringLiteral("Show DDL"));
    menu.addSeparator();
    QAction *refresh = menu.addAction(QStringLiteral("Refresh"));
    // The enabled states act as the guard for the handlers below, since a disabled entry can't be
    // chosen. Refresh stays available even when the click hit no node.
    select->setEnabled(relation && !m_editor->isReadOnly());
    copy->setEnabled(named || (index.isValid() && node == Node::Schema));
    ddl->setEnabled(relation);
    // Returns null when the menu is dismissed, which matches none of the actions, so nothing
    // happens.
    QAction *chosen = menu.exec(m_ui.tree->viewport()->mapToGlobal(viewportPos));
    if (chosen == select)
        selectTopRows(index);
    else if (chosen == copy)
        copyName(index);
    else if (chosen == ddl)
        showDdl(index);
    else if (chosen == refresh && m_commands.refresh)
        m_commands.refresh();
}

bool SchemaDockController::dragOver(QObject *source, bool &accept) const
{
    // A drag may name either the tree or its viewport as its source, so both count. For other
    // sources accept is left as it was, and the caller can try another handler.
    if (source != m_ui.tree && source != m_ui.tree->viewport())
        return false;
    accept = true;
    return true;
}

bool SchemaDockController::dragDrop(QObject *source)
{
    if (source != m_ui.tree && source != m_ui.tree->viewport())
        return false;
    // Columns of one table go in as the join builder writes them; a table alone as its name.
    QModelIndexList rows = m_ui.tree->selectionModel()->selectedRows(0);
    // The selection may list rows in the order they were picked. Columns 3 and 1 of a table,
    // picked in that order, go in as 1, 3.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.parent() == b.parent() ? a.row() < b.row() : a.parent().row() < b.parent().row();
    });
    QString text;
    QStringList columns;
    const CatalogueRelation *table = nullptr;
    for (const QModelIndex &row : std::as_const(rows)) {
        if (const CatalogueColumn *column = m_model->columnAt(row)) {
            const CatalogueRelation *owner = m_model->relationAt(row);
            // The first column found fixes the table, and columns of other tables are left out:
            // with a.id, a.name and b.id selected, only the two of a go in. A relation selected
            // along with columns is ignored.
            if (table && owner != table)
                continue;
            table = owner;
            columns << quoteIdentifier(column->name);
        }
    }
    if (table)
        text = dropText(m_model->catalogue()->sqlName(*table), columns);
    else if (!rows.isEmpty())
        text = rows.first().data(SchemaTreeModel::InsertTextRole).toString();
    // The drop still counts as handled when there is nothing to insert or the editor is read-only.
    // The clipboard is written only after this test, so such a drop leaves it alone.
    if (text.isEmpty() || m_editor->isReadOnly())
        return true;
    QGuiApplication::clipboard()->setText(text);
    // As the join builder's drop: the editor's own paste turns CR LF into one line break.
    m_editor->paste();
    return true;
}

void SchemaDockController::restoreLayout(QMainWindow &window)
{
    // Only a stored "0" hides the dock; a missing or unexpected value shows it.
    const bool visible = readSetting(VisibleKey, QStringLiteral("1")) != QLatin1String("0");
    bool ok = false;
    int width = readSetting(WidthKey, QString::number(DefaultWidth)).toInt(&ok);
    if (!ok || width < 80)
        width = DefaultWidth;
    m_ui.dock->setVisible(visible);
    if (!visible)
        return;
    int grown = window.width() + width;
    // Room is left for the frame a window manager adds, so the window still fits on the screen.
    constexpr int FrameAllowance = 32;
    if (const QScreen *screen = window.screen())
        grown = std::max(window.width(), std::min(grown, screen->availableGeometry().width() - FrameAllowance));
    window.resize(grown, window.height());
    // Done after the window has grown, so that the dock takes the added width and not the space of
    // the other widgets.
    window.resizeDocks({m_ui.dock}, {width}, Qt::Horizontal);
}

void SchemaDockController::saveLayout() const
{
    // isHidden tells whether the dock itself was hidden. isVisible would also be false while the
    // main window is off the screen, and the dock would then wrongly be stored as hidden.
    writeSetting(VisibleKey, m_ui.dock->isHidden() ? QStringLiteral("0") : QStringLiteral("1"));
    // A dock that isn't on screen may not have a meaningful width, so the stored one is kept.
    if (m_ui.dock->isVisible())
        writeSetting(WidthKey, QString::number(m_ui.dock->width()));
}

bool SchemaDockController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui.tree && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            insertName(m_ui.tree->currentIndex());
            // Enter is kept from the tree even when the current node has nothing to insert. With a
            // modifier held it goes on to the tree as usual.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace talvane
