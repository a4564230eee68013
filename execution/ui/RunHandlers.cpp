/*
 * Runs the whole memo on the chosen alias and then generates source from the same text, alias and
 * parameter grid. The query is closed first, then given its database, SQL and parameters before it
 * opens. An exception at any step skips the rest and is shown in an error box.
 */
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include "app/SqlEditor.h"
#include "app/UntMain.h"
#include "common/Error.h"
#include "common/ui/Dialogs.h"
#include "execution/ParamGrid.h"
#include "execution/Binding.h"
#include "execution/DelphiSource.h"
#include "execution/TextConversions.h"

using namespace talvane;

void TForm1::BtnRunClick()
{
    try {
        ffQuery1.close();
        ffQuery1.setDatabaseName(CBAlias->currentText());
        ffQuery1.setSql(memoSqlText(memoLines(Memo1->toPlainText())));
        QElapsedTimer clock;
        // Started after the close, so the time in the caption covers binding and opening only.
        clock.start();
        BtnRun->setText(QStringLiteral("RUN  "));
        bindParamRows(ffQuery1, paramGrid(), QLocale());
        ffQuery1.open();
        BtnRun->setText(QStringLiteral("RUN  ") + elapsedText(clock.elapsed(), QLocale()));
        BuildDelphiSource();
    } catch (const Error &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TForm1::BuildDelphiSource()
{
    const QStringList lines = delphiSourceLines(CBAlias->currentText(), memoLines(Memo1->toPlainText()), paramGrid());
    MemoDelphiSource->setPlainText(lines.join(u'\n'));
}
