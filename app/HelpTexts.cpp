/*
 * Puts together two multi-line texts from lists with one entry per displayed line and joins each
 * list with line breaks. The help text places the shared usage steps between its introduction and
 * its closing lines. The news text carries a copy of those steps of its own, broken into lines at
 * other places, so a change to the steps has to be made in both lists. An empty QString in a list
 * becomes a blank line.
 */
#include "app/HelpTexts.h"
#include <QStringList>

namespace talvane {

// The fixed texts of the "Help" and "Whats new ?" pages. Their odd spellings and blanks are kept
// as users have always seen them.

namespace {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// It is const because every later call hands out the same list; helpLines copies the entries
// instead of changing them.
const QStringList &usageLines()
{
    // Ten lines. Two literals inside one QStringLiteral form a single line, as in step 3, while a
    // comma between entries starts a new one, which is why "will " stands alone.
    static const QStringList lines{
        QStringLiteral("This  Utility will help you to build sql query:"),
        QStringLiteral("Steps :"),
        QStringLiteral("0) Click on the Sql Page"),
        QStringLiteral("1) Pick a database Alias."),
        QStringLiteral("2) Start type your query, if you need any help press on <Ctrl>+<Space>"),
        QStringLiteral("3) Popup will flash will the relevant Tables / Fields now you may pick (by mouse or by "
                       "keyboard ) TABLE_NAME and a table name "),
        QStringLiteral("will "),
        QStringLiteral("be paste to the sql editor or you may pick a field and Table.Field will be paste the sql "
                       "editor."),
        QStringLiteral("4) press run."),
        QStringLiteral("5) Enjoy !"),
    };
    return lines;
}

// Returns a fresh list on each call: 11 opening lines, the 10 usage lines and 3 closing ones, 24
// in all.
QStringList helpLines()
{
    QStringList lines{
        QStringLiteral("Shalom FF users,"),
        QString(),
        QStringLiteral("Disclaimer"),
        QStringLiteral("=========="),
        QStringLiteral("This software is provided as it is. There is no warranty that it meets your "
                       "requirements or that it works without error."),
        QStringLiteral("You use it entirely at your own risk."),
        QStringLiteral("The author is not liable for any damage that its use may cause."),
        QStringLiteral("All other warranties, express or implied, are excluded."),
        QString(),
        QStringLiteral("HELP !"),
        QString(),
    };
    // Appends the entries one by one, so the steps follow straight after the blank line under
    // "HELP !".
    lines += usageLines();
    lines << QString() << QStringLiteral("Remarks and questions are welcome - send them to the author.")
          << QStringLiteral("Shalom and good querying !");
    return lines;
}

// Lists the newest version first, so the entry for a new version goes above "Ver 0.2", under the
// heading.
QStringList whatsNewLines()
{
    // The entries are shown in exactly this order. Their trailing blanks stay in the text, because
    // joining does not trim.
    return {
        QString(),
        QString(),
        QStringLiteral("whats new ?"),
        QString(),
        QString(),
        QStringLiteral("Ver 0.2"),
        QString(),
        QString(),
        QStringLiteral("Run Button - Press on the run button will measure the query time - length"),
        QString(),
        QStringLiteral("Tab Sheet - Query Parameter - find out what are the parametr in the Query and  let "),
        QStringLiteral("the "),
        QStringLiteral("users to insert parametrs properties more friendly."),
        QString(),
        QStringLiteral("Tab Sheet - Join Builder - help you to build Sql joins more friendly - you may pick two  "),
        QStringLiteral("tables from the comboBox  and you will see the fields List , now you may do a few "),
        QStringLiteral("things :"),
        QString(),
        QStringLiteral("1) bouble click on fields - will add it the the source code"),
        QStringLiteral("2) mark a few fields - and drag & drop to the Sql source"),
        QStringLiteral("3) mark one field from each Table and press on the \"UpdateSource\" will add this join "),
        QStringLiteral("to  the Sql"),
        QString(),
        QStringLiteral("Tab Sheet - DelphiSource - each time after the Query run Delphi Source that "),
        QStringLiteral("represent dynamic Query creator will be display you may cut and paste it to your "),
        QStringLiteral("delphi source."),
        QString(),
        QStringLiteral("Tab Sheet - My Remark - Here you may wirte you personal remark regarding the "),
        QStringLiteral("Query. This Memo is save under the Query file name"),
        QStringLiteral("More to come ...."),
        QString(),
        QStringLiteral("Dont forget to send me your ideas - you might enjoy from it . !"),
        QString(),
        QStringLiteral("thank you and shalom."),
        QString(),
        QStringLiteral("Ver 0.1 "),
        QString(),
        QStringLiteral("This  Utility will help you to build sql query:"),
        QStringLiteral("Steps :"),
        QStringLiteral("0) Click on the Sql Page"),
        QStringLiteral("1) Pick a database Alias."),
        QStringLiteral("2) Start type your query, if you need any help press on "),
        QStringLiteral("<Ctrl>+<Space>"),
        QStringLiteral("3) Popup will flash will the relevant Tables / Fields now you may "),
        QStringLiteral("pick (by mouse or by keyboard ) TABLE_NAME and a table name will be "),
        QStringLiteral("paste to the sql editor or you may pick a field and Table.Field will be "),
        QStringLiteral("paste the sql editor."),
        QStringLiteral("4) press run."),
        QStringLiteral("5) Enjoy !"),
    };
}

} // namespace

// join puts a break between entries and none after the last: the 24 help lines get 23 breaks, and
// the text does not end with an empty line.
QString helpText() { return helpLines().join(u'\n'); }

// Has to be shown as plain text, since "<Ctrl>+<Space>" would be taken for tags in HTML.
QString whatsNewText() { return whatsNewLines().join(u'\n'); }

} // namespace talvane
