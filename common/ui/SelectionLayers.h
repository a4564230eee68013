#pragma once
#include <QList>
#include <QObject>
#include <QTextEdit>
#include <array>

class QPlainTextEdit;

namespace talvane {

// The editor's extra selections come from several features (the statement that ran, the error
// mark); each owns one layer and the editor shows them all, later layers drawn over earlier ones.
class SelectionLayers : public QObject {
    Q_OBJECT
public:
    enum Layer { RunFlash, ErrorMark, LayerCount };

    // The editor's layers, made on first use (a child of the editor).
    static SelectionLayers *of(QPlainTextEdit *editor);

    void set(Layer layer, const QList<QTextEdit::ExtraSelection> &selections);
    void clear(Layer layer) { set(layer, {}); }
    const QList<QTextEdit::ExtraSelection> &layer(Layer layer) const { return m_layers[layer]; }

private:
    explicit SelectionLayers(QPlainTextEdit *editor);

    QPlainTextEdit *m_editor;
    std::array<QList<QTextEdit::ExtraSelection>, LayerCount> m_layers;
};

} // namespace talvane
