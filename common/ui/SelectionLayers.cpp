/*
 * Keeps one selection list per layer and, on each change, hands the editor all of them joined,
 * because setExtraSelections replaces whatever it was given before.
 */
#include "common/ui/SelectionLayers.h"
#include <QPlainTextEdit>

namespace talvane {

SelectionLayers::SelectionLayers(QPlainTextEdit *editor) : QObject(editor), m_editor(editor)
{
    setObjectName(QStringLiteral("SelectionLayers"));
}

SelectionLayers *SelectionLayers::of(QPlainTextEdit *editor)
{
    auto *layers = editor->findChild<SelectionLayers *>(QString(), Qt::FindDirectChildrenOnly);
    return layers ? layers : new SelectionLayers(editor);
}

void SelectionLayers::set(Layer layer, const QList<QTextEdit::ExtraSelection> &selections)
{
    m_layers[layer] = selections;
    // Joined in enum order, so ErrorMark's selections come after RunFlash's.
    QList<QTextEdit::ExtraSelection> all;
    for (const auto &l : m_layers)
        all += l;
    m_editor->setExtraSelections(all);
}

} // namespace talvane
