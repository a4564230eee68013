#pragma once
#include <QPlainTextDocumentLayout>
#include <QTextCursor>
#include <QTimer>

namespace talvane {

// Lays out the lines of the editor as a plain text editor does, with two differences that keep
// the cost of a key to the line it edits.
//
// A highlighter re-colouring the line a key edited reports that whole line as changed within the
// edit, and the document adds its reach to the edit's: the sum spills into the next line and
// costs a layout of both and a repaint of the whole view per key. When the edit itself stays
// within one line and the re-coloured reach is that line, the edit is laid out as it came.
//
// When the widest line gets narrower, the plain layout measures every line of the document
// again to find the new widest, on that key. Here that line is laid out alone and the
// measuring waits until typing pauses; meanwhile the horizontal scroll range stays as wide as
// the line was.
class LineLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit LineLayout(QTextDocument *document);

    static constexpr int RemeasureDelayMs = 300;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Edit {
        int from = -1;
        int removed = 0;
        int added = 0;
        // The edited line as it was laid out before the edit; negative when it was not.
        qreal oldWidth = -1;
        qreal lineWidth = 0;
    };

    void prepareLayouts(int from, int added) const;
    bool oneLine(int from, int count, int line) const;
    bool layOutEditedLine(const QTextBlock &block, const Edit &edit);
    bool layOutAlone(const QTextBlock &block, qreal lineWidth);
    void remeasure();

    Edit m_edit;
    int m_blocks = -1;
    // In the line whose narrowing the plain layout has not been told of yet.
    QTextCursor m_narrowed;
    QTimer m_remeasure;
};

} // namespace talvane
