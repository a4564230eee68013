#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include "app/SqlEditor.h"
#include "app/UntMain.h"
#include "assist/AssistTexts.h"
#include "common/Settings.h"

using namespace talvane;

namespace {

// Qt menus treat "&" as a mnemonic, so the shown text is escaped and the name itself rides along.
const char *const CaptionProperty = "caption";

QString captionOf(const QObject *item)
{
    const QVariant raw = item->property(CaptionProperty);
    if (raw.isValid())
        return raw.toString();
    if (const auto *action = qobject_cast<const QAction *>(item))
        return action->text();
    if (const auto *menu = qobject_cast<const QMenu *>(item))
        return menu->title();
    return {};
}

QAction *addSchemaItem(TForm1 *form, QMenu *tableMenu, const QString &caption)
{
    auto *item = new QAction(MenuDisplayText(caption), tableMenu);
    item->setProperty(CaptionProperty, caption);
    QObject::connect(item, &QAction::triggered, form,
                     [form, item] { form->Guard([&] { form->SchemaMenuItemClick(item); }); });
    tableMenu->addAction(item);
    return item;
}

// A table's submenu; its items are made when it first opens.
class TableMenu : public QMenu {
public:
    TableMenu(TForm1 *form, const TableSchema &table, QWidget *parent)
        : QMenu(MenuDisplayText(table.name), parent), m_form(form), m_fields(table.fields)
    {
        setProperty(CaptionProperty, table.name);
        connect(this, &QMenu::aboutToShow, this, [this] { populate(); });
    }

private:
    void populate()
    {
        if (m_populated)
            return;
        m_populated = true;
        addSchemaItem(m_form, this, TableNameCaption);
        for (const QString &field : std::as_const(m_fields))
            addSchemaItem(m_form, this, field);
    }

    TForm1 *m_form;
    QStringList m_fields;
    bool m_populated = false;
};

// The schema snapshot of the last rebuild, kept with the menu. A Qt submenu costs a window, so a
// rebuild adds one plain item per table; the table submenus are made when the menu first opens,
// their items when each submenu first opens. Nothing of it needs the database again.
class Catalogue : public QObject {
public:
    static Catalogue &of(TForm1 *form, QMenu *menu)
    {
        auto *catalogue = dynamic_cast<Catalogue *>(menu->findChild<QObject *>(Name, Qt::FindDirectChildrenOnly));
        return catalogue ? *catalogue : *new Catalogue(form, menu);
    }

    // Removes and destroys every item, the table submenus with their children included.
    void clear()
    {
        const QList<QMenu *> submenus = m_menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
        m_menu->clear();
        qDeleteAll(submenus);
        m_tables.clear();
    }

    void fill(const QList<TableSchema> &tables)
    {
        m_tables = tables;
        QList<QAction *> items;
        items.reserve(tables.size());
        for (const TableSchema &table : tables) {
            auto *item = new QAction(MenuDisplayText(table.name), m_menu);
            item->setProperty(CaptionProperty, table.name);
            items << item;
        }
        m_menu->addActions(items);
    }

private:
    static constexpr QLatin1StringView Name{"catalogue"};

    Catalogue(TForm1 *form, QMenu *menu) : QObject(menu), m_form(form), m_menu(menu)
    {
        setObjectName(Name);
        connect(menu, &QMenu::aboutToShow, this, [this] { attachSubmenus(); });
    }

    void attachSubmenus()
    {
        const QList<QAction *> items = m_menu->actions();
        for (qsizetype i = 0; i < items.size() && i < m_tables.size(); ++i) {
            if (!items[i]->menu())
                items[i]->setMenu(new TableMenu(m_form, m_tables[i], m_menu));
        }
    }

    TForm1 *m_form;
    QMenu *m_menu;
    QList<TableSchema> m_tables;   // in the order of the menu's items
};

} // namespace

void TForm1::CBAliasChange()
{
    const int index = CBAlias->currentIndex();
    WriteSetting(QStringLiteral("LastDataBaseName"), QString::number(index));
    if (index < 0)
        return;

    Catalogue &catalogue = Catalogue::of(this, PopupMenu1);
    catalogue.clear();
    ffTable1.close();
    ffTable1.setDatabaseName(CBAlias->currentText());
    const QList<TableSchema> tables = ffSession1.schema(ffTable1.databaseName());

    CBRightTables->clear();
    CBLeftTables->clear();
    LVLeftTableFields->clear();
    LVRightTableFields->clear();
    catalogue.fill(tables);
    QStringList names;
    names.reserve(tables.size());
    for (const TableSchema &table : tables)
        names << table.name;
    CBRightTables->addItems(names);
    CBLeftTables->addItems(names);
    // A combo that gets its first item selects it; after a rebuild no side has a table chosen.
    CBRightTables->setCurrentIndex(-1);
    CBLeftTables->setCurrentIndex(-1);
    if (!tables.isEmpty())
        ffTable1.setTableName(tables.last().name);
}

void TForm1::SchemaMenuItemClick(QObject *sender)
{
    const auto *item = qobject_cast<const QAction *>(sender);
    if (!item)
        return;
    // Only the items of a table's submenu insert anything.
    const auto *tableMenu = dynamic_cast<const TableMenu *>(item->parent());
    if (!tableMenu || !tableMenu->actions().contains(item))
        return;
    const QString text = SchemaItemText(captionOf(tableMenu), captionOf(item));
    QGuiApplication::clipboard()->setText(text);
    Memo1->paste();
}

void TForm1::Memo1KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // An empty Qt menu would still open, invisibly, and grab the next click.
    if (key == Qt::Key_Space && modifiers == Qt::ControlModifier && !PopupMenu1->isEmpty())
        PopupMenu1->exec(CaretScreenPos());
    FModified = true;
}

QPoint TForm1::CaretScreenPos() const
{
    return Memo1->viewport()->mapToGlobal(Memo1->cursorRect().topLeft());
}

void TForm1::Timer1Timer()
{
    // The end of the selection, wherever the caret sits in it.
    const QTextCursor cursor = Memo1->textCursor();
    const int end = cursor.selectionEnd();
    const QTextBlock block = Memo1->document()->findBlock(end);
    StatusPanel0->setText(CaretStatusText(end - block.position(), block.blockNumber()));

    BtnUpdateSourceByJoin->setEnabled(LVLeftTableFields->selectedItems().size() == 1
                                      && LVRightTableFields->selectedItems().size() == 1);
}
