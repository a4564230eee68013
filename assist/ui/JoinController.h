#pragma once
#include <QObject>
#include <QPoint>
#include <QStringList>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace talvane {

class Table;
class Worker;

// The join builder: two tables side by side with their fields, double-clicks and drops that put
// qualified field names into the editor, and the button that adds a join condition.
class JoinController : public QObject {
public:
    enum class Side { Left, Right };
    // One half of the page: its table combo and the list of that table's fields.
    struct Half {
        QComboBox *tables;
        QListWidget *fields;
    };

    JoinController(QPlainTextEdit *editor, Half left, Half right, QPushButton *joinButton, Table &table, Worker &worker,
                   QObject *parent = nullptr);

    void setTables(const QStringList &names); // after a catalogue rebuild: no side has a table chosen
    // Lists the fields of the side's table when the worker has read them; a failure leaves the
    // list as it was and shows the application's error box.
    void tableChange(Side side);
    void fieldsDoubleClick(Side side); // the first selected field goes in as a new line
    void addJoin();
    void dragOver(QObject *source, const QPoint &pos, bool &accept);
    void dragDrop(QObject *source, const QPoint &pos);
    void updateJoinButton(); // enabled with one field chosen on each side

private:
    const Half &half(Side side) const { return side == Side::Left ? m_left : m_right; }

    QPlainTextEdit *m_editor;
    Half m_left;
    Half m_right;
    QPushButton *m_joinButton;
    Table &m_table;
    Worker &m_worker;
    quint64 m_probe[2] = {0, 0}; // per side: answers to a probe that was overtaken are dropped
};

} // namespace talvane
