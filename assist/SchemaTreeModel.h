#pragma once
#include <QAbstractItemModel>
#include <memory>
#include <vector>
#include "client/SchemaCatalogue.h"

namespace talvane {

// The schema browser's tree over one alias's catalogue: schemas, their tables and views, each
// with its columns, then its indexes and its foreign keys under a node of their own. The tree
// holds no copy of the catalogue: a node is an index into it, and a filter keeps only the
// positions of what matches. A new filter changes the layout, not the model: what stays shown
// keeps its expansion and selection in a view.
class SchemaTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Node : quint8 {
        Schema,
        Relation,
        Column,
        IndexFolder,
        ForeignKeyFolder,
        Index,
        ForeignKey,
    };
    enum Role {
        NodeRole = Qt::UserRole + 1, // Node
        KindRole,                    // a relation's CatalogueRelation::Kind
        PrimaryKeyRole,              // a column in the primary key
        InsertTextRole,              // what goes into the editor: the name, quoted
        SystemRole,                  // a system schema
    };

    explicit SchemaTreeModel(QObject *parent = nullptr);

    void setCatalogue(std::shared_ptr<const Catalogue> catalogue);
    const std::shared_ptr<const Catalogue> &catalogue() const { return m_catalogue; }
    // Tables and columns whose names hold the text (without regard to case); a table that matches
    // keeps all it holds, one that matches only by columns keeps those. Empty: everything.
    void setFilter(const QString &text);
    QString filter() const { return m_filter; }

    // The relation a node belongs to; null for a schema.
    const CatalogueRelation *relationAt(const QModelIndex &index) const;
    // The column a node stands for; null for any other node.
    const CatalogueColumn *columnAt(const QModelIndex &index) const;
    // The node of a relation, when the filter shows it.
    QModelIndex relationIndex(const QString &schema, const QString &name) const;
    // Relations the filter shows.
    qsizetype shownRelations() const { return qsizetype(m_shown.size()); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

private:
    struct ShownSchema {
        int schema;                 // into the catalogue's schemas
        std::vector<int> relations; // into m_shown
    };
    struct ShownRelation {
        int relation;             // into the catalogue's relations
        int schemaRow;            // its schema's row
        int row;                  // its row under the schema
        std::vector<int> columns; // the columns shown, when the filter picks some
        bool allColumns = true;   // all columns, indexes and keys
    };
    // A node as the catalogue knows it, so that it can be found again after the filter changed.
    struct NodeKey {
        Node node;
        int item;  // the schema, or the relation, in the catalogue
        int child; // the column, index or foreign key in its relation; -1 for none
    };

    struct NameIndex;
    struct PendingNames; // a NameIndex being made on a pool thread

    void indexCatalogue();
    void rebuild();
    NodeKey keyOf(const QModelIndex &index) const;
    QModelIndex indexOf(const NodeKey &key, int column) const;
    Node nodeOf(const QModelIndex &index) const;
    const ShownRelation &shownOf(const QModelIndex &index) const;
    int columnRows(const ShownRelation &shown) const;
    int folderRow(const ShownRelation &shown, Node folder) const;
    QVariant relationData(const ShownRelation &shown, int column, int role) const;
    QVariant childData(const ShownRelation &shown, Node node, int row, int column, int role) const;

    std::shared_ptr<const Catalogue> m_catalogue;
    QString m_filter;
    std::vector<ShownSchema> m_schemas;
    std::vector<ShownRelation> m_shown;
    std::vector<int> m_schemaOf;              // per relation: its schema in the catalogue, -1 when unlisted
    std::vector<int> m_shownOf;               // per relation: into m_shown, -1 when hidden
    std::vector<int> m_schemaRowOf;           // per schema: its row, -1 when hidden
    std::shared_ptr<const NameIndex> m_names; // made when a catalogue comes, for the filter
    std::shared_ptr<PendingNames> m_pending;
};

} // namespace talvane
