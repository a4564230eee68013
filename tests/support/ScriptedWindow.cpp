/*
 * Drives the real main window as a user would, by its widgets and actions, with dialog answers
 * prepared beforehand. The server and the dialog script exist before any window is made, and
 * create() must come before the calls that use form. Steps that start work then run the event loop
 * until the window is idle.
 */
#include "support/ScriptedWindow.h"
#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include "common/ui/SqlEditor.h"

using talvane::SqlEditor;

namespace testenv {

ScriptedWindow::ScriptedWindow(Engine engine, const QString &pgUser) : server(engine, pgUser) {}

ScriptedWindow::~ScriptedWindow() { form.reset(); }

TForm1 &ScriptedWindow::create()
{
    // The old window goes first, so two never exist at the same time.
    form.reset();
    form = std::make_unique<TForm1>();
    if (!waitIdle())
        qWarning("the window's start-up did not end");
    return *form;
}

bool ScriptedWindow::waitIdle(TForm1 &window, int timeoutMs)
{
    // Both flags must be clear: start-up is reported apart from other work.
    return QTest::qWaitFor([&] { return !window.isWorking() && !window.isStarting(); }, timeoutMs);
}

void ScriptedWindow::run(const QString &sql)
{
    form->ui.Memo1->setPlainText(sql);
    form->ui.BtnRun->click();
    QVERIFY(waitIdle());
}

void ScriptedWindow::open()
{
    create().show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void ScriptedWindow::chooseAlias(const QString &alias)
{
    // An exact, case-sensitive match, so "Orders" does not select "orders"; findText gives -1 when
    // nothing fits.
    const int index = form->ui.CBAlias->findText(alias, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable("alias not listed: " + alias));
    form->ui.CBAlias->setCurrentIndex(index);
    // The change handler is called directly, so it runs even when the index was already the
    // current one.
    form->CBAliasChange();
    QVERIFY(waitIdle());
}

void ScriptedWindow::openFile(TForm1 &window, const QString &answer)
{
    // Queued before the action is triggered, so the answer is there when the dialog asks for it.
    script.openAnswers << std::optional<QString>(answer);
    window.ui.Open1->trigger();
}

void ScriptedWindow::saveFile(TForm1 &window, const QString &answer)
{
    script.saveAnswers << std::optional<QString>(answer);
    window.ui.Save1->trigger();
}

QString ScriptedWindow::boxTexts() const
{
    QStringList texts;
    for (const auto &box : script.boxes)
        texts << box.text;
    return texts.join(QStringLiteral(" | "));
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, Qt::white);
    return p;
}

} // namespace testenv
