#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <vector>
#include "client/CatalogueReader.h"

namespace talvane {

struct CompletionItem {
    enum class Kind : quint8 { Field, Table, Keyword };
    QString text; // what goes into the editor
    Kind kind = Kind::Keyword;
    QString table; // a field's table
    bool operator==(const CompletionItem &) const = default;
};

struct Completion {
    // The typed part a choice replaces, [begin, end) in the text given: the name around the caret.
    qsizetype begin = 0;
    qsizetype end = 0;
    QString prefix;        // the part of that name before the caret
    bool afterDot = false; // fields of a table (or tables of a schema) after "name."
    QList<CompletionItem> items;
    bool isEmpty() const { return items.isEmpty(); }
};

// Completion candidates from the schema already read; no database access. The schema is indexed
// once per change, so a lookup costs a binary search and the copying of its matches.
class CompletionEngine {
public:
    static constexpr int MinimumPrefix = 2;

    // The index is made on a pool thread; the first lookup that needs it before then waits for it.
    void setSchema(const QList<TableSchema> &tables);
    bool hasSchema() const { return m_hasSchema; }

    // Candidates at the caret of text (the statement around the caret, or any text holding it).
    // After "name." (name a table, an alias given in the text, or a schema): the table's fields in
    // column order (the schema's tables). Elsewhere, once a name of MinimumPrefix characters is
    // typed (any length when forced): fields of the tables the text names, tables, keywords, in
    // that order. Names match by prefix without regard to case. Nothing inside quotes, comments or
    // parameters, and nothing after a prefix that starts with a digit.
    Completion complete(QStringView text, qsizetype caret, bool force = false) const;

    // The tables the text names after FROM, JOIN, UPDATE, INTO or USING (and in their comma lists),
    // with the alias given to each (empty when none), for tests and for the popup's tooltips.
    struct TableReference {
        QString name;
        QString alias;
        bool operator==(const TableReference &) const = default;
    };
    static QList<TableReference> tableReferences(QStringView text);

private:
    struct Table {
        QString name;
        QStringList fields;
        QStringList foldedFields;
    };
    struct IndexEntry {
        QString key; // case-folded name (or the name after the schema's dot)
        int table;
    };

    // The schema indexed: tables in the catalogue's order, names by case-folded key.
    struct Index {
        explicit Index(const QList<TableSchema> &schema);
        std::vector<Table> tables;
        std::vector<IndexEntry> entries;    // sorted by key
        QHash<QString, int> exact;          // name -> table
        QHash<QString, int> folded;         // case-folded name -> first table
        QHash<QString, QList<int>> schemas; // case-folded schema -> its tables, sorted
    };
    struct Pending; // an Index being made on a pool thread

    const Index &index() const;
    int findTable(const QString &name) const;
    void addFields(QList<CompletionItem> &items, int table, const QString &foldedPrefix) const;
    void addTables(QList<CompletionItem> &items, const QString &foldedPrefix) const;

    bool m_hasSchema = false;
    mutable std::shared_ptr<const Index> m_index;
    mutable std::shared_ptr<Pending> m_pending;
};

} // namespace talvane
