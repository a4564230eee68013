#include "assist/SchemaTreeModel.h"
#include <QLocale>
#include <QMimeData>
#include "client/SqlName.h"

namespace talvane {

namespace {

constexpr int NodeShift = 56;
constexpr quintptr PayloadMask = (quintptr(1) << NodeShift) - 1;

quintptr idOf(SchemaTreeModel::Node node, int shown) { return (quintptr(node) << NodeShift) | quintptr(shown); }

// A name may hold line breaks or run to thousands of characters: the tree shows it on one line,
// shortened; what goes into the editor is the name itself.
QString shownText(const QString &name)
{
    constexpr int Longest = 120;
    QString text = name.size() > Longest ? name.left(Longest) + QChar(0x2026) : name;
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = QChar(0x21B5);
    return text;
}

QString columnDetails(const CatalogueColumn &column)
{
    QString text = column.type;
    if (column.notNull)
        text += QStringLiteral(" NOT NULL");
    if (column.generated == 's')
        text += QStringLiteral(" GENERATED AS (") + column.defaultValue + u')';
    else if (column.identity)
        text += QStringLiteral(" IDENTITY");
    else if (column.hasDefault)
        text += QStringLiteral(" DEFAULT ") + column.defaultValue;
    return shownText(text);
}

QString nameList(const QStringList &names)
{
    QStringList shown;
    for (const QString &name : names)
        shown << shownText(name);
    return shown.join(QStringLiteral(", "));
}

} // namespace

SchemaTreeModel::SchemaTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void SchemaTreeModel::setCatalogue(std::shared_ptr<const Catalogue> catalogue)
{
    beginResetModel();
    m_catalogue = std::move(catalogue);
    rebuild();
    endResetModel();
}

void SchemaTreeModel::setFilter(const QString &text)
{
    if (text == m_filter)
        return;
    beginResetModel();
    m_filter = text;
    rebuild();
    endResetModel();
}

void SchemaTreeModel::rebuild()
{
    m_schemas.clear();
    m_shown.clear();
    if (!m_catalogue)
        return;
    const Catalogue &c = *m_catalogue;
    const bool filtered = !m_filter.isEmpty();
    QHash<QString, int> schemaRow;
    if (!filtered) {
        for (int s = 0; s < c.schemas.size(); ++s) {
            schemaRow.insert(c.schemas[s].name, int(m_schemas.size()));
            m_schemas.push_back({s, {}});
        }
    }
    m_shown.reserve(std::size_t(c.relations.size()));
    for (int r = 0; r < c.relations.size(); ++r) {
        const CatalogueRelation &relation = c.relations[r];
        ShownRelation shown{r, 0, 0, {}, true};
        if (filtered && !relation.name.contains(m_filter, Qt::CaseInsensitive)) {
            shown.allColumns = false;
            for (int i = 0; i < relation.columns.size(); ++i)
                if (relation.columns[i].name.contains(m_filter, Qt::CaseInsensitive))
                    shown.columns.push_back(i);
            if (shown.columns.empty())
                continue;
        }
        auto it = schemaRow.constFind(relation.schema);
        if (it == schemaRow.cend()) {
            int s = 0;
            while (s < c.schemas.size() && c.schemas[s].name != relation.schema)
                ++s;
            if (s == c.schemas.size())
                continue; // a relation of a schema the read did not list
            it = schemaRow.insert(relation.schema, int(m_schemas.size()));
            m_schemas.push_back({s, {}});
        }
        ShownSchema &schema = m_schemas[std::size_t(it.value())];
        shown.schemaRow = it.value();
        shown.row = int(schema.relations.size());
        schema.relations.push_back(int(m_shown.size()));
        m_shown.push_back(std::move(shown));
    }
}

SchemaTreeModel::Node SchemaTreeModel::nodeOf(const QModelIndex &index) const
{
    return Node(index.internalId() >> NodeShift);
}

const SchemaTreeModel::ShownRelation &SchemaTreeModel::shownOf(const QModelIndex &index) const
{
    return m_shown[index.internalId() & PayloadMask];
}

int SchemaTreeModel::columnRows(const ShownRelation &shown) const
{
    return shown.allColumns ? int(m_catalogue->relations[shown.relation].columns.size()) : int(shown.columns.size());
}

// -1 when the relation has no such node.
int SchemaTreeModel::folderRow(const ShownRelation &shown, Node folder) const
{
    if (!shown.allColumns)
        return -1;
    const CatalogueRelation &r = m_catalogue->relations[shown.relation];
    int row = columnRows(shown);
    if (folder == Node::IndexFolder)
        return r.indexes.isEmpty() ? -1 : row;
    if (!r.indexes.isEmpty())
        ++row;
    return r.foreignKeys.isEmpty() ? -1 : row;
}

QModelIndex SchemaTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column > 1 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    switch (nodeOf(parent)) {
    case Node::Schema:
        return createIndex(row, column,
                           idOf(Node::Relation, m_schemas[std::size_t(parent.row())].relations[std::size_t(row)]));
    case Node::Relation: {
        const int s = int(parent.internalId() & PayloadMask);
        const ShownRelation &shown = m_shown[std::size_t(s)];
        const Node node = row < columnRows(shown)                      ? Node::Column
                          : row == folderRow(shown, Node::IndexFolder) ? Node::IndexFolder
                                                                       : Node::ForeignKeyFolder;
        return createIndex(row, column, idOf(node, s));
    }
    case Node::IndexFolder:
        return createIndex(row, column, idOf(Node::Index, int(parent.internalId() & PayloadMask)));
    case Node::ForeignKeyFolder:
        return createIndex(row, column, idOf(Node::ForeignKey, int(parent.internalId() & PayloadMask)));
    default:
        return {};
    }
}

QModelIndex SchemaTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const Node node = nodeOf(child);
    if (node == Node::Schema)
        return {};
    const int s = int(child.internalId() & PayloadMask);
    const ShownRelation &shown = m_shown[std::size_t(s)];
    switch (node) {
    case Node::Relation:
        return createIndex(shown.schemaRow, 0, quintptr(0));
    case Node::Column:
    case Node::IndexFolder:
    case Node::ForeignKeyFolder:
        return createIndex(shown.row, 0, idOf(Node::Relation, s));
    case Node::Index:
        return createIndex(folderRow(shown, Node::IndexFolder), 0, idOf(Node::IndexFolder, s));
    case Node::ForeignKey:
        return createIndex(folderRow(shown, Node::ForeignKeyFolder), 0, idOf(Node::ForeignKeyFolder, s));
    default:
        return {};
    }
}

int SchemaTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_schemas.size());
    if (parent.column() != 0)
        return 0;
    switch (nodeOf(parent)) {
    case Node::Schema:
        return int(m_schemas[std::size_t(parent.row())].relations.size());
    case Node::Relation: {
        const ShownRelation &shown = shownOf(parent);
        return columnRows(shown) + (folderRow(shown, Node::IndexFolder) >= 0 ? 1 : 0)
               + (folderRow(shown, Node::ForeignKeyFolder) >= 0 ? 1 : 0);
    }
    case Node::IndexFolder:
        return int(m_catalogue->relations[shownOf(parent).relation].indexes.size());
    case Node::ForeignKeyFolder:
        return int(m_catalogue->relations[shownOf(parent).relation].foreignKeys.size());
    default:
        return 0;
    }
}

int SchemaTreeModel::columnCount(const QModelIndex &) const { return 2; }

const CatalogueRelation *SchemaTreeModel::relationAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || nodeOf(index) == Node::Schema)
        return nullptr;
    return &m_catalogue->relations[shownOf(index).relation];
}

const CatalogueColumn *SchemaTreeModel::columnAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || nodeOf(index) != Node::Column)
        return nullptr;
    const ShownRelation &shown = shownOf(index);
    const CatalogueRelation &r = m_catalogue->relations[shown.relation];
    return &r.columns[shown.allColumns ? index.row() : shown.columns[std::size_t(index.row())]];
}

QModelIndex SchemaTreeModel::relationIndex(const QString &schema, const QString &name) const
{
    for (std::size_t s = 0; s < m_shown.size(); ++s) {
        const CatalogueRelation &r = m_catalogue->relations[m_shown[s].relation];
        if (r.schema == schema && r.name == name)
            return createIndex(m_shown[s].row, 0, idOf(Node::Relation, int(s)));
    }
    return {};
}

QVariant SchemaTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node node = nodeOf(index);
    if (role == NodeRole)
        return QVariant::fromValue(int(node));
    if (node == Node::Schema) {
        const CatalogueSchemaEntry &schema = m_catalogue->schemas[m_schemas[std::size_t(index.row())].schema];
        switch (role) {
        case Qt::DisplayRole:
            if (index.column() == 1)
                return schema.usable ? QVariant() : QStringLiteral("no USAGE privilege");
            return shownText(schema.name);
        case Qt::ToolTipRole:
            return schema.name.left(1000);
        case SystemRole:
            return schema.system;
        case InsertTextRole:
            return quoteIdentifier(schema.name);
        default:
            return {};
        }
    }
    const ShownRelation &shown = shownOf(index);
    if (node == Node::Relation)
        return relationData(shown, index.column(), role);
    return childData(shown, node, index.row(), index.column(), role);
}

QVariant SchemaTreeModel::relationData(const ShownRelation &shown, int column, int role) const
{
    const CatalogueRelation &r = m_catalogue->relations[shown.relation];
    switch (role) {
    case Qt::DisplayRole:
        if (column == 0)
            return shownText(r.name);
        if (r.kind == CatalogueRelation::Kind::View)
            return QStringLiteral("view");
        if (r.rowEstimate >= 0)
            return QStringLiteral("~") + QLocale().toString(r.rowEstimate) + QStringLiteral(" rows");
        return r.kind == CatalogueRelation::Kind::MaterializedView ? QStringLiteral("materialized view") : QVariant();
    case Qt::ToolTipRole:
        return r.name.left(1000);
    case KindRole:
        return int(r.kind);
    case InsertTextRole:
        return m_catalogue->sqlName(r);
    default:
        return {};
    }
}

QVariant SchemaTreeModel::childData(const ShownRelation &shown, Node node, int row, int column, int role) const
{
    const CatalogueRelation &r = m_catalogue->relations[shown.relation];
    switch (node) {
    case Node::Column: {
        const CatalogueColumn &c = r.columns[shown.allColumns ? row : shown.columns[std::size_t(row)]];
        switch (role) {
        case Qt::DisplayRole:
            return column == 0 ? shownText(c.name) : columnDetails(c);
        case Qt::ToolTipRole:
            return c.name.left(1000);
        case PrimaryKeyRole:
            return c.primaryKey;
        case InsertTextRole:
            return quoteIdentifier(c.name);
        default:
            return {};
        }
    }
    case Node::IndexFolder:
    case Node::ForeignKeyFolder:
        if (role == Qt::DisplayRole && column == 0)
            return node == Node::IndexFolder ? QStringLiteral("Indexes") : QStringLiteral("Foreign keys");
        return {};
    case Node::Index: {
        const CatalogueIndex &i = r.indexes[row];
        if (role != Qt::DisplayRole)
            return {};
        if (column == 0)
            return shownText(i.name);
        return u'(' + nameList(i.columns) + u')'
               + (i.primary  ? QStringLiteral(" primary key")
                  : i.unique ? QStringLiteral(" unique")
                             : QString());
    }
    case Node::ForeignKey: {
        const CatalogueForeignKey &k = r.foreignKeys[row];
        if (role != Qt::DisplayRole)
            return {};
        if (column == 1)
            return shownText(k.name);
        const QString target = k.targetSchema == r.schema ? shownText(k.targetTable)
                                                          : shownText(k.targetSchema) + u'.' + shownText(k.targetTable);
        return u'(' + nameList(k.columns) + QStringLiteral(") \u2192 ") + target + u'(' + nameList(k.targetColumns)
               + u')';
    }
    default:
        return {};
    }
}

Qt::ItemFlags SchemaTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (nodeOf(index) == Node::Column || nodeOf(index) == Node::Relation)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList SchemaTreeModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

QMimeData *SchemaTreeModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList names;
    for (const QModelIndex &index : indexes)
        if (index.column() == 0)
            names << data(index, InsertTextRole).toString();
    auto *mime = new QMimeData;
    mime->setText(names.join(QStringLiteral(", ")));
    return mime;
}

} // namespace talvane
