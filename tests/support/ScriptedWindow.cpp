#include "support/ScriptedWindow.h"
#include <QComboBox>
#include <QTest>

namespace testenv {

ScriptedWindow::ScriptedWindow(Engine engine) : server(engine)
{
    talvane::InstallDialogScript(&script);
}

ScriptedWindow::~ScriptedWindow()
{
    form.reset();
    talvane::InstallDialogScript(nullptr);
}

void ScriptedWindow::open()
{
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void ScriptedWindow::chooseAlias(const QString &alias)
{
    const int index = form->CBAlias->findText(alias, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable("alias not listed: " + alias));
    form->CBAlias->setCurrentIndex(index);
    form->CBAliasChange();
}

} // namespace testenv
